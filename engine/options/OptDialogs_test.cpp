// The two dialogs the pages open themselves (the Auto Save notification and the advanced
// recording settings) at their first show, and the keyboard inside a page.

#include "OptTestOwner.h"

#include "CommCtrl.h"
#include "DialogTesting.h"
#include "OptAutoSave.h"
#include "OptRec.h"

using namespace dict::options::test;
namespace uitest = dict::ui::test;

namespace {
// Adds to the sheet fixture what is needed to reach a dialog opened by a page and to work its
// arrows.
class OptDialogs : public SheetFixture {
protected:
    // The dialog a page opened, once it is the active window (its modal loop may start first).
    static CDialog* ActiveDialog() {
        CDialog* dlg = nullptr;
        uitest::WaitFor([&] {
            // The options sheet is a CDialog too and may still be the active window, so it is
            // ruled out by its type. FromHandlePermanent gives null for a window without a lasting
            // C++ object, and the wait goes on.
            dlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(::GetActiveWindow()));
            return dlg && !dynamic_cast<COpt*>(dlg);
        });
        // The wait can run out with the sheet still in the variable, so the type is tested once
        // more and the caller gets null instead of the wrong dialog.
        return dlg && !dynamic_cast<COpt*>(dlg) ? dlg : nullptr;
    }
    // Sends the dialog the notification an up-down control gives before it changes position,
    // without needing a mouse. In these tests +1 raises the number and -1 lowers it.
    static void Spin(CWnd* dlg, int id, int delta) {
        NMUPDOWN ud{};
        ud.hdr.hwndFrom = dlg->GetDlgItem(id)->m_hWnd;
        ud.hdr.idFrom = static_cast<UINT_PTR>(id);
        ud.hdr.code = UDN_DELTAPOS;
        ud.iDelta = delta;
        dlg->SendMessage(WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&ud));
    }
};
} // namespace

TEST_F(OptDialogs, TheNotificationDialogStepsItsNumbersAndGivesThemToThePageOnOK) {
    OnPage("Auto Save", [&](COpt&, COptPage* base) {
        auto* page = static_cast<COptAutoSave*>(base);
        // One click is enough to enable the notification button: the page's handler ticks the main
        // auto-save box along with the pause box.
        Click(page, IDC_AS_WHENPAUSE);
        ASSERT_TRUE(page->GetDlgItem(IDC_AS_NOTIFY)->IsWindowEnabled());
        // That click marked the page as modified. Clearing the flag lets the check after the
        // dialog show that its OK sets it again.
        page->m_bModified = FALSE;
        // The steps have to be handed over before the dialog opens, because the message that opens
        // it does not return until the dialog's modal loop has ended.
        uitest::WhenModal([&] {
            CDialog* dlg = ActiveDialog();
            ASSERT_NE(dlg, nullptr);
            CString caption;
            dlg->GetWindowText(caption);
            EXPECT_EQ(caption, "Notification method for saved files");
            CheckShown(*dlg, "notification_dialog");
            // the tone's numbers are off until the tone is
            EXPECT_FALSE(dlg->GetDlgItem(IDC_ASN_HERTZ)->IsWindowEnabled());
            dlg->GetDlgItem(IDC_ASN_BEEP)->SendMessage(BM_CLICK);
            EXPECT_TRUE(dlg->GetDlgItem(IDC_ASN_HERTZ)->IsWindowEnabled());
            dlg->SetDlgItemText(IDC_ASN_HERTZ, "150");
            // 150 lies between two steps of 100, so the arrow goes to the next multiple, 200, and
            // not to 250.
            Spin(dlg, IDC_ASN_HERTZSPIN, 1);
            EXPECT_EQ(dlg->GetDlgItemInt(IDC_ASN_HERTZ), 200u);
            dlg->SetDlgItemText(IDC_ASN_MSEC, "15");
            // The duration moves on a grid of 10, so down from 15 gives 10 and not 5.
            Spin(dlg, IDC_ASN_MSECSPIN, -1);
            EXPECT_EQ(dlg->GetDlgItemInt(IDC_ASN_MSEC), 10u);
            // a sound file that is not there keeps the dialog open
            dlg->GetDlgItem(IDC_ASN_PLAY)->SendMessage(BM_CLICK);
            dlg->SetDlgItemText(IDC_ASN_FILE, "/nowhere/ding.wav");
            // Emptied so that the count below covers only the message from this OK.
            boxes.clear();
            dlg->SendMessage(WM_COMMAND, IDOK);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], "The file '/nowhere/ding.wav' is not found.");
            // Has to be an ASSERT, since the following lines go on using the dialog.
            ASSERT_TRUE(::IsWindow(dlg->m_hWnd));
            // With playing turned off again, the missing file still stands in the edit but no
            // longer keeps OK from closing the dialog.
            dlg->GetDlgItem(IDC_ASN_PLAY)->SendMessage(BM_CLICK);
            dlg->SendMessage(WM_COMMAND, IDOK);
        });
        page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_AS_NOTIFY, BN_CLICKED),
                          reinterpret_cast<LPARAM>(page->GetDlgItem(IDC_AS_NOTIFY)->m_hWnd));
        // The dialog is closed by now, so these values show what it handed to the page: the
        // stepped numbers, the tone on and the sound file off.
        EXPECT_TRUE(page->m_bModified);
        EXPECT_EQ(page->m_hertz, 200);
        EXPECT_EQ(page->m_msec, 10);
        EXPECT_TRUE(page->m_beep);
        EXPECT_FALSE(page->m_play);
    });
}

