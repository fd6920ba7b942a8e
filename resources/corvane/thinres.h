// Ids of the thin view's forms and controls (shared by thin.rc and the view's code).
#pragma once

#define IDD_THINVIEW 120
#define IDD_THINVIEW_PLAYER 121
#define IDR_THINFRAME 116
#define IDC_TV_UNTHIN 1060
#define IDC_TV_CLOSE 1061
#define IDC_TV_TIME 1063
#define IDC_TV_ICON 3560
