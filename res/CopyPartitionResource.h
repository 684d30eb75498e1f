// Resource ids of the Copy Partition wizard.
#pragma once

#define IDD_COPY_PARTITION 207
#define IDC_CP_LIST 1102
#define IDC_CP_BACK 1103
#define IDC_CP_NEXT 1104
#define IDC_CP_CANCEL 1105
#define IDC_CP_MESSAGE 32808
#define IDC_CP_GUIDE 32809
