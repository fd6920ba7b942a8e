/*
 * Provides the open and save dialogs, the folder browser and the class library's file dialog on
 * top of Qt's file dialog. CFileDialog fills an OPENFILENAME and goes through the same function as
 * the plain open and save calls, which writes the path and its offsets back into the caller's
 * structure. A hook that can be set for the whole process answers in place of the Qt dialog. Both
 * kinds of dialog wait in a modal loop until the user is done. The folder browser returns its path
 * as an allocated block that the caller has to free.
 */
#include "CommDlg.h"

#include "UiCore.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace dict::ui {
namespace {
// Guards g_answer, which is shared by all threads; the error code and the browser state below are
// kept per thread.
std::mutex g_hookLock;
FileDialogAnswer g_answer;
// RunFileDialog sets this to 0 at its start, so after a FALSE result 0 means the user cancelled
// and another value tells what failed.
thread_local DWORD t_lastError = 0;

// Returns a copy, so the lock is already released when the hook runs. A hook may therefore set
// another hook without blocking itself.
FileDialogAnswer CurrentAnswer() {
    std::lock_guard<std::mutex> g(g_hookLock);
    return g_answer;
}

// The filter's (name, patterns) pairs; a filter without patterns ends the list.
std::vector<std::pair<std::string, std::string>> ParseFilter(const char* filter) {
    // The filter is a run of terminated strings closed by an empty one:
    // "Text\0*.txt\0All\0*.*\0\0" gives the pairs (Text, *.txt) and (All, *.*). The closing empty
    // string is required, since nothing else stops the loop.
    std::vector<std::pair<std::string, std::string>> out;
    if (!filter)
        return out;
    const char* p = filter;
    while (*p) {
        std::string name = p;
        p += name.size() + 1;
        if (!*p)
            break;
        std::string pats = p;
        p += pats.size() + 1;
        out.emplace_back(std::move(name), std::move(pats));
    }
    return out;
}

// Qt wants the patterns in brackets and separated by spaces: the name "Text" with "*.txt;*.htm"
// becomes "Text (*.txt *.htm)". The order is kept, because nFilterIndex counts on it.
QStringList QtFilters(const std::vector<std::pair<std::string, std::string>>& filters) {
    QStringList out;
    for (const auto& [name, pats] : filters) {
        QString p = Q(pats);
        p.replace(';', ' ');
        out << Q(name) + " (" + p + ")";
    }
    return out;
}

bool HasExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // The dot must lie in the last component and not be its first character after a slash.
    // "/d/a.b" has an extension (dot 4, slash 2), while "/d.x/file" and "/d/.rc" have none.
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// Writes the chosen path into the structure; FALSE (FNERR_BUFFERTOOSMALL) when it does not fit.
BOOL StorePath(LPOPENFILENAME ofn, std::string path) {
    // The default extension is added before the size check, so it counts toward the space needed.
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt && !HasExtension(path))
        path += std::string(".") + ofn->lpstrDefExt;
    // One more byte is needed for the terminator: a path of 10 characters needs nMaxFile to be at
    // least 11.
    if (path.size() + 1 > ofn->nMaxFile) {
        // as the platform does: the first two bytes tell the size that is needed
        if (ofn->nMaxFile >= 2) {
            // The size has to fit a WORD, so it is capped at 65535.
            auto need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &need, sizeof need);
        }
        t_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.find_last_of('/');
    size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    // Both offsets count from the start of the path. For "/a/b.txt" the name is at 3 and the
    // extension, after its dot, at 5.
    ofn->nFileOffset = static_cast<WORD>(nameAt);
    size_t dot = path.find_last_of('.');
    // A dot in a folder's name does not count. Without an extension the offset points at the
    // terminator.
    ofn->nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot >= nameAt ? dot + 1 : path.size());
    // The title is optional and, unlike the path, is cut to fit its buffer instead of failing the
    // call.
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::string title = path.substr(nameAt);
        size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, title.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}

