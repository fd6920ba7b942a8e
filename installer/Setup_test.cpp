// The setup wizard on the offscreen window layer, installing into the test's own root: each page
// as shown, a fresh install, an upgrade over 1.00, the start's refusals and a failing engine.

#include "InPackApp.h"
#include "InPackFrame.h"
#include "InstallFiles.h"
#include "InstallerTest.h"
#include "PageFolder.h"
#include "PageProcess.h"
#include "PageReady.h"
#include "PageUsage.h"
#include "Registry.h"
#include "ShellFolders.h"
#include "TestRoot.h"
#include "setupres.h"

#include "ComRuntime.h"
#include "IMurCore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace installer_test;
namespace fs = std::filesystem;

namespace {
constexpr const char* kKey = "Software\\Quorvan\\Ringmoor";

std::string RegStr(HKEY root, const std::string& key, const char* name) {
    HKEY h = nullptr;
    if (::RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "<no key>";
    char value[2048] = {};
    DWORD type = 0, size = sizeof value - 1;
    LONG rc = ::RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::string(value) : "<no value>";
}

long long RegDword(HKEY root, const std::string& key, const char* name) {
    HKEY h = nullptr;
    if (::RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return LLONG_MIN;
    DWORD v = 0, type = 0, size = sizeof v;
    LONG rc = ::RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    ::RegCloseKey(h);
    return rc == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long long>(v) : LLONG_MIN;
}

std::vector<std::string> SubKeys(HKEY root, const std::string& key) {
    std::vector<std::string> out;
    HKEY h = nullptr;
    if (::RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return out;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD n = sizeof name;
        if (::RegEnumKeyEx(h, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out.emplace_back(name);
    }
    ::RegCloseKey(h);
    return out;
}

void SetDword(const std::string& key, const char* name, DWORD v) {
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                               nullptr),
              ERROR_SUCCESS);
    ::RegSetValueEx(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    ::RegCloseKey(h);
}

void SetStr(const std::string& key, const char* name, const std::string& v) {
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                               nullptr),
              ERROR_SUCCESS);
    ::RegSetValueEx(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                    static_cast<DWORD>(v.size() + 1));
    ::RegCloseKey(h);
}

// What an installed 1.00 left: its files (the build's, and the operator's own greeting), a log
// in the program folder, and its registry values.
std::string PlantVersion100(const std::string& root, const std::string& greeting) {
    const fs::path folder = fs::path(root) / "old" / "Ringmoor";
    CSoftInst soft;
    const CSoftVer* v100 = soft.FindVer(1, 0);
    for (const CSoftFile& f : v100->files) {
        fs::create_directories((folder / f.name.GetString()).parent_path());
        fs::copy_file(fs::path(DICT_DIST_DIR) / f.name.GetString(), folder / f.name.GetString());
    }
    WriteFile(folder / "SndSys/Welcome.wav", greeting);
    WriteFile(folder / "server.log", "old log\n");
    WriteFile(folder / "notes of the operator.txt", "kept\n");
    ::chmod(folder.c_str(), 0755);
    SetDword(std::string(kKey) + "\\ProductVersion", "MajorVer", 1);
    SetDword(std::string(kKey) + "\\ProductVersion", "MinorVer", 0);
    SetStr(kKey, "Path", folder.string());
    return folder.string();
}

class Setup : public ::testing::Test {
protected:
    void SetUp() override { CInPackApp::SetProgramPath((std::string(DICT_DIST_DIR) + "/setup").c_str()); }
    void TearDown() override { CInPackApp::SetProgramPath(nullptr); }

    std::string Programs() const { return dict::SpecialFolderPath(CSIDL_PROGRAMS); }

    dict::test::TestRoot root;
    Hooks hooks;
};
} // namespace

// A fresh install: every page as shown, then the files, the menu entries, the registry values,
// the engine's registration (a client gets the installed engine) and the pedals' rule.
TEST_F(Setup, FreshInstallCopiesRegistersAndRecordsEverything) {
    CInPackApp app;
    std::vector<UINT> pages;
    std::string dest;
    std::vector<std::string> titles;
    RunSetup(app, [&](CPropertySheet& sheet, UINT id) {
        pages.push_back(id);
        HWND page = ActivePage(sheet);
        char title[256] = {};
        ::GetWindowText(sheet.m_hWnd, title, sizeof title);
        titles.emplace_back(title);
        switch (id) {
        case IDD_PAGE_WELCOME:
            CheckPage(sheet, "setup_welcome");
            EXPECT_EQ(Text(page, IDC_WELCOME_THANKS), "Thank you for installing Ringmoor!");
            EXPECT_EQ(Text(page, IDC_WELCOME_TITLE), "Ringmoor 1.2 features:");
            EXPECT_NE(
                Text(page, IDC_WELCOME_FEATURES).find("- logging information can be written to a log file"),
                std::string::npos);
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, ID_WIZBACK)));
            break;
        case IDD_PAGE_LICENSE:
            CheckPage(sheet, "setup_license");
            {
                // the field shows the file's lines (it gives them back ended by CR LF)
                std::string expected;
                for (char c : ReadAll(fs::path(DICT_DIST_DIR) / "license.txt"))
                    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
                EXPECT_EQ(Text(page, IDC_LICENSE_TEXT), expected);
            }
            EXPECT_EQ(Text(sheet.m_hWnd, ID_WIZNEXT), "&Yes");
            EXPECT_EQ(Text(sheet.m_hWnd, IDCANCEL), "&No");
            break;
        case IDD_PAGE_FOLDER:
            CheckPage(sheet, "setup_folder");
            dest = Text(page, IDC_FOLDER_EDIT);
            EXPECT_EQ(dest, (DefaultProgramsFolder() + "/Quorvan/Ringmoor").GetString());
            EXPECT_FALSE(fs::exists(dest)) << "nothing is made before the install";
            break;
        case IDD_PAGE_READY:
            CheckPage(sheet, "setup_ready");
            EXPECT_EQ(Text(page, IDC_READY_SUMMARY), "Destination folder:\r\n\r\n\t" + dest);
            break;
        case IDD_PAGE_PROCESS:
            CheckPage(sheet, "setup_process");
            EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(page, IDC_PROCESS_DONE)));
            for (int mark : {IDC_PROCESS_MARK1, IDC_PROCESS_MARK2, IDC_PROCESS_MARK3})
                EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(page, mark)));
            EXPECT_EQ(Text(sheet.m_hWnd, IDCANCEL), "&Finish");
            EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, IDCANCEL)));
            break;
        }
    });
    ASSERT_TRUE(app.Installed()) << ::testing::PrintToString(Log().reports);
    EXPECT_EQ(pages, (std::vector<UINT>{IDD_PAGE_WELCOME, IDD_PAGE_LICENSE, IDD_PAGE_FOLDER, IDD_PAGE_READY,
                                        IDD_PAGE_PROCESS}));
    // the wizard's title is the caption of the page shown
    EXPECT_EQ(titles, (std::vector<std::string>{"Welcome to Setup", "Software License Agreement",
                                                "Choose Destination Location", "Ready to Install",
                                                "Install Process"}));
    EXPECT_TRUE(Log().reports.empty()) << Log().reports[0];
    EXPECT_TRUE(Log().boxes.empty()) << Log().boxes[0];

    // every file of the record, byte for byte, with the programs' modes
    for (const CSoftFile& f : app.Record()->files) {
        const fs::path target = fs::path(dest) / f.name.GetString();
        ASSERT_TRUE(fs::is_regular_file(target)) << target;
        EXPECT_EQ(ReadAll(target), ReadAll(fs::path(DICT_DIST_DIR) / f.name.GetString())) << target;
    }
    EXPECT_EQ(::access((dest + "/ringmoor").c_str(), X_OK), 0);
    // the program folders serve every account
    for (const fs::path& folder : {fs::path(dest), fs::path(dest) / "SndSys", fs::path(dest).parent_path()})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, static_cast<fs::perms>(0755)) << folder;

    // the registry values the installed programs and the uninstaller read
    EXPECT_EQ(RegStr(HKEY_LOCAL_MACHINE, kKey, "Path"), dest);
    const std::string ver = std::string(kKey) + "\\ProductVersion";
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, ver, "MajorVer"), 1);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, ver, "MinorVer"), 20);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, ver, "CommonReg"), 0);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, ver, "CommonSet"), 0);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, ver, "SetAccess"), 0);
    const auto history = SubKeys(HKEY_LOCAL_MACHINE, std::string(kKey) + "\\LastVersion");
    ASSERT_EQ(history.size(), 1u);
    const std::string h = std::string(kKey) + "\\LastVersion\\" + history[0];
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, h, "MajorVer"), 0);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, h, "CommonReg"), 0xFFFFFFFFll);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, h, "CommonSet"), 0xFFFFFFFFll);
    DWORD type = 0, size = 0;
    HKEY pk = nullptr;
    ASSERT_EQ(::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &pk), ERROR_SUCCESS);
    EXPECT_EQ(::RegQueryValueEx(pk, "InstDateLastVer", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    ::RegCloseKey(pk);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 16u);
    const std::string appPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ringmoor";
    EXPECT_EQ(RegStr(HKEY_LOCAL_MACHINE, appPaths, ""), dest + "/ringmoor");
    EXPECT_EQ(RegStr(HKEY_LOCAL_MACHINE, appPaths, "Path"), dest);
    const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ringmoor";
    EXPECT_EQ(RegStr(HKEY_LOCAL_MACHINE, uninstall, "DisplayName"), "Ringmoor 1.2");
    EXPECT_EQ(RegStr(HKEY_LOCAL_MACHINE, uninstall, "UninstallString"), dest + "/vantrel");
    HKEY user = nullptr;
    EXPECT_EQ(::RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &user), ERROR_SUCCESS);
    ::RegCloseKey(user);

    // the menu: one desktop entry per shortcut in the product's folder, which the shell opened
    const fs::path menu = fs::path(Programs()) / "Ringmoor";
    for (const CSoftShortcut& s : app.Record()->shortcuts)
        EXPECT_TRUE(fs::is_regular_file(menu / s.link.GetString())) << s.link.GetString();
    const std::string entry = ReadAll(menu / "Ringmoor.desktop");
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"" + dest + "/ringmoor\"\n"), std::string::npos) << entry;
    EXPECT_NE(ReadAll(menu / "ReadMe.desktop").find("Type=Link\nURL=file://"), std::string::npos);
    EXPECT_EQ(Log().opened, std::vector<std::string>{menu.string()});

    // a first install leaves the machine's settings as private as they were
    struct stat hive {};
    ASSERT_EQ(::stat(dict::RegHivePath(HKEY_LOCAL_MACHINE).c_str(), &hive), 0);
    EXPECT_EQ(hive.st_mode & 0077, 0u);

    // the pedals' rule
    EXPECT_EQ(ReadAll(PedalRulePath().GetString()), PedalRuleText().GetString());
    EXPECT_NE(ReadAll(PedalRulePath().GetString()).find("ATTRS{idVendor}==\"05f3\""), std::string::npos);

    // a client now gets the installed engine
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    RegisterMurCoreMarshalers();
    IMurCore* engine = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MurCore, nullptr, CLSCTX_LOCAL_SERVER, IID_IMurCore,
                               reinterpret_cast<void**>(&engine)),
              S_OK);
    const DWORD pid = dict::com::ServerProcessId(engine);
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec), fs::path(dest) / "corvane");
    engine->Release();
    CoUninitialize();
}

