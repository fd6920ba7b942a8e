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

// the line dialogs
#define IDD_SSFILE 136
#define IDD_ADW 137
#define IDD_KEYMAP 138

// Modem devices page
#define IDC_DEV_LINE 1160
#define IDC_DEV_CLOSE 1161
#define IDC_DEV_PLAYCLOSE 1162
#define IDC_DEV_NOTIFY 1163
#define IDC_DEV_ADVANCED 1164
#define IDC_DEV_KEYMAP 1165
#define IDC_DEV_SSFILES 1166
#define IDC_DEV_JUMP 1167
#define IDC_DEV_JUMP_SPIN 1168
#define IDC_DEV_CLEAN 1169
#define IDC_DEV_CLEAN_SPIN 1170
#define IDC_DEV_RINGS 1176
#define IDC_DEV_RINGS_SPIN 1177
// labels of the Modem devices page (disabled with their fields)
#define IDC_DEV_LABEL_FIRST 6000
#define IDC_DEV_LABEL_LAST 6005
// Key function mapping
#define IDC_KEY_PROTECT 1140
#define IDC_KEY_LIST 1141
#define IDC_KEY_SET 1142
// System sound files
#define IDC_SSF_LIST 1127
#define IDC_SSF_FILE 1128
#define IDC_SSF_BROWSE 1129
// Associated wave devices
#define IDC_ADW_AUTOIN 1095
#define IDC_ADW_IN 1096
#define IDC_ADW_AUTOOUT 1097
#define IDC_ADW_OUT 1098

#define IDS_SOUND_FILTER 58203
#define IDS_LOG_FILTER 58204
#define IDS_SSF_TITLE 58205
#define IDS_KEY_TWICE 58217
#define IDS_FIELD_EMPTY 58219
#define IDS_NO_DEVICES 58226
#define IDS_FILE_NOT_FOUND 58261

// Sound page
#define IDC_SOUND_CHANGE 1040
#define IDC_SOUND_FORMAT 1041
#define IDC_SOUND_ATTRIBUTES 1042
#define IDC_SOUND_DEVICE 1043
// Folders page
#define IDC_FOLD_TEMP_BROWSE 1030
#define IDC_FOLD_ROOT_BROWSE 1031
#define IDC_FOLD_TEMP 1032
#define IDC_FOLD_ROOT 1033
#define IDS_BROWSE_TEMP 58208
#define IDS_BROWSE_ROOT 58210
// Logging page
#define IDC_LOG_EVENT_USE 1050
#define IDC_LOG_DAILY 1051
#define IDC_LOG_BYSIZE 1052
#define IDC_LOG_SIZE 1053
#define IDC_LOG_MB 1054
#define IDC_LOG_EVENT_FILE 1055
#define IDC_LOG_EVENT_BROWSE 1056
#define IDC_LOG_SMTP_USE 1057
#define IDC_LOG_SMTP_FILE 1058
#define IDC_LOG_SMTP_BROWSE 1059
#define IDC_LOG_REPORT 1060
#define IDC_LOG_AUDIT 1061
#define IDC_LOG_DEBUGGING 1062
#define IDC_LOG_CLEAR_GROUP 1063
