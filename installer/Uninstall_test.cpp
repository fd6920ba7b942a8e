// The uninstall wizard after a real install into the test's root: everything the install made
// goes, nothing outside the install folder stays behind; and a recorded install folder that
// cannot be trusted is refused before anything is removed.

#include "InstallFiles.h"
#include "InstallerTest.h"
#include "PageUnProcess.h"
#include "Registry.h"
#include "ShellFolders.h"
#include "TestRoot.h"
#include "UnPackApp.h"
#include "setupres.h"
#include "vantrelres.h"

#include "ComRuntime.h"
#include "IMurCore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace installer_test;
namespace fs = std::filesystem;

namespace {
constexpr const char* kKey = "Software\\Quorvan\\Ringmoor";

bool KeyExists(HKEY root, const std::string& key) {
    HKEY h = nullptr;
    if (::RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(h);
    return true;
}

void SetValue(const std::string& key, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                               nullptr),
              ERROR_SUCCESS);
    ::RegSetValueEx(h, name, 0, type, static_cast<const BYTE*>(data), size);
    ::RegCloseKey(h);
}

void RecordInstalled(const std::string* path) {
    const DWORD major = 1, minor = 20;
    SetValue(std::string(kKey) + "\\ProductVersion", "MajorVer", REG_DWORD, &major, sizeof major);
    SetValue(std::string(kKey) + "\\ProductVersion", "MinorVer", REG_DWORD, &minor, sizeof minor);
    if (path)
        SetValue(kKey, "Path", REG_SZ, path->c_str(), static_cast<DWORD>(path->size() + 1));
}

// Every file below the root but the registry's hives, the runtime objects and the temporary files.
std::set<std::string> FilesOf(const std::string& root) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (rel == "data/registry" || rel == "run" || rel == "tmp") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory())
            out.insert(rel);
    }
    return out;
}

// Every folder below the root, as FilesOf lists the files.
std::set<std::string> FoldersOf(const std::string& root) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (rel == "data/registry" || rel == "run" || rel == "tmp" || rel == "xdg-runtime") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory())
            out.insert(rel);
    }
    return out;
}

// Runs the uninstall wizard to its end (with Finish pressed), taking a screenshot of its page.
void RunUninstall(CUnPackApp& app, bool* shown = nullptr) {
    dict::ui::test::WhenModal([&app, shown] {
        CPropertySheet* sheet = app.m_pWizard;
        ASSERT_TRUE(sheet);
        if (shown)
            *shown = true;
        HWND page = ActivePage(*sheet);
        dict::ui::test::Pump(60000,
                             [&] { return ::IsWindowVisible(::GetDlgItem(page, IDC_UN_DONE)) != FALSE; });
        CheckPage(*sheet, "vantrel_process");
        EXPECT_EQ(Text(page, IDC_UN_INTRO),
                  "Uninstall will remove the Ringmoor 1.2 from your computer. Please wait "
                  "while each of the following components is removed.");
        EXPECT_EQ(Text(sheet->m_hWnd, IDCANCEL), "&Finish");
        sheet->PressButton(PSBTN_CANCEL);
    });
    app.InitInstance();
}