// Whether a path the hook chose passes the checks the dialog itself makes.
bool PassesChecks(const LPOPENFILENAME ofn, const std::string& path) {
    QFileInfo fi(Q(path));
    // An empty path or an existing folder is refused whatever the flags say.
    if (path.empty() || fi.isDir())
        return false;
    if ((ofn->Flags & OFN_FILEMUSTEXIST) && !fi.exists())
        return false;
    // Requiring the file to exist also requires its folder. A relative path is resolved against
    // the current directory here.
    if ((ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !fi.absoluteDir().exists())
        return false;
    return true;
}

// Checks the structure, then takes one of three ways: the layer's custom dialog for a caller's
// hook or template, the answer hook, or Qt's dialog. The last two both finish in StorePath, so the
// extension and the buffer size are treated alike.
BOOL RunFileDialog(LPOPENFILENAME ofn, bool open) {
    t_lastError = 0;
    // The older, shorter form of the structure is accepted too. The null test comes first because
    // the other tests read through the pointer.
    if (!ofn || ofn->lStructSize < OPENFILENAME_SIZE_VERSION_400 || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_lastError =
            ofn && ofn->lStructSize < OPENFILENAME_SIZE_VERSION_400 ? CDERR_STRUCTSIZE : CDERR_INITIALIZATION;
        return FALSE;
    }
    EnsureApp();
    // a caller's template or hook: the layer's own dialog that can hold them
    if (ofn->Flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE))
        return RunCustomFileDialog(ofn, open);
    auto filters = ParseFilter(ofn->lpstrFilter);
    // the initial name is the caller's text up to its terminator or the buffer's end
    std::string proposed(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    std::string title = ofn->lpstrTitle ? ofn->lpstrTitle : (open ? "Open" : "Save As");
    // Only a bare name is joined to the initial folder: "a.txt" with "/d" becomes "/d/a.txt". A
    // name with a slash keeps its own folder, and an empty one stays empty.
    if (!proposed.empty() && proposed.find('/') == std::string::npos && ofn->lpstrInitialDir &&
        *ofn->lpstrInitialDir)
        proposed = std::string(ofn->lpstrInitialDir) + "/" + proposed;

    if (FileDialogAnswer answer = CurrentAnswer()) {
        std::optional<std::string> chosen = answer(open ? "open" : "save", proposed, title);
        // No answer means cancelled, and the error code stays 0.
        if (!chosen)
            return FALSE;
        if (!PassesChecks(ofn, *chosen)) {
            t_lastError = FNERR_INVALIDFILENAME;
            return FALSE;
        }
        return StorePath(ofn, *chosen);
    }

    QWidget* parent = nullptr;
    if (auto w = Find(ofn->hwndOwner))
        parent = w->widget;
    // The owner's widget is the parent and deletes the dialog if it is destroyed during the loop.
    // The QPointer then turns null, which is why the loop's condition and the code after it test
    // it.
    QPointer<QFileDialog> dlg = new QFileDialog(parent, Q(title));
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dlg->setFileMode(open && (ofn->Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                              : QFileDialog::AnyFile);
    // Qt asks before overwriting unless told not to, so the missing flag has to be passed on.
    if (!open && !(ofn->Flags & OFN_OVERWRITEPROMPT))
        dlg->setOption(QFileDialog::DontConfirmOverwrite);
    if (ofn->lpstrDefExt)
        dlg->setDefaultSuffix(Q(ofn->lpstrDefExt));
    QStringList qf = QtFilters(filters);
    if (!qf.isEmpty()) {
        dlg->setNameFilters(qf);
        // The index counts from 1, and 0 is treated as the first filter. An index past the end
        // leaves Qt's own choice in place.
        DWORD index = ofn->nFilterIndex == 0 ? 1 : ofn->nFilterIndex;
        if (index <= static_cast<DWORD>(qf.size()))
            dlg->selectNameFilter(qf[static_cast<int>(index - 1)]);
    }
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir)
        dlg->setDirectory(Q(ofn->lpstrInitialDir));
    if (!proposed.empty())
        dlg->selectFile(Q(proposed));
    dlg->setWindowModality(Qt::ApplicationModal);
    bool finished = false;
    int result = QDialog::Rejected;
    // The handler writes to two locals by reference; they outlive the dialog, which is deleted
    // before this function returns.
    QObject::connect(dlg.data(), &QDialog::finished, [&](int r) {
        finished = true;
        result = r;
    });
    dlg->open();
    // open() returns at once, so the waiting is done here, until the dialog has finished or is
    // gone.
    RunModalLoop([&] { return finished || !dlg; });
    BOOL ok = FALSE;
    if (dlg && result == QDialog::Accepted && !dlg->selectedFiles().isEmpty()) {
        int idx = static_cast<int>(qf.indexOf(dlg->selectedNameFilter()));
        // Reports the filter the user ended with, again counted from 1. Without filters the search
        // gives -1 and the caller's index stays as it was.
        if (idx >= 0)
            ofn->nFilterIndex = static_cast<DWORD>(idx + 1);
        ok = StorePath(ofn, U(dlg->selectedFiles().first()));
    }
    delete dlg.data();
    return ok;
}

// ---- the folder browser ----

struct BrowserState {
    // Stays null when the answer hook stands in for the dialog; the selection is then recorded
    // without anything to show it.
    QPointer<QFileDialog> dialog;
    std::string selection;
};
// The browser now running on this thread, or null. It points to a local of SHBrowseForFolder,
// which puts the previous value back at its end so that one browser can run inside another.
thread_local BrowserState* t_browser = nullptr;
constexpr const char* kBrowserClass = "DictFolderBrowser";

// The window the browser's callback talks to.
LRESULT BrowserProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == BFFM_SETSELECTIONA && t_browser) {
        if (!wParam || !lParam)
            return 0; // item lists are not kept as such; only a path selects
        // The text is copied, so the sender's buffer is needed only during the message.
        t_browser->selection = reinterpret_cast<const char*>(lParam);
        if (t_browser->dialog)
            t_browser->dialog->setDirectory(Q(t_browser->selection));
        return 0;
    }
    if (msg == BFFM_SETSTATUSTEXTA || msg == BFFM_ENABLEOK)
        return 0;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// An item list is here simply the terminated path in a malloc block, which SHGetPathFromIDList
