// Ids of the MP3 settings' controls: the file type, the tag switch and the tag's fields, the
// same on the "Using MP3" page of the Options sheet and in the "Using MP3" dialog (shared by
// options.rc, dialogs.rc and the code of both).
#pragma once

#define IDC_MP3_CLEAR 1200
#define IDC_MP3_TITLE 1201
#define IDC_MP3_ARTIST 1202
#define IDC_MP3_YEAR 1203
#define IDC_MP3_ALBUM 1204
#define IDC_MP3_COMMENT 1205
#define IDC_MP3_GENRE 1206
#define IDC_MP3_TYPE 1207
#define IDC_MP3_USETAG 1208
