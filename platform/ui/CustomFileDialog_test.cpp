// A save dialog with a template and hook of the caller's: the child's controls beside the
// dialog's own (name field 1152, type labels 1089/1090, type list 1136, apart from a child
// control of the same id), the hook's CDN_TYPECHANGE and CDN_FILEOK with its refusal and its
// change of the chosen path, the answer hook, and the failures.

#include "CommDlg.h"

#include "UiCore.h"
#include "UiTest.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "resource.h"

namespace {
// What SaveHook saw during one dialog. The hook is a plain function without a context argument, so
// it writes to this global and the tests read it afterwards.
struct HookLog {
    HWND child = nullptr;
    bool initGotStructure = false;
    bool standardControls = false;
    bool separateIds = false;
    std::vector<UINT> notes;
    std::vector<DWORD> typeIndexes;
    int changeClicks = 0;
    int refusals = 0;
} g_hook;

// The structure of the latest SaveSetup, compared with the pointer the hook gets in WM_INITDIALOG.
LPOPENFILENAME g_ofn = nullptr;

std::string Field(HWND dlg, int id) {
    char buf[512] = {};
    ::GetDlgItemText(dlg, id, buf, sizeof buf);
    return buf;
}

// As a program's hook does: keeps the name's extension in step with the type, refuses other
// extensions, and gives a name without one the type's extension.
UINT_PTR SaveHook(HWND child, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The hook runs on the child window; the name field and type list belong to its parent.
    HWND dlg = ::GetParent(child);
    switch (msg) {
    case WM_INITDIALOG:
        g_hook.child = child;
        g_hook.initGotStructure = reinterpret_cast<LPOPENFILENAME>(lParam) == g_ofn;
        g_hook.standardControls = ::GetDlgItem(dlg, FILEDLG_NAME) && ::GetDlgItem(dlg, FILEDLG_NAME_LABEL) &&
                                  ::GetDlgItem(dlg, FILEDLG_TYPE_LABEL) && ::GetDlgItem(dlg, FILEDLG_TYPE);
        // Both lookups must succeed and differ, which shows that an id is searched only among the
        // direct children of the given window.
        g_hook.separateIds = ::GetDlgItem(child, IDC_DEFAULT) &&
                             ::GetDlgItem(child, IDC_DEFAULT) != ::GetDlgItem(dlg, FILEDLG_TYPE);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_CHANGE) {
            ++g_hook.changeClicks;
            return 1;
        }
        return 0;
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<OFNOTIFY*>(lParam);
        g_hook.notes.push_back(n->hdr.code);
        if (n->hdr.code == CDN_TYPECHANGE) {
            g_hook.typeIndexes.push_back(n->lpOFN->nFilterIndex);
            std::string name = Field(dlg, FILEDLG_NAME);
            if (!name.empty()) {
                // "take1.txt" is cut to "take1". Without a dot find_last_of gives npos and substr
                // keeps the whole name.
                name = name.substr(0, name.find_last_of('.'));
                name += n->lpOFN->nFilterIndex == 2 ? ".mp3" : ".wav";
                ::SetDlgItemText(dlg, FILEDLG_NAME, name.c_str());
            }
        }
        if (n->hdr.code == CDN_FILEOK) {
            std::string path = n->lpOFN->lpstrFile;
            size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
            // A dot before the last slash belongs to a folder: "/a.b/take2" has no extension.
            bool hasExt = dot != std::string::npos && dot > slash;
            std::string ext = hasExt ? path.substr(dot) : "";
            if (hasExt && ext != ".wav" && ext != ".mp3") {
                // The refusal is the non-zero DWLP_MSGRESULT set next; the dialog does not look at
                // the return value for it.
                ++g_hook.refusals;
                ::SetWindowLongPtr(child, DWLP_MSGRESULT, 1);
                return 1;
            }
            if (!hasExt) {
                path += ".wav";
                // Written straight into the caller's buffer, from which the dialog takes the final
                // path and its offsets after this notification.
                std::strncpy(n->lpOFN->lpstrFile, path.c_str(), n->lpOFN->nMaxFile - 1);
            }
        }
        return 0;
    }
    default:
        return 0;
    }
}

