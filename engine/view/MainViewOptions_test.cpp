// The main view's Options command: it opens the Options sheet over the view, and what the
// user applies there reaches the program's option store; the foot pedal set up there drives
// the view.

#include "ViewFixture.h"

#include "DialogTesting.h"
#include "FCWizSheet.h"
#include "FootCtrl.h"
#include "JoyVirtual.h"

#include "Opt.h"
#include "OptPage.h"
#include "PropSheet.h"
#include "TreeView.h"
#include "dialogsres.h"
#include "optionsres.h"
#include "wizardsres.h"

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

// A person sets up a foot pedal through the main view: the Options' Foot Control page finds the
// pedal, the first enabling runs the Foot Control Wizard, the pedal functions can be set, and
// after OK the view plays from the pedal: as the wizard learned it, or, when the wizard was
// cancelled, by the stick's own map.
TEST(MainViewOptions, TheFootControlPageSetsUpThePedalTheViewThenObeys) {
    for (const bool learn : {true, false}) {
        SCOPED_TRACE(learn ? "learned" : "wizard cancelled");
        Fixture f(Samples(100), 2);
        dict::mm::JoyVirtual joy(0, "Desk Pedal");
        f.opts.SetProfilesEnabled(FALSE);
        // joysticks only: the machine's own switches are never probed
        f.opts.SetInt("FCMaskSupp", static_cast<int>(FC_KIND_OLYMPUS | FC_KIND_INFINITY), FALSE);
        f.opts.SetInt("FCTimeScan", 10, FALSE);
        CMainView* v = f.Make();
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(f.Open(Samples(30 * 8000)));
        ASSERT_EQ(v->GetFootHandle(), 0);
        UINT loaded = 0;
        CString device;
        int wizards = 0, pedalDialogs = 0;
        dlgtest::WhenShown(IDC_OPT_TREE, [&](HWND active) {
            auto* sheet = dynamic_cast<COpt*>(CWnd::FromHandlePermanent(active));
            ASSERT_NE(sheet, nullptr);
            // the last entry of the tree, as the End key takes the user there
            dict::ui::test::PressKey(active, VK_END);
            ASSERT_TRUE(f.Until([&] { return sheet->GetCurrentIndex() == sheet->GetPageCount() - 1; }, 5000));
            loaded = sheet->GetLoadedTemplate(sheet->GetCurrentIndex());
            COptPage* page = sheet->GetPage(sheet->GetCurrentIndex());
            ASSERT_NE(page, nullptr);
            if (loaded != IDD_OPT_FCTRL) {
                sheet->EndDialog(IDCANCEL);
                return;
            }
            dlgtest::CheckShown(active, "mainview_options_foot_control");
            page->GetDlgItemText(IDC_FC_DEVICE, device);
            // the first enabling starts the wizard: the user presses and releases the pedals one
            // by one, the left one on button 3, the middle one on button 1, the right one on button 2
            dict::ui::test::WhenModal([&] {
                auto* wiz = dynamic_cast<CFCWizSheet*>(CWnd::FromHandlePermanent(::GetActiveWindow()));
                if (!wiz)
                    return;
                ++wizards;
                if (!learn) {
                    wiz->PressButton(PSBTN_CANCEL);
                    return;
                }
                wiz->PressButton(PSBTN_NEXT);
                wiz->PressButton(PSBTN_NEXT);
                dict::ui::test::Pump(50);
                auto* act = dynamic_cast<CFCWizActPage*>(wiz->GetActivePage());
                if (!act) {
                    ADD_FAILURE() << "not on the capture page";
                    wiz->PressButton(PSBTN_CANCEL);
                    return;
                }
                dlgtest::WhenShown(IDC_FW_RESTEXT, [](HWND dlg) { ::SendMessage(dlg, WM_COMMAND, IDOK, 0); });
                dict::ui::test::Click(::GetDlgItem(act->m_hWnd, IDC_FW_START));
                for (UINT buttons : {4u, 0u, 1u, 0u, 2u, 0u}) {
                    const std::string before = act->GetPromptText().GetString();
                    joy.SetButtons(buttons);
                    dict::ui::test::WaitFor([&] { return before != act->GetPromptText().GetString(); });
                }
                dict::ui::test::WaitFor([&] { return !act->IsCapturing(); });
                wiz->PressButton(PSBTN_NEXT);
                dict::ui::test::Pump(50);
                wiz->PressButton(PSBTN_FINISH);
                if (::IsWindowVisible(wiz->m_hWnd))
                    wiz->PressButton(PSBTN_CANCEL); // a failed step leaves no wizard open
            });
            dict::ui::test::Click(page->GetDlgItem(IDC_FC_ENABLE)->m_hWnd);
            dict::ui::test::Pump(20);
            dlgtest::WhenShown(IDC_PF_LEFT0, [&](HWND dlg) {
                ++pedalDialogs;
                dict::ui::test::Click(::GetDlgItem(dlg, IDOK));
            });
            dict::ui::test::Click(page->GetDlgItem(IDC_FC_FUNCS)->m_hWnd);
            dict::ui::test::Pump(20);
            dict::ui::test::Click(sheet->GetDlgItem(IDOK)->m_hWnd);
        });
        f.view->DoCommand(viewcmd::Options);
        EXPECT_EQ(loaded, static_cast<UINT>(IDD_OPT_FCTRL)) << "the page found the pedal";
        EXPECT_EQ(device, "Desk Pedal");
        EXPECT_EQ(wizards, 1);
        EXPECT_EQ(pedalDialogs, 1);
        EXPECT_TRUE(f.opts.GetBool("FCEnable"));
        EXPECT_EQ(f.opts.GetStr("FCDevName"), "Desk Pedal");
        ASSERT_GT(v->GetFootHandle(), 0) << "the view took the pedal";
        int learned[5] = {};
        f.opts.GetArr("FCPedalEvent", learned, 5);
        EXPECT_EQ(std::vector<int>(learned + 1, learned + 4),
                  learn ? (std::vector<int>{0x40000, 0x10000, 0x20000}) : (std::vector<int>{0, 0, 0}));
        // the middle pedal plays while it is held: as learned button 1 alone (by the stick's own
        // map the left pedal's step back), else both buttons of the stick
        joy.SetButtons(learn ? 1 : 3);
        EXPECT_TRUE(f.Until([&] { return v->IsPlayingNow() != FALSE; }, 5000)) << "the pedal plays";
        joy.SetButtons(0);
        EXPECT_TRUE(f.Until([&] { return !v->IsPlayingNow(); }, 5000)) << "and its release stops";
    }
}