TEST_F(OptDialogs, TheAdvancedRecordingSettingsFollowTheMixerAndTheSystemDefault) {
    OnPage("Recording", [&](COpt&, COptPage* base) {
        auto* page = static_cast<COptRec*>(base);
        uitest::WhenModal([&] {
            CDialog* dlg = ActiveDialog();
            ASSERT_NE(dlg, nullptr);
            CheckShown(*dlg, "advanced_recording");
            // A null result means that the control does not exist in the dialog at all, unlike the
            // mixer note below, which exists but is hidden.
            EXPECT_EQ(dlg->GetDlgItem(IDC_AR_TAPI), nullptr)
                << "this edition records without voice-modem lines";
            EXPECT_FALSE(dlg->GetDlgItem(IDC_AR_NOMIXER)->IsWindowVisible());
            EXPECT_TRUE(dlg->GetDlgItem(IDC_AR_USEMIXER)->IsWindowEnabled());
            // "Mute for playback" and "Boost" only while the system default is not used
            if (dlg->GetDlgItem(IDC_AR_USESYSTEM)->IsWindowEnabled()) {
                // Click only when the box is clear; clicking a ticked one would turn the system
                // default off and enable the boost box.
                if (dlg->IsDlgButtonChecked(IDC_AR_USESYSTEM) != BST_CHECKED)
                    dlg->GetDlgItem(IDC_AR_USESYSTEM)->SendMessage(BM_CLICK);
                EXPECT_FALSE(dlg->GetDlgItem(IDC_AR_BOOST)->IsWindowEnabled());
            }
            // The click is a toggle, so the expectation after the dialog relies on the high
            // priority box starting out clear.
            dlg->GetDlgItem(IDC_AR_HIGHPRIOR)->SendMessage(BM_CLICK);
            dlg->SendMessage(WM_COMMAND, IDOK);
        });
        page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_REC_ADVANCED, BN_CLICKED),
                          reinterpret_cast<LPARAM>(page->GetDlgItem(IDC_REC_ADVANCED)->m_hWnd));
        EXPECT_TRUE(page->m_highPrior);
        EXPECT_TRUE(page->m_bModified);
    });
}

