// The file dialog a caller extends with a template of its own and a hook: the layer's own
// dialog with the platform's control ids, the caller's child dialog below it, and the CDN_
// notifications to the hook.

#include "CommDlg.h"

#include "Resource.h"
#include "UiCore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dict::ui {
namespace {

// String resource ids. The texts for a missing folder, a missing file and a replacement are format
// strings that take the path.
constexpr UINT kIdsSaveIn = 61850, kIdsLookIn = 61851, kIdsName = 61852, kIdsSaveType = 61853,
               kIdsOpenType = 61854, kIdsSave = 61855, kIdsOpen = 61856, kIdsCancel = 61857, kIdsHelp = 61858,
               kIdsNoFolder = 61859, kIdsNoFile = 61860, kIdsReplace = 61861, kIdsSaveTitle = 61862,
               kIdsOpenTitle = 61863;

std::string Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s.GetString();
}

struct Filter {
    std::string name;
    QStringList patterns;
};

// Reads pairs of null-terminated strings up to an empty one. "Images\0*.png;*.bmp\0" followed by
// the final null gives one Filter with two patterns; a null pointer gives none.
std::vector<Filter> Filters(const char* filter) {
    std::vector<Filter> out;
    if (!filter)
        return out;
    for (const char* p = filter; *p;) {
        std::string name = p;
        p += name.size() + 1;
        // A last name without patterns is dropped.
        if (!*p)
            break;
        std::string pats = p;
        p += pats.size() + 1;
        out.push_back({name, Q(pats).split(';', Qt::SkipEmptyParts)});
    }
    return out;
}

// State of one running dialog. RunCustomFileDialog owns it, both window procedures reach it
// through Dialogs(), and ofn stays the caller's structure, updated while the dialog runs.
struct FileDlg {
    LPOPENFILENAME ofn = nullptr;
    bool open = false;
    HWND dlg = nullptr;
    HWND child = nullptr;
    std::vector<Filter> filters;
    QString folder;
    std::string defExt;
    bool accepted = false;
    // A list box row number is used directly as an index here, so the list must not sort and both
    // must be refilled together.
    std::vector<std::string> entries; // the list's lines: folders end with '/'