class Uninstall : public ::testing::Test {
protected:
    void SetUp() override {
        CPageUnProcess::s_stepPause = 0;
        // the test process is the uninstaller: the script must not wait for its end
        CDeleteBat::s_waitForUninstaller = FALSE;
    }
    void TearDown() override { CUnPackApp::SetProgramPath(nullptr); }
    // Installs from the build's distribution (onPage as RunSetup takes it); dest receives the
    // program folder.
    void Install(std::string& dest, const std::function<void(CPropertySheet&, UINT)>& onPage = nullptr) {
        CInPackApp::SetProgramPath((std::string(DICT_DIST_DIR) + "/setup").c_str());
        CInPackApp setup;
        RunSetup(setup, onPage);
        ASSERT_TRUE(setup.Installed()) << ::testing::PrintToString(Log().reports);
        dest = setup.m_strDestPath.GetString();
        setup.ExitInstance();
        CInPackApp::SetProgramPath(nullptr);
        // the end of setup's main window asked its process to quit: in a process of its own the
        // uninstaller never sees that
        dict::ui::test::DropQuit();
    }
    // Runs vantrel from the program folder to its end, and waits for its delete script.
    void Remove(const std::string& dest) {
        CUnPackApp::SetProgramPath((dest + "/vantrel").c_str());
        CUnPackApp app;
        bool shown = false;
        RunUninstall(app, &shown);
        EXPECT_TRUE(shown) << ::testing::PrintToString(Log().boxes);
        EXPECT_TRUE(app.m_bRemoved) << ::testing::PrintToString(Log().reportDetails);
        const std::string script = app.m_deleteBat.GetBatPath().GetString();
        app.ExitInstance();
        // the quit the ended uninstaller posted would end the wait at once
        dict::ui::test::DropQuit();
        ASSERT_FALSE(script.empty());
        dict::ui::test::Pump(20000, [&] { return !fs::exists(script); });
        EXPECT_FALSE(fs::exists(script));
    }
    dict::test::TestRoot root;
    Hooks hooks;
};
} // namespace