// The background window: the gradient from red at the top to black at the bottom.
// The welcome page's texts stay whole and apart in the fonts a desktop may give the program, the
// wider ones too: no feature line is cut off (the list scrolls when it is longer than its box),
// and a blank line at least lies between the list and "Click Next to continue.".
TEST_F(Setup, TheWelcomePageKeepsItsTextsWholeAndApartInOtherFonts) {
    const QFont before = QApplication::font();
    for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"}) {
        QApplication::setFont(QFont(family));
        CInPackApp app;
        bool shown = false;
        dict::ui::test::WhenModal([&] {
            ASSERT_TRUE(app.m_pWizard);
            CPropertySheet& sheet = *app.m_pWizard;
            ASSERT_TRUE(dict::ui::test::WaitFor([&] { return ActivePage(sheet) != nullptr; }, 10000));
            shown = sheet.GetActivePage()->m_nIDTemplate == IDD_PAGE_WELCOME;
            std::string shot = std::string("setup_welcome_") + family;
            std::replace(shot.begin(), shot.end(), ' ', '_');
            CheckPage(sheet, shot);
            HWND page = ActivePage(sheet);
            RECT features{}, next{}, all{};
            ::GetWindowRect(::GetDlgItem(page, IDC_WELCOME_FEATURES), &features);
            ::GetWindowRect(::GetDlgItem(page, IDC_WELCOME_NEXT), &next);
            ::GetWindowRect(page, &all);
            EXPECT_LE(next.bottom, all.bottom) << family;
            // in the picture: a blank line at least between the features' last line and the last text
            const auto pixels = dict::ui::test::PixelsOf(dict::ui::test::Screenshot(page, shot + "_page"));
            const DWORD paper = pixels.At(features.left - all.left, next.top - all.top - 1);
            const auto inked = [&](int y) {
                for (int x = features.left - all.left; x < features.right - all.left; ++x)
                    if (pixels.At(x, y) != paper)
                        return true;
                return false;
            };
            int lastLine = -1, nextText = -1;
            for (int y = features.top - all.top; y < next.top - all.top; ++y)
                if (inked(y))
                    lastLine = y;
            for (int y = next.top - all.top; y < next.bottom - all.top && nextText < 0; ++y)
                if (inked(y))
                    nextText = y;
            ASSERT_GE(lastLine, 0) << family;
            ASSERT_GE(nextText, 0) << family;
            EXPECT_GE(nextText - lastLine, next.bottom - next.top) << family << ": the texts run close";
            Log().answers.push_back(IDYES); // yes, leave setup
            sheet.PressButton(PSBTN_CANCEL);
        });
        app.InitInstance();
        EXPECT_TRUE(shown) << family;
        EXPECT_FALSE(app.Installed()) << family;
    }
    QApplication::setFont(before);
}