// reads back and ILFree or CoTaskMemFree releases.
LPITEMIDLIST NewItemList(const std::string& path) {
    auto* p = static_cast<char*>(std::malloc(path.size() + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, path.c_str(), path.size() + 1);
    return reinterpret_cast<LPITEMIDLIST>(p);
}
} // namespace

FileDialogAnswer GetFileDialogHook() { return CurrentAnswer(); }

// An empty hook brings back the Qt dialogs. A dialog that has already fetched its copy keeps using
// the old hook.
void SetFileDialogHook(FileDialogAnswer hook) {
    std::lock_guard<std::mutex> g(g_hookLock);
    g_answer = std::move(hook);
}

// The folder is both input and output: its value is where browsing starts, and it stays unchanged
// when the user cancels.
BOOL BrowseForFolder(HWND owner, const char* title, CString& folder) {
    char start[MAX_PATH] = {};
    std::string f = static_cast<const char*>(folder);
    // At most MAX_PATH - 1 bytes are copied into a zeroed buffer, so the start path is always
    // terminated; a longer one is cut.
    std::memcpy(start, f.c_str(), std::min<size_t>(f.size(), MAX_PATH - 1));
    BROWSEINFO bi{};
    bi.hwndOwner = owner;
    bi.lpszTitle = title;
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    // A plain function pointer cannot capture anything, so the start path travels through lParam.
    // Its buffer lives on this stack, which is enough because the browser returns only when it is
    // done.
    bi.lpfn = [](HWND hwnd, UINT msg, LPARAM, LPARAM data) -> int {
        if (msg == BFFM_INITIALIZED)
            SendMessage(hwnd, BFFM_SETSELECTION, TRUE, data);
        return 0;
    };
    bi.lParam = reinterpret_cast<LPARAM>(start);
    LPITEMIDLIST pidl = SHBrowseForFolder(&bi);
    if (!pidl)
        return FALSE;
    char path[MAX_PATH];
    if (SHGetPathFromIDList(pidl, path))
        folder = path;
    CoTaskMemFree(pidl);
    return TRUE;
}
} // namespace dict::ui

