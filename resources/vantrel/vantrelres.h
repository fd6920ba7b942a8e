// Resource ids of the uninstall wizard (shared by the resource script and the program's code).
#pragma once

#define IDI_VANTREL 129
#define IDB_UNCHECK 131
#define IDB_UNSIDE_SMALL 132
#define IDD_PAGE_UNPROCESS 133
#define IDB_UNSIDE_LARGE 134

#define IDC_UN_INTRO 1000
#define IDC_UN_STEP1 1001
#define IDC_UN_MARK1 1002
#define IDC_UN_MARK2 1003
#define IDC_UN_STEP2 1004
#define IDC_UN_MARK3 1005
#define IDC_UN_STEP3 1006
#define IDC_UN_DONE 1007
#define IDC_UN_SIDE 1008