TEST_F(Setup, BackgroundIsAGradientFromRedToBlack) {
    CSoftInst soft;
    RegisterSetupWndClass(nullptr);
    CInPackFrame frame(soft, "Ringmoor Setup");
    frame.ShowWindow(SW_SHOWNORMAL);
    dict::ui::test::Pump(200);
    const std::string png = dict::ui::test::Screenshot(frame.m_hWnd, "setup_background");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png));
    const CBkGradient* g = frame.GetGradient();
    ASSERT_TRUE(g);
    const BITMAPINFOHEADER& hdr = g->GetInfo()->bmiHeader;
    const int stride = (hdr.biWidth + 3) & ~3;
    // rows are stored bottom-up: the last row is the top of the screen
    EXPECT_EQ(g->GetBits()[stride * (hdr.biHeight - 1)], 0);
    EXPECT_EQ(g->GetBits()[0], static_cast<BYTE>(256 * (hdr.biHeight - 1) / hdr.biHeight));
    frame.DestroyWindow();
}

// An upgrade over 1.00: the information page says what changes, the operator's greeting is kept
// in SndSys_bak, the new prompts replace the old, stale logs go, the operator's own files stay.
TEST_F(Setup, UpgradeFrom100KeepsTheRecordedPrompts) {
    const std::string old = PlantVersion100(root.Path(), "RIFF the operator's own greeting");
    CInPackApp app;
    std::vector<UINT> pages;
    RunSetup(app, [&](CPropertySheet& sheet, UINT id) {
        pages.push_back(id);
        HWND page = ActivePage(sheet);
        if (id == IDD_PAGE_FOLDER) {
            EXPECT_EQ(Text(page, IDC_FOLDER_EDIT), old);
        }
        if (id == IDD_PAGE_INFO) {
            CheckPage(sheet, "setup_information");
            const std::string text = Text(page, IDC_INFO_TEXT);
            EXPECT_EQ(
                text.rfind(
                    "You are going to install the newer version of the Ringmoor over the previous one.", 0),
                0u)
                << text;
            EXPECT_NE(
                text.find("Old versions of System Prompt Files will be copied from \"SndSys'' folder to "
                          "\"SndSys_bak\" one."),
                std::string::npos)
                << text;
        }
    });
    ASSERT_TRUE(app.Installed()) << ::testing::PrintToString(Log().reports);
    EXPECT_EQ(pages, (std::vector<UINT>{IDD_PAGE_WELCOME, IDD_PAGE_LICENSE, IDD_PAGE_FOLDER, IDD_PAGE_INFO,
                                        IDD_PAGE_READY, IDD_PAGE_PROCESS}));
    const fs::path folder(old);
    EXPECT_EQ(ReadAll(folder / "SndSys_bak/Welcome.wav"), "RIFF the operator's own greeting");
    EXPECT_EQ(ReadAll(folder / "SndSys_bak/UserId.wav"),
              ReadAll(fs::path(DICT_DIST_DIR) / "SndSys/UserId.wav"));
    EXPECT_FALSE(fs::exists(folder / "SndSys_bak/Prompt0.wav"))
        << "only the installed version's prompts are kept";
    EXPECT_EQ(ReadAll(folder / "SndSys/Welcome.wav"),
              ReadAll(fs::path(DICT_DIST_DIR) / "SndSys/Welcome.wav"));
    EXPECT_FALSE(fs::exists(folder / "server.log"));
    EXPECT_EQ(ReadAll(folder / "notes of the operator.txt"), "kept\n");
    const auto history = SubKeys(HKEY_LOCAL_MACHINE, std::string(kKey) + "\\LastVersion");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, std::string(kKey) + "\\LastVersion\\" + history[0], "MajorVer"),
              1);
    EXPECT_EQ(RegDword(HKEY_LOCAL_MACHINE, std::string(kKey) + "\\ProductVersion", "MinorVer"), 20);
    // the users' access changed from unknown to read-only: the other accounts may read the
    // machine's settings, only their owner may write them
    struct stat hive {};
    ASSERT_EQ(::stat(dict::RegHivePath(HKEY_LOCAL_MACHINE).c_str(), &hive), 0);
    EXPECT_EQ(hive.st_mode & 0777, 0644u);
}

