#include "AboutDlg.h"
#include "AlertDlg.h"
#include "App.h"

#include "ShellApi.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WinApp.h"
#include "appres.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

CString ItemText(HWND dlg, int id) {
    char buf[512] = {};
    ::GetWindowText(::GetDlgItem(dlg, id), buf, sizeof buf);
    return buf;
}

TEST(SmallWindows, AlertPopupShowsItsTextAndButtonKind) {
    dict::test::TestRoot root;
    CWinApp app("AlertTest");
    struct Case {
        int kind;
        const char* caption;
    } cases[] = {{1, "OK"}, {2, "Cancel"}, {0, ""}};
    for (const Case& c : cases) {
        // Made with new because the pop-up deletes itself in PostNcDestroy. SetText comes before
        // CreateAlert, as OnInitDialog copies the text and the button kind into the controls.
        auto* dlg = new CAlertDlg;
        dlg->SetText("A new or updated recording was received at now from Ann.", c.kind);
        // a looping sound whose file name is empty: no sound is attached, the button only closes
        dlg->SetSound(reinterpret_cast<CListPlayFile*>(0x1), "");
        // The made-up player pointer is never used as an object: SetSound drops it because the
        // file name is empty.
        EXPECT_FALSE(dlg->HasSound());
        ASSERT_TRUE(dlg->CreateAlert());
        HWND h = dlg->GetSafeHwnd();
        EXPECT_TRUE(::IsWindowVisible(h));
        EXPECT_EQ(ItemText(h, IDOK), c.caption) << c.kind;
        EXPECT_EQ(ItemText(h, IDC_ALERT_TEXT), "A new or updated recording was received at now from Ann.");
        char title[64] = {};
        ::GetWindowText(h, title, sizeof title);
        EXPECT_STREQ(title, "Ringmoor");
        if (c.kind == 1)
            dict::ui::test::Screenshot(h, "ringmoor_alert");
        // the button ends the pop-up, which frees itself
        ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        // From here dlg may already be freed, so the checks use the window handle alone.
        dict::ui::test::WaitFor([&] { return !::IsWindow(h); });
        EXPECT_FALSE(::IsWindow(h));
    }
}

TEST(SmallWindows, AboutShowsTheProductAndOpensTheWebAddress) {
    dict::test::TestRoot root;
    CWinApp app("AboutTest");
    std::vector<std::string> opened;
    dict::ui::SetShellLauncher(
        [&](const std::string& program, const std::vector<std::string>& args, const std::string&) {
            // Program and arguments go into one flat list, so the test need not know which of them
            // carries the address.
            opened.push_back(program);
            for (const std::string& a : args)
                opened.push_back(a);
            return true;
        });
    CAboutDlg about;
    std::string caption, title, products, link;
    // Has to be set up before DoModal, which does not return until the dialog is closed.
    dict::ui::test::WhenModal([&] {
        HWND h = about.GetSafeHwnd();
        char buf[256] = {};
        ::GetWindowText(h, buf, sizeof buf);
        caption = buf;
        title = ItemText(h, IDC_ABOUT_TITLE).GetString();
        products = ItemText(h, IDC_ABOUT_PRODUCTS).GetString();
        link = ItemText(h, IDC_ABOUT_LINK).GetString();
        dict::ui::test::Screenshot(h, "ringmoor_about");
        ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_ABOUT_LINK, STN_CLICKED),
                      reinterpret_cast<LPARAM>(::GetDlgItem(h, IDC_ABOUT_LINK)));
        // The click just posts the link message. Pressing OK at once would end the dialog before
        // that message is handled, so the press is put off to a second callback.
        dict::ui::test::WhenModal([h] { ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
    });
    EXPECT_EQ(about.DoModal(), IDOK);
    // The launcher refers to the local list, so it is taken out before that list goes.
    dict::ui::SetShellLauncher(nullptr);
    EXPECT_EQ(caption, "About Ringmoor");
    EXPECT_EQ(title, "Ringmoor 1.2 (build 4)");
    EXPECT_EQ(products, "To get other great products from Quorvan");
    EXPECT_EQ(link, GetProductDescriptor().m_webSite.GetString());
    bool sawAddress = false;
    // A substring is enough, since the address may stand inside a longer argument.
    for (const std::string& s : opened)
        sawAddress = sawAddress || s.find(link) != std::string::npos;
    EXPECT_TRUE(sawAddress) << (opened.empty() ? "nothing opened" : opened[0]);
}

} // namespace
