#pragma once
// The common dialogs: file open and save, and the folder browser, on Qt's own (non-native)
// file dialog so that they behave the same on every desktop and under the offscreen platform.

#include "CString.h"
#include "Dialog.h"
#include "WinUser.h"

#include <functional>
#include <optional>
#include <string>

// ---- file open and save ----

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter; // pairs of zero-terminated texts (name, patterns), ended by an empty text
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; // 1-based; in and out
    LPSTR lpstrFile;    // initial and chosen path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
using LPOPENFILENAME = OPENFILENAME*;
using OPENFILENAMEA = OPENFILENAME;
// the smallest structure size the calls accept (callers of the older layout pass this)
#define OPENFILENAME_SIZE_VERSION_400 76

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLESIZING 0x00800000

// CommDlgExtendedError codes
#define CDERR_GENERALCODES 0x0000
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// the notifications an Explorer-style hook gets (WM_NOTIFY with an OFNOTIFY)
#define CDN_FIRST (0U - 601U)
#define CDN_INITDONE (CDN_FIRST - 0x0000)
#define CDN_SELCHANGE (CDN_FIRST - 0x0001)
#define CDN_FOLDERCHANGE (CDN_FIRST - 0x0002)
#define CDN_SHAREVIOLATION (CDN_FIRST - 0x0003)
#define CDN_HELP (CDN_FIRST - 0x0004)
#define CDN_FILEOK (CDN_FIRST - 0x0005)
#define CDN_TYPECHANGE (CDN_FIRST - 0x0006)

struct OFNOTIFY {
    NMHDR hdr;
    LPOPENFILENAME lpOFN;
    LPSTR pszFile;
};
using LPOFNOTIFY = OFNOTIFY*;

// What a hook asks of the dialog (sent to the dialog, the hook's parent). The GET messages copy
// into lParam's buffer of wParam characters and give the length the text needs, terminator
// included.
#define CDM_FIRST (WM_USER + 100)
#define CDM_GETSPEC (CDM_FIRST + 0x0000)
#define CDM_GETFILEPATH (CDM_FIRST + 0x0001)
#define CDM_GETFOLDERPATH (CDM_FIRST + 0x0002)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 0x0004)
#define CDM_HIDECONTROL (CDM_FIRST + 0x0005)
#define CDM_SETDEFEXT (CDM_FIRST + 0x0006)

// With OFN_ENABLEHOOK or OFN_ENABLETEMPLATE the layer shows its own dialog: the standard
// controls carry the platform's ids (these), the caller's template (lpTemplateName, a dialog
// resource) becomes a child dialog below them whose dialog procedure is the hook, and the
// hook gets WM_INITDIALOG (lParam the OPENFILENAME) and WM_NOTIFY with an OFNOTIFY:
// CDN_INITDONE, CDN_SELCHANGE, CDN_FOLDERCHANGE, CDN_TYPECHANGE and CDN_FILEOK (the chosen
// path is in lpstrFile; DWLP_MSGRESULT set non-zero keeps the dialog open).
#define FILEDLG_FOLDER_LABEL 1091  // "Save in:"
#define FILEDLG_FOLDER 1088        // the current folder
#define FILEDLG_LIST 1120          // the folders and files of the current folder
#define FILEDLG_TYPE_LABEL 1089
#define FILEDLG_NAME_LABEL 1090
#define FILEDLG_TYPE 1136          // the type list (filter)
#define FILEDLG_NAME 1152          // the file name field
#define FILEDLG_HELP 1038

BOOL GetOpenFileName(LPOPENFILENAME ofn);
BOOL GetSaveFileName(LPOPENFILENAME ofn);
// The reason the last dialog call failed (0: the user cancelled).
DWORD CommDlgExtendedError();

// The class library's file dialog. The filter is written with "|" between its parts.
class CFileDialog : public CDialog {
public:
    explicit CFileDialog(BOOL openFileDialog, LPCTSTR defExt = nullptr, LPCTSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                         CWnd* parentWnd = nullptr, DWORD size = 0);
    INT_PTR DoModal() override;
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;

    OPENFILENAME m_ofn{};
    DICT_DECLARE_RUNTIME_CLASS(CFileDialog)

private:
    BOOL m_bOpenFileDialog;
    std::string m_filter; // the filter with zero bytes between its parts
    std::string m_defExt;
    char m_fileBuffer[MAX_PATH] = {};
    std::string m_title;
};

// ---- the folder browser ----

using LPITEMIDLIST = struct DictItemIdList*;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using LPCITEMIDLIST = const struct DictItemIdList*;
using BFFCALLBACK = int (*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFO {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName; // MAX_PATH characters: the chosen folder's name
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFO = BROWSEINFO*;
using BROWSEINFOA = BROWSEINFO;

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_EDITBOX 0x00000010
#define BIF_NEWDIALOGSTYLE 0x00000040

// callback messages
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
// messages the callback sends to the browser
#define BFFM_SETSTATUSTEXTA (WM_USER + 100)
#define BFFM_ENABLEOK (WM_USER + 101)
#define BFFM_SETSELECTIONA (WM_USER + 102)
#define BFFM_SETSELECTION BFFM_SETSELECTIONA
#define BFFM_SETSTATUSTEXT BFFM_SETSTATUSTEXTA

// The chosen folder, or null when the user cancelled; free it with CoTaskMemFree (or ILFree).
LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO bi);
// The file-system path of an item list into path (MAX_PATH characters).
BOOL SHGetPathFromIDList(LPCITEMIDLIST pidl, LPSTR path);
void ILFree(LPITEMIDLIST pidl);
void CoTaskMemFree(LPVOID p);

namespace dict::ui {
// The dialog with a caller's template and hook (CustomFileDialog.cpp).
BOOL RunCustomFileDialog(LPOPENFILENAME ofn, bool open);
// The browser with the start folder selected (the shape the foundation's browse hook has):
// TRUE with the chosen folder in folder.
BOOL BrowseForFolder(HWND owner, const char* title, CString& folder);

// Tests and the automation server answer file dialogs and the folder browser here instead of
// showing them. The hook gets the kind ("open", "save", "folder"), the proposed path and the
// title; it gives the chosen path, or nullopt for Cancel. Without a hook the dialogs show.
using FileDialogAnswer = std::function<std::optional<std::string>(
    const char* kind, const std::string& proposed, const std::string& title)>;
void SetFileDialogHook(FileDialogAnswer hook);
FileDialogAnswer GetFileDialogHook();
} // namespace dict::ui