// The usage page (this product's records do not ask for it): switching to a common application
// offers "each user" with no access chosen; "all users" then takes the record's default access.
TEST_F(Setup, UsagePageFollowsTheChoices) {
    CInPackApp app;
    app.m_osVersion.dwPlatformId = VER_PLATFORM_WIN32_NT;
    CPropertySheet sheet("");
    CPageUsage usage;
    sheet.AddPage(&usage);
    sheet.SetWizardMode();
    dict::ui::test::WhenModal([&] {
        HWND page = usage.m_hWnd;
        auto checked = [&](int id) { return ::IsDlgButtonChecked(page, id) == BST_CHECKED; };
        auto visible = [&](int id) { return ::IsWindowVisible(::GetDlgItem(page, id)) != FALSE; };
        CheckPage(sheet, "setup_usage");
        EXPECT_EQ(Text(page, IDC_USAGE_LABEL), "Choose how the Ringmoor will be used.");
        EXPECT_TRUE(checked(IDC_USAGE_SINGLE));
        EXPECT_TRUE(visible(IDC_USAGE_ONEUSER));
        EXPECT_FALSE(visible(IDC_USAGE_EACHUSER));
        EXPECT_FALSE(visible(IDC_USAGE_READONLY));

        dict::ui::test::Click(::GetDlgItem(page, IDC_USAGE_COMMON));
        dict::ui::test::Pump(100);
        CheckPage(sheet, "setup_usage_common");
        EXPECT_TRUE(checked(IDC_USAGE_EACHUSER));
        EXPECT_FALSE(visible(IDC_USAGE_ONEUSER));
        EXPECT_TRUE(visible(IDC_USAGE_READONLY));
        EXPECT_FALSE(checked(IDC_USAGE_READONLY) || checked(IDC_USAGE_FULL));
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_USAGE_READONLY)));

        dict::ui::test::Click(::GetDlgItem(page, IDC_USAGE_ALLUSERS));
        dict::ui::test::WaitFor([&] {
            return checked(IDC_USAGE_READONLY) && ::IsWindowEnabled(::GetDlgItem(page, IDC_USAGE_FULL));
        });
        EXPECT_TRUE(checked(IDC_USAGE_READONLY));
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page, IDC_USAGE_FULL)));
        dict::ui::test::Click(::GetDlgItem(page, IDC_USAGE_FULL));
        dict::ui::test::WaitFor([&] { return checked(IDC_USAGE_FULL); });
        EXPECT_EQ(usage.OnWizardNext(), 0);
        sheet.EndDialog(IDCANCEL);
    });
    sheet.DoModal();
    EXPECT_EQ(app.m_nCommonReg, 1);
    EXPECT_EQ(app.m_nCommonSet, 1);
    EXPECT_EQ(app.m_nSetAccess, 1);
}