TEST_F(OptDialogs, EnterOnACheckBoxIsOKAndOnAPlainButtonNothing) {
    COpt sheet(&owner);
    const INT_PTR result = RunSheet(sheet, [&] {
        SelectTreeText(sheet, "Using MP3");
        uitest::Pump(20);
        COptPage* page = sheet.GetPage(sheet.GetCurrentIndex());
        Click(page, IDC_MP3_USETAG);
        CWnd* clear = page->GetDlgItem(IDC_MP3_CLEAR);
        // The focus decides what Enter means here: on this push button it neither presses it nor
        // closes the sheet, while on the check box further down it acts as the sheet's OK.
        clear->SetFocus();
        uitest::PressKey(clear->m_hWnd, VK_RETURN);
        uitest::Pump(20);
        EXPECT_TRUE(::IsWindow(sheet.m_hWnd) && sheet.IsWindowVisible())
            << "Enter on a push button does nothing";
        CWnd* check = page->GetDlgItem(IDC_MP3_USETAG);
        check->SetFocus();
        uitest::PressKey(check->m_hWnd, VK_RETURN);
        uitest::Pump(20);
    });
    // The lambda never presses OK itself, so this result can only come from Enter on the check
    // box.
    EXPECT_EQ(result, IDOK);
    // Read through a second store object, so the ticked box must have been saved and not just held
    // by the sheet. It also shows that Enter did not toggle the box back.
    CAppOptProf restarted;
    OpenStore(restarted);
    EXPECT_TRUE(restarted.GetBool("MP3UseTag"));
}

TEST_F(OptDialogs, TabLeavesAPageForOKAndShiftTabForTheTree) {
    OnPage("StartUp", [&](COpt& sheet, COptPage* page) {
        Click(page, IDC_SU_LOADTHIS); // the file's edit and button take part only while enabled
        CWnd* first = CWnd::FromHandle(::GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE));
        // Going backwards from the first tab stop wraps round to the last one, so no control order
        // has to be written into the test.
        CWnd* last = CWnd::FromHandle(::GetNextDlgTabItem(page->m_hWnd, first->m_hWnd, TRUE));
        EXPECT_EQ(first->GetDlgCtrlID(), IDC_OPT_RESTORE);
        EXPECT_EQ(last->GetDlgCtrlID(), IDC_SU_BROWSE);
        last->SetFocus();
        uitest::PressKey(last->m_hWnd, VK_TAB);
        // The focus may move only after some messages have been handled. The wait's own result is
        // ignored, and the check after it reports a focus that never arrived.
        uitest::WaitFor([&] { return ::GetFocus() == sheet.GetDlgItem(IDOK)->m_hWnd; });
        EXPECT_EQ(::GetFocus(), sheet.GetDlgItem(IDOK)->m_hWnd);
        first->SetFocus();
        // The last argument holds Shift down, which turns the step backwards out of the page to
        // the tree.
        uitest::PressKey(first->m_hWnd, VK_TAB, true);
        uitest::WaitFor([&] { return ::GetFocus() == sheet.GetDlgItem(IDC_OPT_TREE)->m_hWnd; });
        EXPECT_EQ(::GetFocus(), sheet.GetDlgItem(IDC_OPT_TREE)->m_hWnd);
        // and from the tree Tab goes into the page
        uitest::PressKey(sheet.GetDlgItem(IDC_OPT_TREE)->m_hWnd, VK_TAB);
        uitest::WaitFor([&] { return ::GetFocus() == first->m_hWnd; });
        EXPECT_EQ(::GetFocus(), first->m_hWnd);
    });
}

