// Ids of the recorder's dialogs that the Options pages and the main view open: pedal
// functions, the playback sub-dialogs, autopause parameters, MP3 settings, properties and
// debug (shared by dialogs.rc and engine/options).
#pragma once

#include "mp3tagres.h"

#define IDD_PLAY_ADVANCED 156
#define IDD_PLAY_APAUSE 157
#define IDD_PEDALFUNC 161
#define IDD_PEDALFUNC5 162
#define IDD_APAUSE 177
#define IDD_PROPERTIES 178
#define IDD_MP3OPT 179
#define IDD_DEBUG 185

#define IDB_BROWSE 249 // the pictures of the Options pages' browse buttons
#define IDB_BROWSE_OFF 250
#define IDB_APAUSE_PLAY 284
#define IDB_APAUSE_PAUSE 285
#define IDB_APAUSE_STEP 286

// properties
#define IDC_PROP_MP3 1260
#define IDC_PROP_NOTES 1261
#define IDC_PROP_ICON 1262
#define IDC_PROP_NAME 1263
#define IDC_PROP_LOCATION 1264
#define IDC_PROP_FILESIZE 1265
#define IDC_PROP_LENGTH 1266
#define IDC_PROP_CREATED 1267
#define IDC_PROP_MODIFIED 1268
#define IDC_PROP_FORMAT 1269
#define IDC_PROP_ATTRIBUTES 1270
#define IDC_PROP_DATASIZE 1271
#define IDC_PROP_NOTELINE 1272
#define IDC_PROP_HWFORMAT 1273
#define IDC_PROP_HWLABEL 1274

// pedal functions
#define IDC_PF_MIDDLETITLE 1389
#define IDC_PF_LEFT0 1390
#define IDC_PF_MIDDLE0 1396
#define IDC_PF_RIGHT0 1402
#define IDC_PF_BACKSTEP 1408
#define IDC_PF_BACKSTEP_SPIN 1409
#define IDC_PF_BACKSPEED 1410
#define IDC_PF_BACKSPEED_SPIN 1411
#define IDC_PF_FORWSPEED 1412
#define IDC_PF_FORWSPEED_SPIN 1413
#define IDC_PF_FORWSTEP 1414
#define IDC_PF_FORWSTEP_SPIN 1415
#define IDC_PF_STOPSTEP 1416

// playback with automatic pauses (the Playback page's dialog)
#define IDC_APP_PLAY 1440
#define IDC_APP_SIZE 1441
#define IDC_APP_STEP 1442
#define IDC_APP_HINT 1443
#define IDC_APP_PLAY_PIC 1444
#define IDC_APP_SIZE_PIC 1445
#define IDC_APP_STEP_PIC 1446
#define IDC_APP_PLAY_SPIN 1447
#define IDC_APP_SIZE_SPIN 1448
#define IDC_APP_STEP_SPIN 1449

// advanced playback settings
#define IDC_ADV_USEMIXER 1470
#define IDC_ADV_MIXER 1471
#define IDC_ADV_SECTION 1472
#define IDC_ADV_NODEVICES 1473

// autopause parameters
#define IDC_AP_USE 1511
#define IDC_AP_PLAY 1514
#define IDC_AP_SIZE 1515
#define IDC_AP_STEP 1516
#define IDC_AP_LAST_PLAY 1517
#define IDC_AP_LAST_SIZE 1518
#define IDC_AP_LAST_STEP 1519
#define IDC_AP_PLAY_PIC 1520
#define IDC_AP_SIZE_PIC 1521
#define IDC_AP_STEP_PIC 1522
#define IDC_AP_PLAY_SPIN 1523
#define IDC_AP_SIZE_SPIN 1524
#define IDC_AP_STEP_SPIN 1525

// debug
#define IDC_DBG_USE1 1546
#define IDC_DBG_FILE1 1547
#define IDC_DBG_BROWSE1 1548
#define IDC_DBG_USE2 1549
#define IDC_DBG_FILE2 1550
#define IDC_DBG_BROWSE2 1551
