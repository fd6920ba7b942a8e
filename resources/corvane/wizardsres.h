// Ids of the recorder's wizards: Sound Activation, Audio and Foot Control, and the progress
// window of a long computation (shared by wizards.rc and engine/options).
#pragma once

// progress window
#define IDD_EXECUTING 181
// The progress window has an id of its own outside the wizards' ranges, which run from 1320 to
// 1346, 1110 to 1124 and 1370 to 1382, so no control number here stands for two things.
#define IDC_EXEC_PROGRESS 1300

// Sound Activation Wizard
#define IDD_SW_START 167
// The three wizards' page templates are numbered in one run: 163 to 166 for Audio, 167 to 171 for
// Sound Activation and 172 to 176 for Foot Control. A page added to one of them needs a number
// outside that run, since a dialog template is found by its id.
#define IDD_SW_REC 168
#define IDD_SW_END 169
#define IDD_SW_RESULT_FAIL 170
#define IDD_SW_RESULT_OK 171
#define IDB_SW_HEADER 251
#define IDB_SW_HEADER_LARGE 252
#define IDB_RESULT_OK 253
#define IDB_RESULT_FAIL 254
#define IDB_SW_RECORDING 233 // the Sound Activation page's picture
// the play button's picture (display.rc)
#define IDB_SW_PLAYING 210
#define IDC_SW_PLAYEDIT 1320
#define IDC_SW_PLAYREC 1321
#define IDC_SW_START 1322
#define IDC_SW_LEVEL 1323
#define IDC_SW_PLAYVOL 1324
#define IDC_SW_RECVOL 1325
#define IDC_SW_ENDICON 1326
#define IDC_SW_ENDTITLE 1327
#define IDC_SW_ENDTEXT 1328
#define IDC_SW_PLAYPCT 1329
#define IDC_SW_METER 1330
#define IDC_SW_METERPCT 1331
#define IDC_SW_RECPCT 1332
#define IDC_SW_RECLEN 1333
#define IDC_SW_EDITLEN 1334
#define IDC_SW_LEVELLABEL 1335
#define IDC_SW_LEVELPCT 1336
#define IDC_SW_WORDS 1337
#define IDC_SW_STATE 1338
#define IDC_SW_RESTEXT 1339
#define IDC_SW_RTLINFO 1340
#define IDC_SW_STARTTEXT 1341
#define IDC_SW_EDITPOS 1342
#define IDC_SW_RECPOS 1343
#define IDC_SW_HEADER 1344
#define IDC_SW_HELPTEXT 1345
#define IDC_SW_RESBMP 1346

// Audio Wizard
#define IDD_AW_START 163
#define IDD_AW_DEV 164
#define IDD_AW_REC 165
#define IDD_AW_END 166
#define IDB_AW_HEADER 230
// The large header is not always the small one plus one: that holds for 251 and 252 and for 264
// and 265, but not for 230 and 257.
#define IDB_AW_HEADER_LARGE 257
#define IDC_AW_START 1110
#define IDC_AW_VOLUME 1112
#define IDC_AW_DEVICE 1113
#define IDC_AW_LINE 1114
#define IDC_AW_FINDLINE 1115
#define IDC_AW_METER 1116
#define IDC_AW_METERPCT 1118
#define IDC_AW_ENDICON 1119
#define IDC_AW_VOLPCT 1120
#define IDC_AW_ENDTITLE 1121
#define IDC_AW_ENDTEXT 1122
#define IDC_AW_LINENAME 1123
#define IDC_AW_HEADER 1124

// Foot Control Wizard
#define IDD_FW_START 172
#define IDD_FW_DEV 173
#define IDD_FW_ACT 174
#define IDD_FW_END 175
#define IDD_FW_RESULT 176
#define IDB_FW_HEADER 264
#define IDB_FW_HEADER_LARGE 265
#define IDB_PEDAL_LEFT 288
#define IDB_PEDAL_RIGHT 289
#define IDB_PEDAL_MIDDLE 290
// The plain pictures run left, right, middle, the pressed and released ones left, middle, right.
// Adding 3 therefore leads from a _DOWN id to its _UP id, but from IDB_PEDAL_RIGHT (289) to
// IDB_PEDAL_MIDDLE_DOWN (292).
#define IDB_PEDAL_LEFT_DOWN 291
#define IDB_PEDAL_MIDDLE_DOWN 292
#define IDB_PEDAL_RIGHT_DOWN 293
#define IDB_PEDAL_LEFT_UP 294
#define IDB_PEDAL_MIDDLE_UP 295
#define IDB_PEDAL_RIGHT_UP 296
#define IDC_FW_HEADER 1370
#define IDC_FW_DEVICE 1371
#define IDC_FW_PEDALS 1372
#define IDC_FW_START 1373
#define IDC_FW_PROMPT 1374
#define IDC_FW_ENDTITLE 1375
#define IDC_FW_ENDICON 1376
#define IDC_FW_ENDTEXT 1377
#define IDC_FW_RESBMP 1378
#define IDC_FW_LEFT 1379
#define IDC_FW_RIGHT 1380
#define IDC_FW_MIDDLE 1381
#define IDC_FW_RESTEXT 1382
#define IDS_AW_NO_DEVICE 5000