// Running the same version again: the reinstall question, the page that says where the prompts
// go, a destination typed wrong is refused on its page; the first install's date stays and a
// second history key is added.
TEST_F(Setup, ReinstallAsksFirstAndKeepsTheFirstInstallDate) {
    std::string first;
    {
        CInPackApp app;
        RunSetup(app, nullptr);
        ASSERT_TRUE(app.Installed()) << ::testing::PrintToString(Log().reports);
        app.ExitInstance();
        // the end of setup's window asked the process to quit; a second run is a new process
        dict::ui::test::DropQuit();
    }
    auto installDate = [] {
        HKEY h = nullptr;
        BYTE bytes[16] = {};
        DWORD type = 0, size = sizeof bytes;
        if (::RegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &h) == ERROR_SUCCESS) {
            ::RegQueryValueEx(h, "InstDateLastVer", nullptr, &type, bytes, &size);
            ::RegCloseKey(h);
        }
        return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
    };
    const std::string date = installDate();
    Log() = Seen{};
    CInPackApp app;
    std::vector<UINT> pages;
    RunSetup(app, [&](CPropertySheet& sheet, UINT id) {
        pages.push_back(id);
        HWND page = ActivePage(sheet);
        if (id == IDD_PAGE_INFO) {
            EXPECT_EQ(Text(page, IDC_INFO_TEXT).rfind("You are going to reinstall the Ringmoor.", 0), 0u);
            EXPECT_NE(Text(page, IDC_INFO_TEXT).find("you can restore they from \"SndSys_bak\" folder."),
                      std::string::npos);
        }
        if (id == IDD_PAGE_FOLDER) {
            const std::string good = Text(page, IDC_FOLDER_EDIT);
            for (const char* bad : {"relative/folder", "/", "//server/share"}) {
                ::SetDlgItemText(page, IDC_FOLDER_EDIT, bad);
                const size_t reported = Log().reports.size();
                sheet.PressButton(PSBTN_NEXT);
                dict::ui::test::WaitFor([&] { return Log().reports.size() > reported; });
                EXPECT_EQ(sheet.GetActivePage()->m_nIDTemplate, static_cast<UINT>(IDD_PAGE_FOLDER)) << bad;
                ASSERT_FALSE(Log().reports.empty()) << bad;
                EXPECT_EQ(Log().reports.back(), "Invalid folder name.");
                EXPECT_NE(Log().reportDetails.back().find("Point: CPageFolder::OnWizardNext_1\r\n"),
                          std::string::npos);
            }
            Log().reports.clear();
            ::SetDlgItemText(page, IDC_FOLDER_EDIT, good.c_str());
        }
    });
    ASSERT_TRUE(app.Installed()) << ::testing::PrintToString(Log().reports);
    EXPECT_EQ(Log().boxes,
              std::vector<std::string>{"This version is already installed. Do you want to reinstall it?"});
    EXPECT_EQ(pages, (std::vector<UINT>{IDD_PAGE_WELCOME, IDD_PAGE_LICENSE, IDD_PAGE_FOLDER, IDD_PAGE_INFO,
                                        IDD_PAGE_READY, IDD_PAGE_PROCESS}));
    EXPECT_EQ(installDate(), date);
    EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE, std::string(kKey) + "\\LastVersion").size(), 2u);
    // the recorded prompts of the installation before are kept beside the new ones
    EXPECT_TRUE(fs::is_regular_file(fs::path(app.m_strDestPath.GetString()) / "SndSys_bak/Prompt0.wav"));
}