using namespace dict::ui;

BOOL GetOpenFileName(LPOPENFILENAME ofn) {
    return RunFileDialog(ofn, true);
}
BOOL GetSaveFileName(LPOPENFILENAME ofn) {
    return RunFileDialog(ofn, false);
}
DWORD CommDlgExtendedError() {
    return t_lastError;
}

LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO bi) {
    if (!bi)
        return nullptr;
    EnsureApp();
    // The initialiser of a local static runs once, even with several threads, so the window class
    // is registered a single time.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = BrowserProc;
        wc.lpszClassName = kBrowserClass;
        return RegisterClass(&wc) != 0;
    }();
    (void)registered;
    BrowserState state;
    BrowserState* outer = t_browser;
    t_browser = &state;
    // This window has no size and is not shown. It exists so that the caller's callback has a
    // handle to send its BFFM messages to.
    HWND hwnd = CreateWindowEx(0, kBrowserClass, bi->lpszTitle ? bi->lpszTitle : "", WS_POPUP, 0, 0, 0, 0,
                               bi->hwndOwner, nullptr, nullptr, nullptr);
    std::string title = bi->lpszTitle ? bi->lpszTitle : "";
    std::optional<std::string> chosen;
    if (FileDialogAnswer answer = CurrentAnswer()) {
        // The callback runs before the hook is asked, so a path it selects reaches the hook as the
        // proposed folder.
        if (bi->lpfn)
            bi->lpfn(hwnd, BFFM_INITIALIZED, 0, bi->lParam);
        chosen = answer("folder", state.selection, title);
    } else {
        QWidget* parent = nullptr;
        if (auto w = Find(bi->hwndOwner))
            parent = w->widget;
        // Created before the callback runs, so that a selection made there can already move the
        // dialog to its folder.
        state.dialog = new QFileDialog(parent, Q(title));
        state.dialog->setOption(QFileDialog::DontUseNativeDialog);
        state.dialog->setOption(QFileDialog::ShowDirsOnly);
        state.dialog->setFileMode(QFileDialog::Directory);
        state.dialog->setWindowModality(Qt::ApplicationModal);
        if (bi->lpfn)
            bi->lpfn(hwnd, BFFM_INITIALIZED, 0, bi->lParam);
        bool finished = false;
        int result = QDialog::Rejected;
        QPointer<QFileDialog> dlg = state.dialog;
        QObject::connect(dlg.data(), &QDialog::finished, [&](int r) {
            finished = true;
            result = r;
        });
        dlg->open();
        RunModalLoop([&] { return finished || !dlg; });
        if (dlg && result == QDialog::Accepted && !dlg->selectedFiles().isEmpty())
            chosen = U(dlg->selectedFiles().first());
        delete dlg.data();
    }
    if (hwnd)
        DestroyWindow(hwnd);
    // Must come before the returns below, since the state it replaces ends with this call.
    t_browser = outer;
    if (!chosen || chosen->empty())
        return nullptr;
    // The Qt dialog is set to folders, but a hook can answer with any path, so the result is
    // checked for both.
    if ((bi->ulFlags & BIF_RETURNONLYFSDIRS) && !QFileInfo(Q(*chosen)).isDir())
        return nullptr;
    if (bi->pszDisplayName) {
        // Only the last component is given, "b" for "/a/b". The caller's buffer must have room for
        // MAX_PATH characters, as no size is passed.
        std::string name = U(QFileInfo(Q(*chosen)).fileName());
        size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::memcpy(bi->pszDisplayName, name.data(), n);
        bi->pszDisplayName[n] = 0;
    }
    return NewItemList(*chosen);
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST pidl, LPSTR path) {
    if (!pidl || !path)
        return FALSE;
    const char* p = reinterpret_cast<const char*>(pidl);
    size_t n = std::strlen(p);
    // The terminator counts too, so the longest path that fits has MAX_PATH - 1 characters. A
    // longer one leaves an empty string and is not cut, since a cut path would name another place.
    if (n + 1 > MAX_PATH) {
        path[0] = 0;
        return FALSE;
    }
    std::memcpy(path, p, n + 1);
    return TRUE;
}

