// Resource ids of the telephone server's configuration sheet, its pages and their dialogs (shared
// by the resource scripts and the program's code).
#pragma once

// the sheet and its pages (the page ids are also the texts' ids less IDS_OPT_PAGE_BASE)
#define IDD_OPT 160
#define IDD_OPT_DEV 161
#define IDD_OPT_SOUND 162
#define IDD_OPT_FOLD 163
#define IDD_OPT_FNRULE 164
#define IDD_OPT_AUTH 165
#define IDD_OPT_PASSWORD 166
#define IDD_OPT_SAVEMODE 167
#define IDD_OPT_ACCESS 168
#define IDD_OPT_ALERTS 169
#define IDD_OPT_COPY 170
#define IDD_OPT_LOG 171

// the browse buttons' pictures, enabled and disabled
#define IDB_BROWSE 158
#define IDB_BROWSE_DIS 159

// controls of the sheet
#define IDC_OPT_APPLY 1260
#define IDC_OPT_TREE 1261
#define IDC_OPT_PLACE 1262
#define IDC_OPT_HELP 1265
// controls every page has
#define IDC_PAGE_RESTORE 1263
#define IDC_PAGE_TITLE 1264

// texts
#define IDS_OPT_PAGE_BASE 58148