// An installed version whose recorded folder another account could have chosen (writable by
// others): setup says so, proposes the default folder, and neither removes nor writes anything
// there, not even through a link planted where the prompts' copies go.
TEST_F(Setup, PlantedInstallFolderIsLeftAlone) {
    const std::string old = PlantVersion100(root.Path(), "RIFF greeting");
    const fs::path victim = fs::path(root.Path()) / "victim.txt";
    WriteFile(victim, "precious");
    fs::create_directories(fs::path(old) / "SndSys_bak");
    fs::create_symlink(victim, fs::path(old) / "SndSys_bak/Welcome.wav");
    ::chmod(old.c_str(), 0777);
    CInPackApp app;
    std::string dest;
    RunSetup(app, [&](CPropertySheet& sheet, UINT id) {
        if (id == IDD_PAGE_FOLDER)
            dest = Text(ActivePage(sheet), IDC_FOLDER_EDIT);
    });
    ASSERT_TRUE(app.Installed()) << ::testing::PrintToString(Log().reports);
    ASSERT_FALSE(Log().boxes.empty());
    EXPECT_NE(Log().boxes[0].find("cannot be trusted (other accounts may write to"), std::string::npos)
        << Log().boxes[0];
    EXPECT_EQ(dest, (DefaultProgramsFolder() + "/Quorvan/Ringmoor").GetString());
    EXPECT_EQ(ReadAll(victim), "precious");
    EXPECT_EQ(ReadAll(fs::path(old) / "server.log"), "old log\n");
    EXPECT_TRUE(fs::exists(fs::path(old) / "ringmoor"));
}