    // Without the flag or the function the answer is 0, so a template can be used without a hook.
    UINT_PTR Hook(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (!(ofn->Flags & OFN_ENABLEHOOK) || !ofn->lpfnHook)
            return 0;
        return ofn->lpfnHook(h, msg, wParam, lParam);
    }
    // Tells the hook; the answer of a CDN_FILEOK: whether the hook keeps the dialog open.
    bool Notify(UINT code) {
        // The child may not exist yet, or a hook may have destroyed it; false then lets the dialog
        // carry on.
        if (!child || !::IsWindow(child))
            return false;
        ::SetWindowLongPtr(child, DWLP_MSGRESULT, 0);
        OFNOTIFY n{};
        n.hdr.hwndFrom = dlg;
        n.hdr.idFrom = 0;
        n.hdr.code = code;
        n.lpOFN = ofn;
        n.pszFile = ofn->lpstrFile;
        ::SendMessage(child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
        // The result slot was zeroed before sending, so a non-zero value belongs to this
        // notification and not to an earlier refusal. The window is checked again because the hook
        // may have destroyed it.
        return ::IsWindow(child) && ::GetWindowLongPtr(child, DWLP_MSGRESULT) != 0;
    }
    std::string NameText() const {
        char buf[1024] = {};
        ::GetDlgItemText(dlg, FILEDLG_NAME, buf, sizeof buf);
        return buf;
    }
    // Zero-based, unlike nFilterIndex; no selection (a negative answer) counts as row 0.
    int TypeIndex() const {
        LRESULT i = ::SendDlgItemMessage(dlg, FILEDLG_TYPE, CB_GETCURSEL, 0, 0);
        return i < 0 ? 0 : static_cast<int>(i);
    }
    void Fill() {
        ::SetDlgItemText(dlg, FILEDLG_FOLDER, U(QDir::toNativeSeparators(folder)).c_str());
        ::SendDlgItemMessage(dlg, FILEDLG_LIST, LB_RESETCONTENT, 0, 0);
        entries.clear();
        QDir dir(folder);
        if (!dir.isRoot())
            entries.push_back("../");
        for (const QString& d :
             dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
            entries.push_back(U(d) + "/");
        // With no filters the list stays empty, and entryList then returns files of every name.
        QStringList pats;
        int t = TypeIndex();
        if (t >= 0 && static_cast<size_t>(t) < filters.size())
            pats = filters[static_cast<size_t>(t)].patterns;
        for (const QString& f : dir.entryList(pats, QDir::Files, QDir::Name | QDir::IgnoreCase))
            entries.push_back(U(f));
        for (const std::string& e : entries)
            ::SendDlgItemMessage(dlg, FILEDLG_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
    }
    // cleanPath resolves the ".." of the parent entry: "/a/b/.." becomes "/a". The list is
    // refilled before the hook is told, so a hook that asks for the folder gets the new one.
    void ChangeFolder(const QString& to) {
        folder = QDir::cleanPath(to);
        Fill();
        Notify(CDN_FOLDERCHANGE);
    }
    // Runs for both a selection change and the closing of the list, so an index already stored is
    // ignored. Row 1 is stored as index 2, and before the notification, because the hook reads it
    // from the structure.
    void TypeChanged() {
        DWORD index = static_cast<DWORD>(TypeIndex() + 1);
        if (index == ofn->nFilterIndex)
            return;
        ofn->nFilterIndex = index;
        Fill();
        Notify(CDN_TYPECHANGE);
    }
    // The full path of what the name field holds.
    QString Resolve(const std::string& text) const {
        // With folder "/takes", "take1" gives "/takes/take1"; an absolute path ignores the folder.
        QString t = Q(text);
        QString path = QDir::isAbsolutePath(t) ? t : folder + "/" + t;
        return QDir::cleanPath(path);
    }
    // Writes a path into the caller's structure; false when the buffer is too small.
    bool Store(const std::string& path) {
        // The terminator needs room too. If the path does not fit, the first two bytes receive the
        // needed size, capped at 65535: a path of 300 characters with nMaxFile 260 leaves 301
        // there. A buffer under two bytes is not touched.
        if (path.size() + 1 > ofn->nMaxFile) {
            if (ofn->nMaxFile >= 2) {
                auto need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
                std::memcpy(ofn->lpstrFile, &need, sizeof need);
            }
            return false;
        }
        std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
        Offsets();
        return true;
    }
    // For "/takes/take2.wav" the name starts at 7 and the extension at 13. Without an extension
    // the second offset points at the terminating null.
    void Offsets() {
        std::string path(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
        size_t slash = path.find_last_of('/');
        size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
        size_t dot = path.find_last_of('.');
        ofn->nFileOffset = static_cast<WORD>(std::min<size_t>(nameAt, 0xFFFF));
        // The dot must lie within the name; one in a folder name, as in "/a.b/take", is no
        // extension.
        ofn->nFileExtension = static_cast<WORD>(
            std::min<size_t>(dot != std::string::npos && dot >= nameAt ? dot + 1 : path.size(), 0xFFFF));
        // The title is cut to fit: with nMaxFileTitle 5, "take2.wav" becomes "take" and its
        // terminator.
        if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
            std::string title = path.substr(nameAt);
            size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
            std::memcpy(ofn->lpstrFileTitle, title.data(), n);
            ofn->lpstrFileTitle[n] = 0;
        }
    }
    int Ask(UINT textId, const std::string& arg, UINT type) {
        CString msg;
        msg.Format(Text(textId).c_str(), arg.c_str());
        std::string title = ofn->lpstrTitle ? ofn->lpstrTitle : Text(open ? kIdsOpenTitle : kIdsSaveTitle);
        return ::MessageBox(dlg, msg, title.c_str(), type);
    }
    // OK: a folder is entered; a file name is checked, handed to the hook and taken.
    void Ok() {
        // Also reached by a double click on a file and by the answer hook. Early returns leave the
        // dialog open, except when the path does not fit the caller's buffer: that ends the dialog
        // as not accepted.
        std::string text = NameText();
        if (text.empty())
            return;
        QString path = Resolve(text);
        QFileInfo fi(path);
        if (fi.isDir()) {
            ::SetDlgItemText(dlg, FILEDLG_NAME, "");
            ChangeFolder(path);
            return;
        }
        // With defExt "wav", "take1" becomes "take1.wav" while "take1.mp3" stays as it is. The
        // file info must be renewed afterwards, since it still describes the old path.
        if (!defExt.empty() && fi.suffix().isEmpty())
            path += "." + Q(defExt);
        fi = QFileInfo(path);
        std::string p = U(path);
        // Either flag demands the folder; the file itself is demanded only when opening.
        if ((ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !fi.absoluteDir().exists()) {
            Ask(kIdsNoFolder, p, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        if (open && (ofn->Flags & OFN_FILEMUSTEXIST) && !fi.exists()) {
            Ask(kIdsNoFile, p, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
        // The path is stored before CDN_FILEOK, because the hook reads it from the caller's buffer
        // and may rewrite it there.
        if (!Store(p)) {
            accepted = false;
            ::EndDialog(dlg, 0);
            return;
        }
        if (Notify(CDN_FILEOK))
            return; // the hook keeps the dialog open
        // the hook may have changed the chosen path
        Offsets();
        // The replace question must concern the final name, so it is read back from the buffer: if
        // the hook turned "take2" into "take2.wav", the latter is checked. No is the default
        // button.
        std::string chosen(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
        if (!open && (ofn->Flags & OFN_OVERWRITEPROMPT) && QFileInfo::exists(Q(chosen)) &&
            Ask(kIdsReplace, chosen, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
            return;
        accepted = true;
        ::EndDialog(dlg, IDOK);
    }
    // The type must be selected and the folder settled before Fill, which reads both.
    void Init() {
        filters = Filters(ofn->lpstrFilter);
        for (const Filter& f : filters)
            ::SendDlgItemMessage(dlg, FILEDLG_TYPE, CB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(f.name.c_str()));
        if (!filters.empty()) {
            // Index 0 means the first filter and a too large one the last: with three filters, 0
            // gives 1 and 9 gives 3. It is written back because TypeChanged compares against it.
            DWORD index = ofn->nFilterIndex == 0
                              ? 1
                              : std::min<DWORD>(ofn->nFilterIndex, static_cast<DWORD>(filters.size()));
            ofn->nFilterIndex = index;
            ::SendDlgItemMessage(dlg, FILEDLG_TYPE, CB_SETCURSEL, index - 1, 0);
        }
        if (ofn->lpstrDefExt)
            defExt = ofn->lpstrDefExt;
        std::string initial(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
        QString name = Q(initial);
        QFileInfo fi(name);
        // An absolute initial name sets the folder and beats lpstrInitialDir: "/takes/a.wav" gives
        // folder "/takes" and name "a.wav".
        if (!name.isEmpty() && QDir::isAbsolutePath(name)) {
            folder = fi.absolutePath();
            name = fi.fileName();
        } else if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir)
            folder = Q(ofn->lpstrInitialDir);
        else
            folder = QDir::currentPath();
        if (!QDir(folder).exists())
            folder = QDir::currentPath();
        // Made absolute because Resolve builds full paths by putting names behind it.
        folder = QDir::cleanPath(QDir(folder).absolutePath());
        ::SetDlgItemText(dlg, FILEDLG_NAME, U(name).c_str());
        if (!(ofn->Flags & OFN_SHOWHELP))
            ::ShowWindow(::GetDlgItem(dlg, FILEDLG_HELP), SW_HIDE);
        Fill();
    }
    // Copies text into a caller's buffer of size characters; the size the text needs.
    static LRESULT CopyOut(const std::string& s, WPARAM size, LPARAM buffer) {
        // Copies all or nothing. "take1" needs 6 characters; with a smaller size or a null buffer
        // nothing is written, but 6 is still returned, so a caller can ask for the size first.
        auto* out = reinterpret_cast<char*>(buffer);
        if (out && size > s.size()) {
            std::memcpy(out, s.c_str(), s.size() + 1);
        }
        return static_cast<LRESULT>(s.size() + 1);
    }
};

// WM_INITDIALOG arrives before the creating call returns the handle, so the procedures find their
// FileDlg here and enter it in Dialogs().
thread_local FileDlg* t_creating = nullptr;
// The main and the child window both map to the same FileDlg. The map does not own it, so entries
// must be gone before it is freed.
std::map<HWND, FileDlg*>& Dialogs() {
    static std::map<HWND, FileDlg*> m;
    return m;
}

FileDlg* Of(HWND h) {
    auto it = Dialogs().find(h);
    return it == Dialogs().end() ? nullptr : it->second;
}

// The caller's child dialog: its procedure is the hook.
INT_PTR ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // After registering itself the child still passes WM_INITDIALOG on, so the hook sees it with
    // the dialog already arranged.
    FileDlg* d = Of(hwnd);
    if (!d && msg == WM_INITDIALOG && t_creating) {
        d = t_creating;
        d->child = hwnd;
        Dialogs()[hwnd] = d;
        // the child sits below the standard controls; the dialog grows to hold it
        RECT main{}, mine{};
        ::GetClientRect(d->dlg, &main);
        ::GetWindowRect(hwnd, &mine);
        int cw = mine.right - mine.left, ch = mine.bottom - mine.top;
        ::MoveWindow(hwnd, 0, main.bottom, std::max<int>(cw, main.right), ch, TRUE);
        RECT outer{};
        ::GetWindowRect(d->dlg, &outer);
        // Frame and caption size are added back to the client size. A 400x300 client area with a
        // 6x30 frame and a 500x80 child gives a dialog of 506x410, with the child at y 300.
        int extraX = (outer.right - outer.left) - main.right,
            extraY = (outer.bottom - outer.top) - main.bottom;
        ::MoveWindow(d->dlg, outer.left, outer.top, std::max<int>(cw, main.right) + extraX,
                     main.bottom + ch + extraY, TRUE);
        ::ShowWindow(hwnd, SW_SHOW);
    }
    // d was looked up before this, so the hook still receives the last message.
    if (msg == WM_NCDESTROY)
        Dialogs().erase(hwnd);
    if (!d)
        return FALSE;
    return static_cast<INT_PTR>(d->Hook(hwnd, msg, wParam, lParam));
}

INT_PTR MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    FileDlg* d = Of(hwnd);
    if (msg == WM_INITDIALOG) {
        // The window is not in the map yet, so the state comes from t_creating, which is set only
        // around the creating calls.
        d = t_creating;
        if (!d)
            return FALSE;
        d->dlg = hwnd;
        Dialogs()[hwnd] = d;
        d->Init();
        return TRUE;
    }
    if (msg == WM_NCDESTROY)
        Dialogs().erase(hwnd);
    if (!d)
        return FALSE;
    switch (msg) {
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        // A zero lParam means the command came from no control, for example from a key.
        if (id == IDOK && (code == BN_CLICKED || lParam == 0)) {
            d->Ok();
            return TRUE;
        }
        if (id == IDCANCEL) {
            d->accepted = false;
            ::EndDialog(hwnd, IDCANCEL);
            return TRUE;
        }
        if (id == FILEDLG_TYPE && (code == CBN_SELCHANGE || code == CBN_CLOSEUP)) {
            d->TypeChanged();
            return TRUE;
        }
        // A click on a file fills the name field and a double click also presses OK; a folder
        // reacts to the double click alone.
        if (id == FILEDLG_LIST && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            LRESULT i = ::SendDlgItemMessage(hwnd, FILEDLG_LIST, LB_GETCURSEL, 0, 0);
            if (i < 0 || static_cast<size_t>(i) >= d->entries.size())
                return TRUE;
            const std::string& e = d->entries[static_cast<size_t>(i)];
            bool isFolder = !e.empty() && e.back() == '/';
            if (isFolder) {
                // e refers into entries, which ChangeFolder refills, so it must not be read after
                // this call.
                if (code == LBN_DBLCLK)
                    d->ChangeFolder(d->folder + "/" + Q(e.substr(0, e.size() - 1)));
                return TRUE;
            }
            ::SetDlgItemText(hwnd, FILEDLG_NAME, e.c_str());
            // Sent after the name field is set, so a hook that answers with CDM_GETFILEPATH gets
            // the new selection.
            d->Notify(CDN_SELCHANGE);
            if (code == LBN_DBLCLK)
                d->Ok();
            return TRUE;
        }
        if (id == FILEDLG_HELP) {
            d->Notify(CDN_HELP);
            return TRUE;
        }
        return FALSE;
    }
    // A dialog procedure returns only whether it handled the message; the real result, here the
    // needed size, goes into DWLP_MSGRESULT.
    case CDM_GETSPEC:
        ::SetWindowLongPtr(hwnd, DWLP_MSGRESULT, FileDlg::CopyOut(d->NameText(), wParam, lParam));
        return TRUE;
    case CDM_GETFILEPATH:
        ::SetWindowLongPtr(hwnd, DWLP_MSGRESULT,
                           FileDlg::CopyOut(U(d->Resolve(d->NameText())), wParam, lParam));
        return TRUE;
    case CDM_GETFOLDERPATH:
        ::SetWindowLongPtr(hwnd, DWLP_MSGRESULT, FileDlg::CopyOut(U(d->folder), wParam, lParam));
        return TRUE;
    case CDM_SETCONTROLTEXT:
        ::SetDlgItemText(hwnd, static_cast<int>(wParam), lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
        return TRUE;
    case CDM_HIDECONTROL:
        ::ShowWindow(::GetDlgItem(hwnd, static_cast<int>(wParam)), SW_HIDE);
        return TRUE;
    // Given without a dot, which Ok adds; null or an empty text turns the default extension off.
    case CDM_SETDEFEXT:
        d->defExt = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        return TRUE;
    default:
        return FALSE;
    }
}

// The caller's template as a child dialog: its own controls, placed by the dialog.
bool ChildTemplate(const LPOPENFILENAME ofn, DialogRes& out, std::vector<DialogItemRes>& items) {
    if (!(ofn->Flags & OFN_ENABLETEMPLATE) || !ofn->lpTemplateName || !IS_INTRESOURCE(ofn->lpTemplateName)) {
        out = DialogRes{};
        out.style = WS_CHILD | WS_CLIPSIBLINGS;
        return true; // a hook alone gets an empty child
    }
    const DialogRes* r =
        FindDialogRes(static_cast<int>(reinterpret_cast<std::uintptr_t>(ofn->lpTemplateName)));
    if (!r)
        return false;
    out = *r;
    // Whatever the template says, it becomes a child without frame or caption. WS_VISIBLE is
    // removed because ChildProc shows the window once it is in place.
    out.style =
        (r->style | WS_CHILD | WS_CLIPSIBLINGS) & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_VISIBLE);
    out.x = out.y = 0;
    out.menuId = 0;
    // The items are copied into the caller's vector and out points into it, so the vector must
    // outlive the use of out and stay unchanged.
    items.assign(r->items, r->items + r->count);
    out.items = items.empty() ? nullptr : items.data();
    return true;
}
} // namespace

// Creates the dialog and the child inside it, then either takes the answer hook's reply or runs a
// modal loop. TRUE comes only from a path accepted by Ok; a missing template fails before any
// window exists.
BOOL RunCustomFileDialog(LPOPENFILENAME ofn, bool open) {
    EnsureApp();
    DialogRes childRes{};
    std::vector<DialogItemRes> childItems;
    if (!ChildTemplate(ofn, childRes, childItems))
        return FALSE; // the template is not there

    // the standard part
    const std::string folderLabel = Text(open ? kIdsLookIn : kIdsSaveIn), nameLabel = Text(kIdsName),
                      typeLabel = Text(open ? kIdsOpenType : kIdsSaveType),
                      okText = Text(open ? kIdsOpen : kIdsSave), cancelText = Text(kIdsCancel),
                      helpText = Text(kIdsHelp);
    const std::string title = ofn->lpstrTitle ? ofn->lpstrTitle : Text(open ? kIdsOpenTitle : kIdsSaveTitle);
    // The entries hold bare pointers into the strings above, which is why those are kept in named
    // variables until the dialog is created.
    const DialogItemRes items[] = {
        {"STATIC", folderLabel.c_str(), FILEDLG_FOLDER_LABEL, WS_VISIBLE | SS_LEFT, 0, 7, 9, 50, 8},
        {"STATIC", "", FILEDLG_FOLDER, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 60, 9, 237, 8},
        {"LISTBOX", "", FILEDLG_LIST, WS_VISIBLE | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, 7, 22,
         290, 110},
        {"STATIC", nameLabel.c_str(), FILEDLG_NAME_LABEL, WS_VISIBLE | SS_LEFT, 0, 7, 140, 50, 8},
        {"EDIT", "", FILEDLG_NAME, WS_VISIBLE | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 60, 138, 170, 12},
        {"STATIC", typeLabel.c_str(), FILEDLG_TYPE_LABEL, WS_VISIBLE | SS_LEFT, 0, 7, 158, 50, 8},
        {"COMBOBOX", "", FILEDLG_TYPE, WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, 60, 156,
         170, 100},
        {"BUTTON", okText.c_str(), IDOK, WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 240, 137, 57, 14},
        {"BUTTON", cancelText.c_str(), IDCANCEL, WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 0, 240, 155, 57,
         14},
        {"BUTTON", helpText.c_str(), FILEDLG_HELP, WS_VISIBLE | BS_PUSHBUTTON | WS_TABSTOP, 0, 240, 173, 57,
         14},
    };
    DialogRes res{};
    res.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    res.cx = 304;
    // The Help button ends at 173 + 14 = 187 and needs the taller dialog; without it the lowest
    // button ends at 155 + 14 = 169.
    res.cy = (ofn->Flags & OFN_SHOWHELP) ? 192 : 176;
    res.caption = title.c_str();
    res.fontSize = 8;
    res.items = items;
    res.count = static_cast<int>(sizeof items / sizeof items[0]);

    auto d = std::make_unique<FileDlg>();
    d->ofn = ofn;
    d->open = open;
    // The whole top-level window is blocked, even if the caller names one of its controls as
    // owner.
    HWND owner = ofn->hwndOwner ? ::GetAncestor(ofn->hwndOwner, GA_ROOT) : nullptr;
    // Remembered so that an owner that was already disabled is not enabled at the end.
    bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    // A hook may open another file dialog while this one is being created; restoring the old value
    // lets the outer creation go on.
    FileDlg* saved = t_creating;
    t_creating = d.get();
    HWND dlg = CreateDialogFromRes(res, owner, &MainProc, 0, true);
    // The structure travels as lParam, so the hook gets it with WM_INITDIALOG.
    HWND child =
        dlg ? CreateDialogFromRes(childRes, dlg, &ChildProc, reinterpret_cast<LPARAM>(ofn), true) : nullptr;
    t_creating = saved;
    if (!dlg || !child) {
        if (dlg)
            ::DestroyWindow(dlg);
        return FALSE;
    }
    // Sent only now, when both windows exist and the hook can reach every standard control.
    d->Notify(CDN_INITDONE);

    auto w = Find(dlg);
    // The hook may already have ended or destroyed the dialog during the notification.
    if (w && !w->dialogEnded) {
        if (FileDialogAnswer answer = GetFileDialogHook()) {
            // answered without showing: the answer is typed into the name field and OK pressed
            std::optional<std::string> chosen =
                answer(open ? "open" : "save",
                       std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)), title);
            // No value counts as cancel. A refused answer leaves accepted false, so the call fails
            // instead of waiting for another try.
            if (chosen) {
                ::SetDlgItemText(dlg, FILEDLG_NAME, chosen->c_str());
                d->Ok();
            }
        } else {
            if (ownerWasEnabled)
                ::EnableWindow(owner, FALSE);
            ::ShowWindow(dlg, SW_SHOW);
            RunModalLoop(
                [dlg] {
                    auto x = Find(dlg);
                    return !x || x->dialogEnded;
                },
                dlg);
            // The owner is enabled before the dialog is destroyed, so it can become active again.
            if (ownerWasEnabled)
                ::EnableWindow(owner, TRUE);
        }
    }
    bool ok = d->accepted;
    if (::IsWindow(dlg))
        ::DestroyWindow(dlg);
    // Erased here as well, whether or not WM_NCDESTROY did it, since d is freed on return and no
    // handle may still lead to it.
    Dialogs().erase(dlg);
    Dialogs().erase(child);
    if (owner && ::IsWindow(owner))
        ::SetActiveWindow(owner);
    return ok ? TRUE : FALSE;
}
} // namespace dict::ui
