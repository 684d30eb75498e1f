// Resource ids of the Partition Recovery wizard. Its template holds only the
// result list and the disk combo box; every other control is made at run
// time with the ids below.
#pragma once

#define IDD_PARTITION_RECOVER 202
#define IDC_PR_FULL_DISK 1022
#define IDC_PR_SPECIFIED 1023
#define IDC_PR_FIRST_LBA 1024
#define IDC_PR_LAST_LBA 1025
#define IDC_PR_TOTAL 1029
#define IDC_PR_DISK_MAP 1032
#define IDC_PR_RESULT_LIST 1087
#define IDC_PR_FULL_SCAN 32789
#define IDC_PR_QUICK_SCAN 32790
#define IDC_PR_CANCEL 32792
#define IDC_PR_NEXT 32793
#define IDC_PR_BACK 32794
#define IDC_PR_STOP 32795
#define IDC_PR_DISK_COMBO 32796
#define IDC_PR_GROUP 32797
#define IDC_PR_MAP_HINT 32798
#define IDC_PR_FIRST_LABEL 32799
#define IDC_PR_LAST_LABEL 32800
#define IDC_PR_QUICK_TEXT 32801
#define IDC_PR_FULL_TEXT 32802
#define IDC_PR_LIST_HINT 32803
#define IDC_PR_PROGRESS 32804
#define IDC_PR_PROGRESS_TEXT 32805
#define IDC_PR_REVIEW_LABEL 32806
