// Resource ids of the dialogs that choose what Full Scan and Disk Deep Scan
// read: the Disk Range dialog and the search filter it opens.
#pragma once

// Disk Range.
#define IDD_RECOVERY_DISK_RANGE 178
#define IDC_RANGE_DISK_COMBO 1021
#define IDC_RANGE_FULL_DISK 1022
#define IDC_RANGE_SPECIFIED 1023
#define IDC_RANGE_FIRST_LBA 1024
#define IDC_RANGE_LAST_LBA 1025
#define IDC_RANGE_GROUP 1026
#define IDC_RANGE_MAP_GROUP 1027
#define IDC_RANGE_HINT 1028
#define IDC_RANGE_TOTAL 1029
#define IDC_RANGE_FIRST_LABEL 1030
#define IDC_RANGE_LAST_LABEL 1031
#define IDC_RANGE_DISK_MAP 1032
#define IDC_RANGE_SEARCH_FILTER 1134

// Set search filter.
#define IDD_SERCH_FILTER 235
#define IDC_SF_ALL_FILES 1137
#define IDC_SF_FILES_BELOW 1138
#define IDC_SF_EXTENSIONS 1139
#define IDC_SF_INTRO 1140
#define IDC_SF_BY_SIZE 1143
#define IDC_SF_LOWER_KB 1144
#define IDC_SF_UPPER_KB 1145
#define IDC_SF_BY_TIME 1146
#define IDC_SF_TIME_KIND 1147
#define IDC_SF_FROM_DATE 1148
#define IDC_SF_TO_DATE 1149
#define IDC_SF_FROM_LABEL 1150
#define IDC_SF_KB_TO_LABEL 1151
#define IDC_SF_KB_LABEL 1152
#define IDC_SF_TO_LABEL 1153
