// Ids of the window layer's test resources (shared by test.rc and the tests).
#pragma once

#define IDD_SETTINGS 100
#define IDD_FORM 101
#define IDD_TREE 102
#define IDD_SAVE_EXTRA 103
#define IDR_MAINFRAME 115
#define IDI_SPEAKER 130
#define IDB_STRIP 131
#define IDR_TOOLBAR 140

#define IDC_NAME 1000
#define IDC_COUNT 1001
#define IDC_LEVEL 1002
#define IDC_LOUD 1003
// The three ids run without a gap, so a first-to-last range of ids, such as CheckRadioButton
// takes, covers exactly these three.
#define IDC_MODE_A 1004
#define IDC_MODE_B 1005
#define IDC_MODE_C 1006
#define IDC_KIND 1007
#define IDC_LIST 1008
#define IDC_LABEL 1009
#define IDC_ICON 1010
#define IDC_GROUP 1011
#define IDC_SLIDER 1012
#define IDC_RIGHT 1013
#define IDC_CENTER 1014
#define IDC_MANUAL 1015
#define IDC_TREE 1016
#define IDC_PAGE_AREA 1017
#define IDC_CHANGE 1130
#define IDC_FORMAT_LABEL 1132
#define IDC_FORMAT 1134
#define IDC_DEFAULT 1136

#define ID_FILE_NEW 32773
#define ID_FILE_OPEN 32774
#define ID_APP_EXIT 32775
#define ID_PLAY 32783
#define ID_STOP 32784
#define ID_VIEW_TOP 32827
// Works out to 32794 (32783 + 11) and moves along when ID_PLAY is renumbered. The parentheses keep
// the sum whole inside a larger expression.
#define ID_SPEED_UP (ID_PLAY + 11)
