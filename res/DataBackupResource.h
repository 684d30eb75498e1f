// Resource ids of the Data Backup chooser and the Disk Copy wizard, and the
// pictures the copy wizards share.
#pragma once

// Pictures of the copy wizards: the banner icon and the disk icons of their
// lists.
#define IDI_COPY_BANNER 209
#define IDI_COPY_DISK 155
#define IDI_COPY_DISK_MARK 158

// Data Backup.
#define IDD_DATA_BACKUP 208
#define IDC_DB_COPY_DISK 1106
#define IDC_DB_COPY_PARTITION 1107

// Disk Copy.
#define IDD_COPY_DISK 206
#define IDC_CD_LIST 1098
#define IDC_CD_BACK 1099
#define IDC_CD_NEXT 1100
#define IDC_CD_CANCEL 1101
#define IDC_CD_DELETE_PARTITIONS 1108
#define IDC_CD_KEEP_PARTITIONS 1109
#define IDC_CD_MESSAGE 1112
#define IDC_CD_GUIDE 1113
#define IDC_CD_MAP 1032
#define IDC_CD_MAP_AGAIN 1115