// The start's refusals, each before any page: the message, and nothing written.
TEST_F(Setup, StartRefusesWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void(dict::test::TestRoot&)> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"a newer version",
         [](dict::test::TestRoot&) {
             SetDword(std::string(kKey) + "\\ProductVersion", "MajorVer", 2);
             SetDword(std::string(kKey) + "\\ProductVersion", "MinorVer", 0);
         },
         "A newer version is installed. You must remove it first."},
        {"a distribution without one of its files",
         [](dict::test::TestRoot& r) {
             const std::string dist = MakeDistribution(r.Path(), {});
             fs::remove(fs::path(dist) / "SndSys/Welcome.wav");
             CInPackApp::SetProgramPath((dist + "/setup").c_str());
         },
         "Invalid distribution."},
        {"another wizard running",
         [](dict::test::TestRoot&) {
             RegisterSetupWndClass(nullptr);
             ::CreateWindowEx(0, kSetupWndClass, "other", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
         },
         "Setup is in use."},
    };
    for (const Case& c : cases) {
        dict::test::TestRoot inner;
        Hooks hooks;
        CInPackApp::SetProgramPath((std::string(DICT_DIST_DIR) + "/setup").c_str());
        c.arrange(inner);
        CInPackApp app;
        bool wizard = false;
        // no wizard should come: a wizard that came anyway is ended after a moment
        dict::ui::test::After(50, [&] {
            if (app.m_pWizard && ::IsWindow(app.m_pWizard->m_hWnd)) {
                wizard = true;
                app.m_pWizard->EndDialog(IDCANCEL);
            }
        });
        EXPECT_FALSE(app.InitInstance());
        // the answer above runs now when no wizard came, not in the next test's wizard
        dict::ui::test::Pump(150);
        app.ExitInstance();
        // the program would end here: the quit its frame posted is not the next test's
        dict::ui::test::DropQuit();
        // the stand-in for the other running wizard goes with its case
        if (HWND other = ::FindWindow(kSetupWndClass, "other"))
            ::DestroyWindow(other);
        dict::ui::test::WaitFor([&] { return ::FindWindow(kSetupWndClass, nullptr) == nullptr; });
        EXPECT_EQ(::FindWindow(kSetupWndClass, nullptr), nullptr) << c.what << ": no setup window outlives the refusal";
        EXPECT_FALSE(wizard) << c.what;
        EXPECT_EQ(Log().boxes, std::vector<std::string>{c.message}) << c.what;
        EXPECT_EQ(RegStr(HKEY_LOCAL_MACHINE, kKey, "Path"),
                  c.what == cases[0].what ? "<no value>" : "<no key>");
    }
}

// An engine that cannot register itself fails the install, with its exit code; the wizard does
// not say the installation was completed.
TEST_F(Setup, FailingRegistrationIsReported) {
    const std::string dist =
        MakeDistribution(root.Path(), {{"corvane", "#!/bin/sh\nexit 3\n", fs::perms::owner_all}});
    CInPackApp::SetProgramPath((dist + "/setup").c_str());
    auto everything = [&] {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root.Path())) {
            const std::string rel = e.path().lexically_relative(root.Path()).string();
            if (rel != "data" && rel.rfind("data/registry", 0) != 0 && rel.rfind("run", 0) != 0 &&
                rel.rfind("tmp", 0) != 0 && rel.rfind("xdg-runtime", 0) != 0)
                out.insert(rel);
        }
        return out;
    };
    const std::set<std::string> before = everything();
    CInPackApp app;
    RunSetup(app, nullptr);
    EXPECT_FALSE(app.Installed());
    // what the install had copied is gone again: nothing stays without an uninstaller's record
    EXPECT_FALSE(app.m_strDestPath.IsEmpty());
    EXPECT_FALSE(fs::exists(app.m_strDestPath.GetString()));
    EXPECT_EQ(everything(), before);
    ASSERT_EQ(Log().reports.size(), 1u) << (Log().boxes.empty() ? std::string("no message box") : Log().boxes[0]);
    EXPECT_EQ(Log().reports[0], "The engine could not register itself (exit code 3).");
    EXPECT_NE(
        Log().reportDetails[0].find("Point: CPageProcess::StepCopyFiles_3:CPageProcess::RegServer_2\r\n"),
        std::string::npos)
        << Log().reportDetails[0];
    EXPECT_NE(Log().reportDetails[0].find("Product: Ringmoor 1.2 Setup\r\n"), std::string::npos);
    // the registry step never ran, and the product's key setup opened at its start is gone again
    EXPECT_EQ(RegStr(HKEY_LOCAL_MACHINE, kKey, "Path"), "<no key>");
}

