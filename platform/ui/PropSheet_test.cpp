/*
 * Runs property sheets and wizards through their real modal loop and checks which page is active,
 * which buttons are usable and in what order the pages are called. Each test builds a sheet and
 * its pages on the stack, gives Drive a function to run inside the loop, and then calls DoModal,
 * which blocks until the dialog is ended. The pages write the calls they get into one shared log,
 * which a test clears first and can compare whole afterwards. Button states must be read while the
 * window lives, so they are saved in flags and checked after DoModal.
 */
#include "PropSheet.h"

#include "UiCore.h"
#include "UiTest.h"
#include "sheetres.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
// Shared by the pages of a test so that the order between pages shows; it outlives a test, so each
// one clears it before making its pages.
std::vector<std::string> g_log;

// A page that writes each call of its life into the log and answers as it is told.
class LogPage : public CPropertyPage {
public:
    LogPage(UINT id, const char* name) : CPropertyPage(id), m_name(name) {}
    // FALSE makes OnSetActive refuse after it has logged the call, without reaching the base
    // class.
    BOOL setActive = TRUE;
    BOOL killActive = TRUE;
    // Returned unchanged from OnWizardNext; a test may alter it between two presses to make the
    // same page stay, jump or move on.
    LRESULT next = 0;
    BOOL queryCancel = TRUE;
    DWORD buttons = PSWIZB_BACK | PSWIZB_NEXT;

    BOOL OnInitDialog() override {
        g_log.push_back(m_name + " init");
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override {
        g_log.push_back(m_name + " setactive");
        // Posted, so the new states arrive with a later turn of the message loop; a test that
        // depends on them pumps first. An ordinary sheet gets no message.
        if (CPropertySheet* s = GetSheet(); s && s->IsWizard())
            ::PostMessage(s->m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(buttons));
        return setActive && CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        g_log.push_back(m_name + " killactive");
        return killActive;
    }
    LRESULT OnWizardNext() override {
        g_log.push_back(m_name + " next");
        return next;
    }
    LRESULT OnWizardBack() override {
        g_log.push_back(m_name + " back");
        return 0;
    }
    BOOL OnWizardFinish() override {
        g_log.push_back(m_name + " finish");
        return TRUE;
    }
    BOOL OnQueryCancel() override {
        g_log.push_back(m_name + " querycancel");
        return queryCancel;
    }
    void OnOK() override { g_log.push_back(m_name + " ok"); }
    void OnCancel() override { g_log.push_back(m_name + " cancel"); }

private:
    std::string m_name;
};

// Needs the sheet's window, so it is called from inside the driven function.
HWND Button(CPropertySheet& s, int id) { return ::GetDlgItem(s.m_hWnd, id); }

// Runs fn inside the sheet's modal loop; a sheet fn leaves open is ended with -2.
void Drive(CPropertySheet& sheet, std::function<void()> fn) {
    // Set up before DoModal runs: the sheet is captured by reference and must outlive the loop,
    // while fn is copied.
    dict::ui::test::WhenModal([&sheet, fn] {
        fn();
        // If fn already ended the dialog, its own result must stand. Otherwise -2, which no test
        // expects, makes DoModal return and the test fail instead of hanging.
        if (auto w = dict::ui::Find(sheet.m_hWnd); w && !w->dialogEnded)
            sheet.EndDialog(-2);
    });
}
} // namespace