// ofn points at file inside the same object, so a SaveSetup must not be copied or moved while it
// is in use.
struct SaveSetup {
    OPENFILENAME ofn{};
    char file[260] = {};
    // The literal's own terminator is the second null that ends the list. Type index 2 is MP3,
    // matching the choice made in SaveHook.
    const char* filter = "Wave files (*.wav)\0*.wav\0MP3 files (*.mp3)\0*.mp3\0All Files (*.*)\0*.*\0";
    explicit SaveSetup(const std::string& folder, const char* name = "take1") {
        // file starts zeroed, so leaving the last byte out keeps the name terminated.
        std::strncpy(file, name, sizeof file - 1);
        ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400;
        ofn.lpstrFilter = filter;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrInitialDir = folder.c_str();
        ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
        ofn.lpfnHook = &SaveHook;
        ofn.lpTemplateName = MAKEINTRESOURCE(IDD_SAVE_EXTRA);
        // Each new setup redirects the hook's globals and clears the log, so counts always belong
        // to the latest one.
        g_ofn = &ofn;
        g_hook = HookLog{};
    }
};

void ClickOk(HWND dlg) {
    dict::ui::test::Click(::GetDlgItem(dlg, IDOK));
}
} // namespace

TEST(CustomFileDialog, HookSeesTheDialogsControlsAndKeepsNameAndTypeInStep) {
    dict::test::TestRoot root;
    const std::string folder = root.File("takes");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/archive")));
    // One file that matches the first type and one that does not, to show that the list is
    // filtered.
    std::ofstream(folder + "/old.wav") << "x";
    std::ofstream(folder + "/notes.txt") << "x";
    SaveSetup s(folder);
    std::vector<std::string> listed;
    std::string shot;
    // Registered beforehand because GetSaveFileName below blocks until the dialog ends; the steps
    // run while it is open.
    dict::ui::test::WhenModal([&] {
        // The hook stored its window in WM_INITDIALOG, and from there the dialog is one step up.
        HWND dlg = ::GetParent(g_hook.child);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(Field(dlg, FILEDLG_NAME), "take1");
        LRESULT n = ::SendDlgItemMessage(dlg, FILEDLG_LIST, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char line[256] = {};
            ::SendDlgItemMessage(dlg, FILEDLG_LIST, LB_GETTEXT, static_cast<WPARAM>(i),
                                 reinterpret_cast<LPARAM>(line));
            listed.push_back(line);
        }
        // the child's own button reaches the hook
        dict::ui::test::Click(::GetDlgItem(g_hook.child, IDC_CHANGE));
        // a wrong extension is refused: the dialog stays
        ::SetDlgItemText(dlg, FILEDLG_NAME, "take1.txt");
        // SaveHook refuses ".txt", so this click must add one refusal and leave the dialog open.
        ClickOk(dlg);
        EXPECT_TRUE(::IsWindowVisible(dlg));
        // the type list changes as the program changes it: selection, then "closed"
        HWND type = ::GetDlgItem(dlg, FILEDLG_TYPE);
        ::SendMessage(type, CB_SETCURSEL, 1, 0);
        ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(FILEDLG_TYPE, CBN_CLOSEUP), reinterpret_cast<LPARAM>(type));
        // Row 1 is type index 2, so the hook turns "take1.txt" into "take1.mp3". The command was
        // sent by hand because CB_SETCURSEL sends no notification of its own.
        EXPECT_EQ(Field(dlg, FILEDLG_NAME), "take1.mp3");
        ::SendMessage(type, CB_SETCURSEL, 0, 0);
        ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(FILEDLG_TYPE, CBN_CLOSEUP), reinterpret_cast<LPARAM>(type));
        char path[512] = {};
        ::SendMessage(dlg, CDM_GETFOLDERPATH, sizeof path, reinterpret_cast<LPARAM>(path));
        EXPECT_EQ(std::string(path), folder);
        shot = dict::ui::test::Screenshot(dlg, "savedialog_template_hook");
        // a name without extension: the hook gives it one and the dialog closes
        ::SetDlgItemText(dlg, FILEDLG_NAME, "take2");
        // No default extension is set, so the ".wav" can only come from the hook during
        // CDN_FILEOK.
        ClickOk(dlg);
    });
    ASSERT_TRUE(GetSaveFileName(&s.ofn));
    EXPECT_TRUE(g_hook.initGotStructure);
    EXPECT_TRUE(g_hook.standardControls);
    EXPECT_TRUE(g_hook.separateIds) << "a child control may carry the id of one of the dialog's own";
    EXPECT_EQ(g_hook.changeClicks, 1);
    EXPECT_EQ(g_hook.refusals, 1);
    // Selecting row 1 and then row 0 reports the one-based indexes 2 and 1.
    EXPECT_EQ(g_hook.typeIndexes, (std::vector<DWORD>{2, 1}));
    ASSERT_FALSE(g_hook.notes.empty());
    EXPECT_EQ(g_hook.notes.front(), CDN_INITDONE);
    EXPECT_EQ(std::string(s.file), folder + "/take2.wav");
    EXPECT_EQ(s.ofn.nFilterIndex, 1u);
    EXPECT_EQ(std::string(s.file + s.ofn.nFileOffset), "take2.wav");
    // The hook added the extension after the path was first stored, so this holds only if the
    // offsets are worked out again afterwards.
    EXPECT_EQ(std::string(s.file + s.ofn.nFileExtension), "wav");
    // "../" comes first because the folder is no root; "notes.txt" is missing because the first
    // type lists only "*.wav".
    EXPECT_EQ(listed, (std::vector<std::string>{"../", "archive/", "old.wav"}))
        << "folders, then the type's files";
    EXPECT_FALSE(shot.empty());
}

