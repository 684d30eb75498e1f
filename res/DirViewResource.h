// Resource ids of the partition explorer ("View The Partition").
#pragma once

#define IDD_DIR_VIEW 204
#define IDC_DV_CLOSE 1089
#define IDC_DV_TREE 1090
#define IDC_DV_FILE_LIST 1091
#define IDC_DV_SPLITTER 1092
// The caption's picture: a blue sky with a cloud.
#define IDB_DV_PICTURE 190
