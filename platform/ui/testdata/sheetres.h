// Ids of the property sheet and common control test resources.
#pragma once

#define IDD_PAGE_ONE 400
#define IDD_PAGE_TWO 401
#define IDD_PAGE_THREE 402
#define IDD_CONTROLS 403

#define IDC_PAGE_EDIT 1400
#define IDC_CTL_LIST 1401
#define IDC_CTL_TRACK 1402
#define IDC_CTL_PROGRESS 1403
#define IDC_CTL_BUDDY 1404
#define IDC_CTL_SPIN 1405
#define IDC_CTL_HOTKEY 1406
#define IDC_CTL_STATUS 1407
#define IDC_CTL_VTRACK 1408