// The destination's text and the browser's choice.
TEST(SetupFolder, AcceptsAbsoluteFoldersBelowTheRootAndAppendsTheProductWords) {
    for (const auto& [text, ok] : std::vector<std::pair<const char*, bool>>{{"/", false},
                                                                            {"", false},
                                                                            {"opt/x", false},
                                                                            {"//server/share", false},
                                                                            {"///", false},
                                                                            {"/A", true},
                                                                            {"/opt/Quorvan/Ringmoor/", true}})
        EXPECT_EQ(CPageFolder::IsValidFolderText(text), ok) << text;
    for (const auto& [chosen, result] :
         std::vector<std::pair<const char*, const char*>>{{"/", "/Quorvan/Ringmoor"},
                                                          {"/srv", "/srv/Quorvan/Ringmoor"},
                                                          {"/srv/quorvan", "/srv/quorvan/Ringmoor"},
                                                          {"/srv/RINGMOOR-test", "/srv/RINGMOOR-test"}})
        EXPECT_EQ(CPageFolder::BrowsedFolder(chosen, "Quorvan", "Ringmoor"), result) << chosen;
}

// The folder page's rule is the uninstaller's: a typed folder is normalised, or refused with the
// reason when the uninstaller could not trust it.
TEST(SetupFolder, NormalisesTheTypedFolderOrSaysWhyNot) {
    dict::test::TestRoot root;
    const std::string r = root.Path();
    fs::create_directories(r + "/open");
    ::chmod((r + "/open").c_str(), 0777);
    fs::create_directories(r + "/group");
    ::chmod((r + "/group").c_str(), 0775);
    fs::create_directories(r + "/sticky");
    ::chmod((r + "/sticky").c_str(), 01777);
    fs::create_directories(r + "/mine/Ringmoor");
    ::chmod((r + "/mine/Ringmoor").c_str(), 0757);
    WriteFile(r + "/file", "x");
    const struct {
        std::string typed;
        std::string folder; // empty: refused
        std::string reason;
    } cases[] = {
        {r + "//a/./b/", r + "/a/b", ""},
        {r + "/./Quorvan/Ringmoor/.", r + "/Quorvan/Ringmoor", ""},
        {r + "/sticky/Quorvan/Ringmoor", r + "/sticky/Quorvan/Ringmoor", ""},
        {r + "/a/../b", "", "holds a \".\" or \"..\" level"},
        {r + "/a/..", "", "holds a \".\" or \"..\" level"},
        {r + "/My \"own\" programs/Ringmoor", "", "holds a double quote"},
        {r + "/open/Quorvan/Ringmoor", "", "other accounts may write to \"" + r + "/open\""},
        {r + "/group/Ringmoor", "", "other accounts may write to \"" + r + "/group\""},
        {r + "/mine/Ringmoor", "", "other accounts may write to \"" + r + "/mine/Ringmoor\""},
        {r + "/file/Ringmoor", "", "\"" + r + "/file\" is not a folder"},
        {"opt/Ringmoor", "", "is not an absolute path"},
        {"/.//./", "", "the install folder is the root folder"},
    };
    for (const auto& c : cases) {
        CString folder, why;
        EXPECT_EQ(NormalInstallFolder(c.typed.c_str(), folder, why) != FALSE, !c.folder.empty()) << c.typed;
        if (!c.folder.empty())
            EXPECT_EQ(std::string(folder.GetString()), c.folder);
        else
            EXPECT_NE(std::string(why.GetString()).find(c.reason), std::string::npos)
                << c.typed << ": " << why;
    }
}
