// Ids of the main view's pictures and toolbars, of the thin view's and of the bookmark window's
// pictures (shared by display.rc and the views' code).
#pragma once

// transport buttons (enabled and disabled images)
#define IDB_MV_PLAY 210
#define IDB_MV_STOP 211
#define IDB_MV_BEGIN 212
#define IDB_MV_END 213
#define IDB_MV_LEFT 214
#define IDB_MV_RIGHT 215
#define IDB_MV_PAUSE 216
#define IDB_MV_PAUSED 217
#define IDB_MV_RECORD 218
#define IDB_MV_RECORD_SA 233
#define IDB_MV_RECORD_SA_OFF 242
#define IDB_MV_RECORD_AS 240
#define IDB_MV_RECORD_AS_OFF 243
#define IDB_MV_RECORD_BOTH 241
#define IDB_MV_RECORD_BOTH_OFF 244
#define IDB_MV_SPEEDUP 226
#define IDB_MV_SPEEDDOWN 227
// the volume check boxes
#define IDB_MV_PLAYVOL 228
#define IDB_MV_RECVOL 229
// the drag pictures
#define IDB_MV_FILEPIC 219
#define IDB_MV_FILEPIC_OFF 220
#define IDB_MV_SELPIC 221
#define IDB_MV_SELPIC_OFF 222
// the status strip's state pictures
#define IDB_MV_STATE_INSERT 223
#define IDB_MV_STATE_OVERWRITE 224
#define IDB_MV_STATE_APPEND 258
#define IDB_MV_STATE_INSERT_SA 236
#define IDB_MV_STATE_OVERWRITE_SA 237
#define IDB_MV_STATE_APPEND_SA 259
#define IDB_MV_STATE_PLAYING 3500
#define IDB_MV_CANCEL 238
#define IDB_MV_CANCEL_PRESSED 239
#define IDB_MV_BLANK 225
// toolbars of the markers panel and of the File group
#define IDB_MV_MARKS 234
#define IDB_MV_MARKS_LARGE 235
#define IDB_MV_MARKS_PLAYER 266
#define IDB_MV_MARKS_PLAYER_LARGE 267
#define IDB_MV_MAILBAR 256
#define IDB_MV_MAILBAR_LARGE 255
// the disabled images of the buttons that have one picture in both states
#define IDB_MV_PLAY_OFF 3501
#define IDB_MV_STOP_OFF 3502
#define IDB_MV_BEGIN_OFF 3503
#define IDB_MV_END_OFF 3504
#define IDB_MV_LEFT_OFF 3505
#define IDB_MV_RIGHT_OFF 3506
#define IDB_MV_PAUSE_OFF 3507
#define IDB_MV_RECORD_OFF 3508
#define IDB_MV_SPEEDUP_OFF 3509
#define IDB_MV_SPEEDDOWN_OFF 3510

// the thin view
#define IDB_TV_PLAY 307
#define IDB_TV_BEGIN 308
#define IDB_TV_RIGHT 309
#define IDB_TV_STOP 310
#define IDB_TV_END 311
#define IDB_TV_LEFT 312
#define IDB_TV_PAUSE 313
#define IDB_TV_PAUSED 314
#define IDB_TV_CLOSE 315
#define IDB_TV_UNTHIN 316
#define IDB_TV_DIGITS 318
#define IDB_TV_SPEEDUP 319
#define IDB_TV_SPEEDDOWN 320
#define IDB_TV_RECORD 321
#define IDB_TV_RECORD_SA_OFF 322
#define IDB_TV_RECORD_SA 323
#define IDB_TV_RECORD_AS 324
#define IDB_TV_RECORD_AS_OFF 325
#define IDB_TV_RECORD_BOTH_OFF 327
#define IDB_TV_RECORD_BOTH 328
#define IDB_TV_DIGITS_LARGE 330

// the bookmark window
#define IDI_BOOK_FRAME 197
#define IDI_BOOK_POINT 198
#define IDI_BOOK_INTERVAL 199
#define IDB_BOOK_TOOLBAR 245
#define IDB_BOOK_TOOLBAR_LARGE 246

// controls the main view makes at run time: the status strip and the two toolbars
#define IDC_MV_STATEPIC 3530
#define IDC_MV_PAUSEPIC 3531
#define IDC_MV_STATUSTEXT 3532
#define IDC_MV_CANCELTEXT 3533
#define IDC_MV_PROGRESS 3534
#define IDC_MV_MARKTOOLBAR 3540
#define IDC_MV_FILETOOLBAR 3541
