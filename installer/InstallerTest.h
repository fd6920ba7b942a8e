#pragma once
// For the wizards' tests: answers to message boxes and error reports, what the shell was asked
// to open, a distribution of the test's own, and the setup wizard driven page by page.

#include "InPackApp.h"
#include "ShellApi.h"
#include "UiTest.h"
#include "WindowHooks.h"
#include "WizardReport.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace installer_test {
namespace fs = std::filesystem;

struct Seen {
    std::vector<std::string> boxes;         // message box texts, in order
    std::deque<int> answers;                // answers to give, in order (then the defaults)
    std::vector<std::string> reports;       // error report messages
    std::vector<std::string> reportDetails; // and their details
    std::vector<std::string> opened;        // what the shell was asked to open
};
inline Seen& Log() {
    static Seen seen;
    return seen;
}

inline int AnswerBox(HWND, const char* text, const char*, UINT type) {
    Log().boxes.emplace_back(text ? text : "");
    if (!Log().answers.empty()) {
        int a = Log().answers.front();
        Log().answers.pop_front();
        return a;
    }
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

// Installs the hooks for the test's life.
class Hooks {
public:
    Hooks() {
        Log() = Seen{};
        dict::ui::SetMessageBoxHook(&AnswerBox);
        dict::installer::SetReportHook(
            [](const CString&, const CString& message, const CString& details, DWORD) {
                Log().reports.emplace_back(message.GetString());
                Log().reportDetails.emplace_back(details.GetString());
            });
        dict::ui::SetShellLauncher(
            [](const std::string& program, const std::vector<std::string>& args, const std::string&) {
                Log().opened.push_back(args.empty() ? program : args.back());
                return true;
            });
    }
    ~Hooks() {
        dict::ui::SetMessageBoxHook(nullptr);
        dict::installer::SetReportHook(nullptr);
        dict::ui::SetShellLauncher(nullptr);
    }
};

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A distribution in the test's root: links to the build's distribution, with the files named
// in `own` written by the test instead (relative name -> content, mode).
inline std::string MakeDistribution(const std::string& root,
                                    const std::vector<std::tuple<std::string, std::string, fs::perms>>& own) {
    const fs::path dist = fs::path(root) / "dist";
    fs::create_directories(dist);
    for (const auto& e : fs::recursive_directory_iterator(DICT_DIST_DIR)) {
        const fs::path rel = fs::relative(e.path(), DICT_DIST_DIR);
        if (e.is_directory())
            fs::create_directories(dist / rel);
        else
            fs::create_symlink(e.path(), dist / rel);
    }
    for (const auto& [name, text, mode] : own) {
        fs::remove(dist / name);
        WriteFile(dist / name, text);
        fs::permissions(dist / name, mode);
    }
    return dist.string();
}

// One shown page: its screenshot in the build folder, a sound layout, a picture that is not
// blank, and its title.
inline void CheckPage(CPropertySheet& sheet, const std::string& shot) {
    dict::ui::test::Pump(150);
    const std::string png = dict::ui::test::Screenshot(sheet.m_hWnd, shot);
    EXPECT_FALSE(png.empty());
    EXPECT_FALSE(dict::ui::test::IsBlankImage(png)) << shot;
    EXPECT_TRUE(dict::ui::test::LayoutProblems(sheet.m_hWnd).empty())
        << shot << ": " << ::testing::PrintToString(dict::ui::test::LayoutProblems(sheet.m_hWnd));
    EXPECT_TRUE(dict::ui::test::CutTexts(sheet.m_hWnd).empty())
        << shot << ": " << ::testing::PrintToString(dict::ui::test::CutTexts(sheet.m_hWnd));
    EXPECT_TRUE(dict::ui::test::CutWrappedTexts(sheet.m_hWnd).empty())
        << shot << ": " << ::testing::PrintToString(dict::ui::test::CutWrappedTexts(sheet.m_hWnd));
    EXPECT_TRUE(dict::ui::test::ColumnsOutOfView(sheet.m_hWnd).empty())
        << shot << ": " << ::testing::PrintToString(dict::ui::test::ColumnsOutOfView(sheet.m_hWnd));
}

inline std::string Text(HWND page, int id) {
    char buffer[4096] = {};
    ::GetDlgItemText(page, id, buffer, sizeof buffer);
    return buffer;
}

inline HWND ActivePage(CPropertySheet& sheet) {
    CPropertyPage* p = sheet.GetActivePage();
    return p ? p->m_hWnd : nullptr;
}

// Runs the setup wizard: onPage is called for every page shown, with its template id, before
// Next is pressed; on the install page the wizard waits for the end of the install (or of the
// wizard) and then presses Finish.
inline void RunSetup(CInPackApp& app, const std::function<void(CPropertySheet&, UINT)>& onPage) {
    dict::ui::test::WhenModal([&app, onPage] {
        CPropertySheet* sheet = app.m_pWizard;
        ASSERT_TRUE(sheet);
        for (int guard = 0; guard < 12; ++guard) {
            dict::ui::test::Pump(100);
            CPropertyPage* page = sheet->GetActivePage();
            if (!page || !::IsWindow(sheet->m_hWnd))
                return;
            const UINT id = page->m_nIDTemplate;
            if (sheet->GetActiveIndex() == sheet->GetPageCount() - 1) {
                dict::ui::test::Pump(120000,
                                     [&] { return app.Installed() || !::IsWindowVisible(sheet->m_hWnd); });
                if (::IsWindowVisible(sheet->m_hWnd)) {
                    if (onPage)
                        onPage(*sheet, id);
                    sheet->PressButton(PSBTN_CANCEL);
                }
                return;
            }
            if (onPage)
                onPage(*sheet, id);
            sheet->PressButton(PSBTN_NEXT);
        }
    });
    app.InitInstance();
}
} // namespace installer_test
