// Ids of the recorder's editing and file dialogs: the file notes, the extra controls of the
// Save As dialog, and the texts of editing, saving, mail and auto-save.
#pragma once

#define IDD_FILENOTES 182
#define IDD_SAVEAS_EXTRA 183
#define IDD_SAVEAS_EXTRA_DSS 184

#define IDC_NOTES_EDIT 1310
#define IDC_NOTES_WRAP 1311

#define IDC_SAVEAS_CHANGE 1130
#define IDC_SAVEAS_MP3 1131
#define IDC_SAVEAS_FMT_LABEL 1132
#define IDC_SAVEAS_ATTR_LABEL 1133
#define IDC_SAVEAS_FMT_TAG 1134
#define IDC_SAVEAS_FMT_DETAILS 1135
#define IDC_SAVEAS_DSS_DEFAULT 1136
// the "prefix:" text laid over the name label in prefix mode
#define IDC_SAVEAS_PREFIX 3000

#define IDS_ED_DELETED 58501
#define IDS_ED_COPIED 58502
#define IDS_ED_CUT 58503
#define IDS_ED_PASTED 58504
#define IDS_ED_UNDO_DONE 58505
#define IDS_ED_REDO_DONE 58506
#define IDS_ED_SAVED_SEL 58508
#define IDS_ED_INSERTED 58509
#define IDS_ED_SAVED 58512
#define IDS_ED_INTERRUPTED 58513
#define IDS_ED_SAVED_INTERVALS 58514
#define IDS_ED_MAIL_PROGRESS 58524
#define IDS_ED_INSERT_PROGRESS 58526
#define IDS_ED_PASTE_PROGRESS 58527
#define IDS_ED_SAVE_PROGRESS 58528
#define IDS_ED_INTERVAL_PROGRESS 58530
#define IDS_ED_SAVEAS_FILTER 58657
#define IDS_ED_INVALID_NAME 58658
#define IDS_ED_READONLY 58662
#define IDS_ED_CLIP_LARGE 58664
#define IDS_ED_INSERT_TITLE 58676
#define IDS_ED_READ_ONLY_MARK 58679
#define IDS_ED_SAVESEL_TITLE 58683
#define IDS_ED_UNDO_MENU 58685
#define IDS_ED_REDO_MENU 58686
#define IDS_ED_REPLACE 58695
#define IDS_ED_SAVEAS_TITLE 58696
#define IDS_ED_CLIP_EMPTY 58699
#define IDS_ED_CLIP_BUSY 58700
#define IDS_ED_EXT_CONTRADICTS 58704
#define IDS_ED_ID3_LOST 58710
#define IDS_ED_AS_NOFOLDER 58713
#define IDS_ED_AS_MAXSEQ 58714
#define IDS_ED_MP3_BOOKS 58744
#define IDS_ED_MP3_NOTES 58745
#define IDS_ED_MP3_BOTH 58746
#define IDS_ED_INTERVAL_TITLE 58747
#define IDS_ED_PREFIX 58748
#define IDS_ED_AS_FOLDER_MISSING 58750
#define IDS_ED_AS_ACTIVE 58751
#define IDS_ED_OPEN_TITLE 61440
#define IDS_ED_ASK_SAVE 61699
// a bookmark interval's name that would lie outside the chosen folder, or a series whose free
// names are used up
#define IDS_ED_INTERVAL_NONAME 3001
// a command that would change or read the sound while a background file operation has it
#define IDS_ED_WAIT_FILEOP 3002
// a save that failed, with the reason
#define IDS_ED_NOT_SAVED 3003