// The tone's numbers in the notification dialog: the arrows step up and down on the steps'
// grid and stop at the ends of the range, and a typed frequency outside 100 to 5000 Hz is
// refused with the range.
TEST_F(OptDialogs, TheToneNumbersFollowTheArrowsAndKeepToTheirRange) {
    struct Arrow {
        int edit, spin;
        const char* typed;
        bool up;
        unsigned expected;
    };
    // Each row types a number and clicks one arrow. From 150 the arrows reach 200 and 100, the
    // neighbouring multiples; 100 down and 5000 up stay put at the limits. The final row leaves
    // 1000 in the duration, which the page must hold at the end.
    const Arrow arrows[] = {
        {IDC_ASN_HERTZ, IDC_ASN_HERTZSPIN, "150", true, 200},
        {IDC_ASN_HERTZ, IDC_ASN_HERTZSPIN, "150", false, 100},
        {IDC_ASN_HERTZ, IDC_ASN_HERTZSPIN, "100", false, 100},
        {IDC_ASN_HERTZ, IDC_ASN_HERTZSPIN, "5000", true, 5000},
        {IDC_ASN_HERTZ, IDC_ASN_HERTZSPIN, "4950", true, 5000},
        {IDC_ASN_MSEC, IDC_ASN_MSECSPIN, "15", false, 10},
        {IDC_ASN_MSEC, IDC_ASN_MSECSPIN, "15", true, 20},
        {IDC_ASN_MSEC, IDC_ASN_MSECSPIN, "1000", true, 1000},
    };
    struct Typed {
        const char* hertz;
        const char* refusal; // null: OK closes the dialog
    };
    // The accepted value has to come last, because its OK closes the dialog; both neighbours just
    // outside the range are refused before it.
    const Typed typed[] = {
        {"99", "Please enter an integer between 100 and 5000."},
        {"5001", "Please enter an integer between 100 and 5000."},
        {"5000", nullptr},
    };
    OnPage("Auto Save", [&](COpt&, COptPage* base) {
        auto* page = static_cast<COptAutoSave*>(base);
        uitest::Click(page->GetDlgItem(IDC_AS_WHENPAUSE)->m_hWnd);
        uitest::Pump(20);
        ASSERT_TRUE(page->GetDlgItem(IDC_AS_NOTIFY)->IsWindowEnabled());
        bool closed = false;
        uitest::WhenModal([&] {
            CDialog* dlg = ActiveDialog();
            ASSERT_NE(dlg, nullptr);
            // Kept as a plain handle so that, after OK, the window can be tested with IsWindow
            // without touching the dialog object.
            HWND h = dlg->m_hWnd;
            uitest::Click(::GetDlgItem(h, IDC_ASN_BEEP));
            uitest::Pump(20);
            for (const Arrow& a : arrows) {
                dlgtest::TypeOver(::GetDlgItem(h, a.edit), a.typed);
                dlgtest::ClickArrow(::GetDlgItem(h, a.spin), a.up);
                EXPECT_EQ(::GetDlgItemInt(h, a.edit, nullptr, FALSE), a.expected)
                    << a.typed << (a.up ? " up" : " down");
            }
            for (const Typed& t : typed) {
                dlgtest::TypeOver(::GetDlgItem(h, IDC_ASN_HERTZ), t.hertz);
                boxes.clear();
                uitest::Click(::GetDlgItem(h, IDOK));
                uitest::Pump(20);
                if (t.refusal) {
                    // Comparing the whole list also proves that exactly one message appeared.
                    EXPECT_EQ(boxes, std::vector<std::string>{t.refusal}) << t.hertz;
                    EXPECT_TRUE(::IsWindow(h) && ::IsWindowVisible(h)) << t.hertz << ": the dialog stays";
                } else {
                    // A dialog that has ended may be hidden before its window is destroyed, so
                    // either state counts as closed.
                    closed = !::IsWindow(h) || !::IsWindowVisible(h);
                }
            }
            // If OK was wrongly refused, the dialog is ended here; otherwise its modal loop would
            // keep the test from going on.
            if (::IsWindow(h) && ::IsWindowVisible(h))
                dlg->EndDialog(IDCANCEL);
        });
        uitest::Click(page->GetDlgItem(IDC_AS_NOTIFY)->m_hWnd);
        // Set inside the modal steps and read out here, where a dialog that never opened would
        // also leave it false.
        EXPECT_TRUE(closed);
        // 5000 is the last frequency typed and the only one of the three that OK accepted.
        EXPECT_EQ(page->m_hertz, 5000);
        EXPECT_EQ(page->m_msec, 1000);
    });
}
