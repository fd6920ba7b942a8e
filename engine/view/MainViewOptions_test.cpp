// The main view's Options command: it opens the Options sheet over the view, and what the
// user applies there reaches the program's option store.

#include "ViewFixture.h"

#include "DialogTesting.h"

#include "Opt.h"
#include "OptPage.h"
#include "TreeView.h"
#include "optionsres.h"

#include <gtest/gtest.h>

using namespace viewtest;

TEST(MainViewOptions, TheOptionsCommandOpensTheSheetAndItsChangesReachTheStore) {
    Fixture f(Samples(100));
    ASSERT_NE(f.Make(), nullptr);
    f.opts.SetProfilesEnabled(FALSE);
    bool shown = false;
    // the sheet once it is up (a loaded machine may take longer than the first look)
    dlgtest::WhenShown(IDC_OPT_TREE, [&](HWND active) {
        auto* sheet = dynamic_cast<COpt*>(CWnd::FromHandlePermanent(active));
        ASSERT_NE(sheet, nullptr);
        shown = true;
        EXPECT_EQ(sheet->GetOwner()->GetOwnerWnd(), f.view->m_hWnd);
        auto* tree = static_cast<CTreeCtrl*>(sheet->GetDlgItem(IDC_OPT_TREE));
        for (HTREEITEM i = tree->GetRootItem(); i; i = tree->GetNextSiblingItem(i))
            if (tree->GetItemText(i) == "Minimize")
                tree->SelectItem(i);
        COptPage* page = sheet->GetPage(sheet->GetCurrentIndex());
        ASSERT_NE(page, nullptr);
        page->GetDlgItem(IDC_MIN_TRAY)->SendMessage(BM_CLICK);
        dict::ui::test::Click(sheet->GetDlgItem(IDOK)->m_hWnd);
    });
    f.view->DoCommand(viewcmd::Options);
    EXPECT_TRUE(shown);
    EXPECT_EQ(f.opts.GetInt("MinMode"), 1);
}