void ILFree(LPITEMIDLIST pidl) {
    // Matches the malloc in NewItemList, as does CoTaskMemFree, so either one may release an item
    // list, but only once.
    std::free(pidl);
}
void CoTaskMemFree(LPVOID p) {
    std::free(p);
}

// ---- the class library's file dialog ----

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defExt, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parentWnd, DWORD)
    : m_bOpenFileDialog(openFileDialog) {
    m_pParentWnd = parentWnd;
    if (filter) {
        m_filter = filter;
        // The class library separates with bars where the structure wants terminators.
        // "Text|*.txt" becomes "Text\0*.txt", and the zero added after the loop, with the string's
        // own terminator, closes the list even if the caller left out the final bars.
        for (char& c : m_filter)
            if (c == '|')
                c = 0;
        m_filter.push_back(0);
    }
    if (defExt)
        m_defExt = defExt;
    if (fileName) {
        size_t n = std::min<size_t>(std::strlen(fileName), MAX_PATH - 1);
        std::memcpy(m_fileBuffer, fileName, n);
    }
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.Flags = flags | OFN_EXPLORER;
    // The structure points into this object, so the chosen path can be read for as long as the
    // object lives.
    m_ofn.lpstrFile = m_fileBuffer;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.nFilterIndex = 1;
}

INT_PTR CFileDialog::DoModal() {
    // The owner's handle and the string pointers are taken at the time of the call, not in the
    // constructor, so they match the members as they are now.
    m_ofn.hwndOwner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.lpstrDefExt = m_defExt.empty() ? nullptr : m_defExt.c_str();
    BOOL ok = m_bOpenFileDialog ? GetOpenFileName(&m_ofn) : GetSaveFileName(&m_ofn);
    // A failure gives IDCANCEL just as cancelling does; CommDlgExtendedError tells them apart.
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
    // Reads through the structure's pointer, as the other getters do. The text is the chosen path
    // only after DoModal has returned IDOK.
    return CString(m_ofn.lpstrFile);
}

CString CFileDialog::GetFileName() const {
    std::string p = m_ofn.lpstrFile;
    size_t slash = p.find_last_of('/');
    return CString(slash == std::string::npos ? p.c_str() : p.c_str() + slash + 1);
}

CString CFileDialog::GetFileExt() const {
    std::string n = static_cast<const char*>(GetFileName());
    // The last dot decides: "a.tar.gz" gives "gz" here and "a.tar" as the title. The dot itself is
    // in neither.
    size_t dot = n.find_last_of('.');
    return CString(dot == std::string::npos ? "" : n.c_str() + dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    std::string n = static_cast<const char*>(GetFileName());
    size_t dot = n.find_last_of('.');
    // Without a dot the position is npos, and substr then returns the whole name.
    return CString(n.substr(0, dot).c_str());
}

CString CFileDialog::GetFolderPath() const {
    std::string p = m_ofn.lpstrFile;
    size_t slash = p.find_last_of('/');
    // The folder comes without its closing slash: "/a/b.txt" gives "/a". A bare name gives an
    // empty text.
    return CString(slash == std::string::npos ? "" : p.substr(0, slash).c_str());
}