TEST(CustomFileDialog, CancelFailuresAndTheAnswerHook) {
    dict::test::TestRoot root;
    {
        SaveSetup s(root.Path());
        dict::ui::test::WhenModal(
            [&] { dict::ui::test::Click(::GetDlgItem(::GetParent(g_hook.child), IDCANCEL)); });
        EXPECT_FALSE(GetSaveFileName(&s.ofn));
        // Only OK writes a path to the buffer, so the proposed name survives a cancel.
        EXPECT_EQ(std::string(s.file), "take1") << "a cancelled dialog leaves the buffer";
    }
    {
        SaveSetup s(root.Path());
        // The lookup of the child's template fails before a window is created, so no modal steps
        // are needed here.
        s.ofn.lpTemplateName = MAKEINTRESOURCE(4711);
        EXPECT_FALSE(GetSaveFileName(&s.ofn)) << "no such template";
    }
    {
        // answered without a window: the hook still checks and completes the name
        SaveSetup s(root.Path());
        // With this hook set no modal loop runs: its answer goes into the name field and through
        // the same OK path, CDN_FILEOK included.
        dict::ui::SetFileDialogHook([&](const char* kind, const std::string& proposed, const std::string&) {
            EXPECT_STREQ(kind, "save");
            EXPECT_EQ(proposed, "take1");
            return std::optional<std::string>(root.File("take3"));
        });
        EXPECT_TRUE(GetSaveFileName(&s.ofn));
        // The answer had no extension; SaveHook completed it.
        EXPECT_EQ(std::string(s.file), root.File("take3.wav"));
        EXPECT_NE(std::find(g_hook.notes.begin(), g_hook.notes.end(), CDN_FILEOK), g_hook.notes.end());

        // This setup clears the log, so the single refusal counted below is its own.
        SaveSetup refused(root.Path());
        dict::ui::SetFileDialogHook([&](const char*, const std::string&, const std::string&) {
            return std::optional<std::string>(root.File("x.doc"));
        });
        EXPECT_FALSE(GetSaveFileName(&refused.ofn)) << "what the hook refuses is not taken";
        EXPECT_EQ(g_hook.refusals, 1);

        SaveSetup missing(root.Path());
        dict::ui::SetFileDialogHook([&](const char*, const std::string&, const std::string&) {
            return std::optional<std::string>(root.File("no/such/folder/take.wav"));
        });
        // The missing folder brings up a message box, which is answered here instead of waiting
        // for a user.
        dict::ui::SetMessageBoxHook([](HWND, const char*, const char*, UINT) { return IDOK; });
        EXPECT_FALSE(GetSaveFileName(&missing.ofn)) << "the folder must exist";
        // Both hooks outlive the test unless they are reset, and would answer dialogs of later
        // tests.
        dict::ui::SetMessageBoxHook(nullptr);
        dict::ui::SetFileDialogHook(nullptr);
    }
}
