// Ids of the bookmark window: its menus, the note editor's form and the list's commands
// (shared by bookmarks.rc and the views' code).
#pragma once

#define IDR_BOOK_MENU 202
#define IDR_BOOK_POPUP 203
#define IDD_BOOK_NOTE 180
#define IDC_BOOK_NOTE_EDIT 1290
#define IDC_BOOK_NOTE_LABEL 1291
#define IDC_BOOK_TOOLBAR 107

#define ID_BOOK_NEWPOINT 32851
#define ID_BOOK_NEWINTERVAL 32852
#define ID_BOOK_DELETE 32853
#define ID_BOOK_REPOSITION 32854
#define ID_BOOK_SAVEINTERVAL 32855
#define ID_BOOK_PREVIOUS 32860
#define ID_BOOK_CURRENT 32861
#define ID_BOOK_NEXT 32862
#define ID_BOOK_SETSEL 32863
#define ID_BOOK_AUTOSCROLL 32864
#define ID_BOOK_FINDCLOSEST 32865
#define ID_BOOK_TOOLBARVIEW 32870
#define ID_BOOK_WORDWRAP 32871
#define ID_BOOK_SHOWICON 32872