TEST_F(Uninstall, RemovesWhatTheInstallMadeAndNothingElse) {
    const std::set<std::string> before = FilesOf(root.Path());
    std::string dest;
    ASSERT_NO_FATAL_FAILURE(Install(dest));
    const fs::path menu = fs::path(dict::SpecialFolderPath(CSIDL_PROGRAMS)) / "Ringmoor";
    ASSERT_TRUE(fs::exists(menu));
    ASSERT_TRUE(fs::exists(PedalRulePath().GetString()));
    const std::string clsid = "CLSID\\" + dict::com::GuidText(CLSID_MurCore);
    ASSERT_TRUE(KeyExists(HKEY_CLASSES_ROOT, clsid));
    // the operator's user's settings, and another product of the same maker in the machine branch
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, kKey));
    const DWORD one = 1;
    SetValue("Software\\Quorvan\\Other", "Kept", REG_DWORD, &one, sizeof one);
    Log().boxes.clear();

    // the delete script finishes once the uninstaller is done, and deletes itself
    ASSERT_NO_FATAL_FAILURE(Remove(dest));
    EXPECT_EQ(Log().boxes, std::vector<std::string>{"Are you sure you want to uninstall Ringmoor 1.2?"});
    EXPECT_TRUE(Log().reports.empty()) << ::testing::PrintToString(Log().reportDetails);

    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_FALSE(fs::exists(PedalRulePath().GetString()));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Quorvan"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Quorvan\\Other"));
    EXPECT_FALSE(
        KeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ringmoor"));
    EXPECT_FALSE(
        KeyExists(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ringmoor"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsid));
    EXPECT_EQ(FilesOf(root.Path()), before);
}

// The administrator types the folder with "." levels and doubled slashes: the folder page takes
// it in the form the uninstaller trusts (after refusing ".." with its reason), the install goes
// there, and the uninstaller removes it.
TEST_F(Uninstall, AFolderTypedWithDotLevelsIsInstalledNormalisedAndRemoved) {
    const std::string typed = root.Path() + "//Programs/./Quorvan/Ringmoor/";
    const std::string normal = root.Path() + "/Programs/Quorvan/Ringmoor";
    std::string dest;
    ASSERT_NO_FATAL_FAILURE(Install(dest, [&](CPropertySheet& sheet, UINT id) {
        if (id != IDD_PAGE_FOLDER)
            return;
        HWND edit = ::GetDlgItem(ActivePage(sheet), IDC_FOLDER_EDIT);
        auto type = [&](const std::string& text) {
            dict::ui::test::Click(edit);
            dict::ui::test::PressCtrlKey(edit, 'A');
            dict::ui::test::TypeText(edit, text);
        };
        type(root.Path() + "/Programs/../Ringmoor");
        Log().reports.clear();
        dict::ui::test::Click(::GetDlgItem(sheet.m_hWnd, ID_WIZNEXT));
        dict::ui::test::WaitFor([] { return !Log().reports.empty(); });
        EXPECT_EQ(sheet.GetActivePage()->m_nIDTemplate, static_cast<UINT>(IDD_PAGE_FOLDER));
        ASSERT_EQ(Log().reports.size(), 1u);
        EXPECT_EQ(Log().reports[0].rfind("The product cannot be installed in this folder: ", 0), 0u)
            << Log().reports[0];
        EXPECT_NE(Log().reports[0].find("\"..\" level"), std::string::npos) << Log().reports[0];
        type(typed);
        EXPECT_EQ(Text(ActivePage(sheet), IDC_FOLDER_EDIT), typed);
    }));
    EXPECT_EQ(dest, normal);
    EXPECT_TRUE(fs::is_regular_file(normal + "/vantrel"));
    // an empty folder of the administrator's beside the install: not setup's to remove
    fs::create_directories(root.Path() + "/Programs/Quorvan/Other");
    Log() = Seen{};
    ASSERT_NO_FATAL_FAILURE(Remove(dest));
    EXPECT_FALSE(fs::exists(normal));
    EXPECT_TRUE(fs::is_directory(root.Path() + "/Programs/Quorvan/Other"));
}

// The uninstall script removes the emptied folders setup made, and stops at the first one that
// was there before: an empty folder of the administrator's above the install stays.
TEST_F(Uninstall, EmptiedFoldersGoUpToTheFirstOneSetupDidNotMake) {
    const std::string mine = root.Path() + "/srv/apps";
    fs::create_directories(mine);
    ::chmod((root.Path() + "/srv").c_str(), 0755);
    ::chmod(mine.c_str(), 0755);
    std::string dest;
    ASSERT_NO_FATAL_FAILURE(Install(dest, [&](CPropertySheet& sheet, UINT id) {
        if (id == IDD_PAGE_FOLDER)
            ::SetDlgItemText(ActivePage(sheet), IDC_FOLDER_EDIT, (mine + "/Quorvan/Ringmoor").c_str());
    }));
    ASSERT_EQ(dest, mine + "/Quorvan/Ringmoor");
    ASSERT_NO_FATAL_FAILURE(Remove(dest));
    EXPECT_FALSE(fs::exists(mine + "/Quorvan"));
    ASSERT_TRUE(fs::is_directory(mine)) << "the administrator's own empty folder stays";
    EXPECT_EQ(FoldersOf(root.Path() + "/srv"), std::set<std::string>{"apps"});
}

// While vantrel removes, its page is shown and answers: what the window layer shows in the middle
// of the steps is the page, with the removal not yet done.
TEST_F(Uninstall, ThePageShowsWhileTheStepsRun) {
    std::string dest;
    ASSERT_NO_FATAL_FAILURE(Install(dest));
    CPageUnProcess::s_stepPause = 200;
    CUnPackApp::SetProgramPath((dest + "/vantrel").c_str());
    CUnPackApp app;
    bool seen = false, doneWhenSeen = true;
    std::unique_ptr<dict::ui::test::Repeater> watch;
    dict::ui::test::WhenModal([&] {
        CPropertySheet* sheet = app.m_pWizard;
        ASSERT_TRUE(sheet);
        HWND page = ActivePage(*sheet);
        // the first moment the first step's label is bold, the layer runs this
        watch = dict::ui::test::Every(20, [&, page] {
            if (seen || !::IsWindow(page))
                return;
            seen = true;
            doneWhenSeen = ::IsWindowVisible(::GetDlgItem(page, IDC_UN_DONE)) != FALSE;
            EXPECT_FALSE(
                dict::ui::test::IsBlankImage(dict::ui::test::Screenshot(sheet->m_hWnd, "vantrel_removing")));
        });
        dict::ui::test::Pump(60000,
                             [&] { return ::IsWindowVisible(::GetDlgItem(page, IDC_UN_DONE)) != FALSE; });
        sheet->PressButton(PSBTN_CANCEL);
    });
    app.InitInstance();
    watch.reset();
    CPageUnProcess::s_stepPause = 0;
    const std::string script = app.m_deleteBat.GetBatPath().GetString();
    app.ExitInstance();
    dict::ui::test::DropQuit();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(doneWhenSeen) << "the window answered only once everything was removed";
    if (!script.empty())
        dict::ui::test::Pump(20000, [&] { return !fs::exists(script); });
}

// A recorded install folder that is missing, relative, writable by others or not the folder of
// this uninstaller: the reason is said and nothing is removed.
TEST_F(Uninstall, RefusesAnInstallFolderItCannotTrust) {
    const fs::path open = fs::path(root.Path()) / "open";
    const fs::path victim = open / "victim";
    const fs::path elsewhere = fs::path(root.Path()) / "elsewhere";
    const std::vector<std::string> names = {"ringmoor", "vantrel", "readme.txt", "notes.log", "letter.bak"};
    for (const auto& n : names) {
        WriteFile(victim / n, "the user's " + n);
        WriteFile(elsewhere / n, "another copy of " + n);
    }
    ::chmod(victim.c_str(), 0755);
    ::chmod(elsewhere.c_str(), 0755);
    struct Case {
        const char* what;
        std::string path; // the recorded Path; empty: none
        mode_t mode;      // the victim folder's mode
        const char* reason;
        mode_t parentMode = 0755; // the mode of the folder above it
    };
    const std::string openWritable = "other accounts may write to \"" + open.string() + "\"";
    const Case cases[] = {
        {"no Path", "", 0755, "no install folder is recorded"},
        {"a relative Path", "victim", 0755, "is not an absolute path"},
        {"a folder others may write", victim.string(), 0777, "other accounts may write to"},
        {"another folder than this program's", victim.string(), 0755, "is not the folder of this program"},
        {"a folder below one others may write", victim.string(), 0755, openWritable.c_str(), 0777},
        {"a folder below one its group may write", victim.string(), 0755, openWritable.c_str(), 0775},
        // a sticky folder above, as /tmp: the check goes on to the next reason
        {"a folder below a sticky one", victim.string(), 0755, "is not the folder of this program", 01777},
    };
    for (const Case& c : cases) {
        Log().boxes.clear();
        ::chmod(victim.c_str(), c.mode);
        ::chmod(open.c_str(), c.parentMode);
        RecordInstalled(c.path.empty() ? nullptr : &c.path);
        CUnPackApp::SetProgramPath((elsewhere / "vantrel").c_str());
        CUnPackApp app;
        bool shown = false;
        // no wizard should come: a wizard that came anyway is ended after a moment
        dict::ui::test::After(50, [&] {
            if (!app.m_pWizard)
                return;
            shown = true;
            app.m_pWizard->EndDialog(IDCANCEL);
        });
        app.InitInstance();
        dict::ui::test::Pump(150);
        EXPECT_EQ(app.ExitInstance(), 1) << c.what;
        EXPECT_FALSE(shown) << c.what;
        ASSERT_EQ(Log().boxes.size(), 2u) << c.what;
        EXPECT_EQ(Log().boxes[1].rfind("The install folder of Ringmoor cannot be trusted: ", 0), 0u)
            << Log().boxes[1];
        EXPECT_NE(Log().boxes[1].find(c.reason), std::string::npos) << c.what << ": " << Log().boxes[1];
        EXPECT_NE(Log().boxes[1].find("Nothing has been removed."), std::string::npos);
        for (const auto& n : names) {
            EXPECT_EQ(ReadAll(victim / n), "the user's " + n) << c.what;
            EXPECT_EQ(ReadAll(elsewhere / n), "another copy of " + n) << c.what;
        }
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kKey) + "\\ProductVersion")) << c.what;
        std::error_code ec;
        fs::remove_all(fs::path(root.Path()) / "data/home", ec);
    }
}

// An uninstaller of another version, or with nothing installed, removes nothing.
TEST_F(Uninstall, RefusesAnotherVersion) {
    CUnPackApp app;
    app.InitInstance();
    EXPECT_EQ(app.ExitInstance(), 1);
    EXPECT_EQ(Log().boxes,
              (std::vector<std::string>{"Are you sure you want to uninstall Ringmoor 1.2?",
                                        "The uninstall program is for a different version of Ringmoor."}));
}