TEST(PropertySheet, PagesAreMadeWhenFirstShownAndOkAppliesEveryMadePage) {
    dict::test::TestRoot root;
    g_log.clear();
    LogPage one(IDD_PAGE_ONE, "one"), two(IDD_PAGE_TWO, "two"), three(IDD_PAGE_THREE, "three");
    CPropertySheet sheet("Options");
    sheet.AddPage(&one);
    sheet.AddPage(&two);
    sheet.AddPage(&three);
    EXPECT_EQ(sheet.GetPageCount(), 3);
    bool applyWasOff = false, applyCameOn = false;
    Drive(sheet, [&] {
        applyWasOff = !::IsWindowEnabled(Button(sheet, ID_APPLY_NOW));
        EXPECT_TRUE(sheet.SetActivePage(1));
        EXPECT_EQ(sheet.GetActivePage(), &two);
        two.SetModified();
        applyCameOn = ::IsWindowEnabled(Button(sheet, ID_APPLY_NOW)) != FALSE;
        // a page whose data are not valid keeps the focus
        two.killActive = FALSE;
        // The refused move adds just "two killactive" to the log: page one is not activated and
        // the index stays 1.
        EXPECT_FALSE(sheet.SetActivePage(0));
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        two.killActive = TRUE;
        dict::ui::test::Screenshot(sheet.m_hWnd, "property_sheet");
        sheet.PressButton(PSBTN_OK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(applyWasOff);
    EXPECT_TRUE(applyCameOn);
    // page three was never shown: never made, never applied
    EXPECT_EQ(g_log, (std::vector<std::string>{"one init", "one setactive", "one killactive", "two init",
                                               "two setactive", "two killactive", "two killactive", "one ok",
                                               "two ok"}));
}

TEST(PropertySheet, CancelAsksTheActivePageFirst) {
    dict::test::TestRoot root;
    g_log.clear();
    LogPage one(IDD_PAGE_ONE, "one");
    CPropertySheet sheet("Options");
    sheet.AddPage(&one);
    one.queryCancel = FALSE;
    Drive(sheet, [&] {
        sheet.PressButton(PSBTN_CANCEL);  // refused: stays open
        EXPECT_TRUE(::IsWindowVisible(sheet.m_hWnd));
        one.queryCancel = TRUE;
        ::SendMessage(sheet.m_hWnd, WM_COMMAND, IDCANCEL, 0);  // Escape or the close box
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // Two presses give two "querycancel" entries, and "cancel" follows the accepted one alone.
    EXPECT_EQ(g_log, (std::vector<std::string>{"one init", "one setactive", "one querycancel", "one querycancel",
                                               "one cancel"}));
}

TEST(Wizard, NextBackFinishAndTheButtonsEachPageSets) {
    dict::test::TestRoot root;
    g_log.clear();
    LogPage start(IDD_PAGE_ONE, "start"), middle(IDD_PAGE_TWO, "middle"), end(IDD_PAGE_THREE, "end");
    start.buttons = PSWIZB_NEXT;
    end.buttons = PSWIZB_BACK | PSWIZB_FINISH;
    CPropertySheet sheet("Wizard");
    sheet.AddPage(&start);
    sheet.AddPage(&middle);
    sheet.AddPage(&end);
    sheet.SetWizardMode();
    EXPECT_TRUE(sheet.IsWizard());
    bool backOffOnStart = false, finishShownAtEnd = false, nextHiddenAtEnd = false;
    Drive(sheet, [&] {
        dict::ui::test::Pump(20);  // the posted button states
        backOffOnStart = !::IsWindowEnabled(Button(sheet, ID_WIZBACK));
        sheet.PressButton(PSBTN_BACK);  // disabled: nothing happens
        // a page that says -1 stays
        start.next = -1;
        // OnWizardNext is asked before the page is left, so this press logs "start next" without a
        // "killactive".
        sheet.PressButton(PSBTN_NEXT);
        EXPECT_EQ(sheet.GetActivePage(), &start);
        start.next = 0;
        sheet.PressButton(PSBTN_NEXT);
        EXPECT_EQ(sheet.GetActivePage(), &middle);
        // a page that names a template jumps there
        middle.next = IDD_PAGE_THREE;
        sheet.PressButton(PSBTN_NEXT);
        EXPECT_EQ(sheet.GetActivePage(), &end);
        dict::ui::test::Pump(20);
        finishShownAtEnd = ::IsWindowVisible(Button(sheet, ID_WIZFINISH)) && ::IsWindowEnabled(Button(sheet, ID_WIZFINISH));
        nextHiddenAtEnd = !::IsWindowVisible(Button(sheet, ID_WIZNEXT));
        dict::ui::test::Screenshot(sheet.m_hWnd, "wizard");
        sheet.PressButton(PSBTN_BACK);
        EXPECT_EQ(sheet.GetActivePage(), &middle);
        // The last page showed Finish in place of Next; until middle's own buttons arrive, the
        // press below would find no usable Next.
        dict::ui::test::Pump(20);  // the page's posted button states
        middle.next = 0;
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(20);
        sheet.PressButton(PSBTN_FINISH);
    });
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    // Pins the number itself, 0x3025, since the check above would still pass if the macro changed.
    EXPECT_EQ(ID_WIZFINISH, 12325);
    EXPECT_TRUE(backOffOnStart);
    EXPECT_TRUE(finishShownAtEnd);
    EXPECT_TRUE(nextHiddenAtEnd);
    // The press on the disabled Back leaves no entry. Returning to middle logs "setactive" without
    // a second "init", and Finish asks for "killactive" before "finish".
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "start init", "start setactive", "start next", "start next", "start killactive",
                         "middle init", "middle setactive", "middle next", "middle killactive", "end init",
                         "end setactive", "end back", "end killactive", "middle setactive", "middle next",
                         "middle killactive", "end setactive", "end killactive", "end finish"}));
}

TEST(Wizard, APageThatRefusesActivationIsSkippedInTheDirectionOfTravel) {
    dict::test::TestRoot root;
    g_log.clear();
    LogPage start(IDD_PAGE_ONE, "start"), skipped(IDD_PAGE_TWO, "skipped"), end(IDD_PAGE_THREE, "end");
    skipped.setActive = FALSE;
    CPropertySheet sheet("Wizard");
    sheet.AddPage(&start);
    sheet.AddPage(&skipped);
    sheet.AddPage(&end);
    sheet.SetWizardMode();
    Drive(sheet, [&] {
        // One press covers two steps: skipped answers FALSE to its activation, so the sheet goes
        // on forward to end.
        sheet.PressButton(PSBTN_NEXT);
        EXPECT_EQ(sheet.GetActivePage(), &end);
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(sheet.GetActivePage(), &start);  // closed: the start page again
}
