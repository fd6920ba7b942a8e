// The pages' own rules on the offscreen sheet: the Auto Save prefix and its test file, the
// spin steps, the length checks of Sound Activation, the bookmark events, the refused hot
// keys, the start-up file, the two minimise effects and the playback values' defaults.

#include "OptTestOwner.h"

#include "ASNotifyDlg.h"
#include "DialogTesting.h"
#include "HotKeys.h"
#include "OptBook.h"
#include "OptHotKey.h"
#include "OptPlay.h"
#include "Sync.h"
#include "Time.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <thread>

using namespace dict::options::test;
namespace uitest = dict::ui::test;

namespace {
// Adds two helpers to the sheet fixture: one plays a control's notification, the other reads a
// file back for comparison.
class OptPages : public SheetFixture {
protected:
    // Sends the WM_COMMAND a control would send its parent. It is needed after a value is set by
    // message, since CB_SETCURSEL, for one, raises no CBN_SELCHANGE. The control must exist, as
    // its window handle is taken without a check.
    static void Notify(COptPage* page, int id, WORD code) {
        page->SendMessage(WM_COMMAND, MAKEWPARAM(id, code),
                          reinterpret_cast<LPARAM>(page->GetDlgItem(id)->m_hWnd));
    }
    // A file that cannot be opened reads as an empty string, so a deleted file fails the
    // comparison with its expected text just as an overwritten one does.
    static std::string Read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
} // namespace

TEST_F(OptPages, AnAutoSavePrefixThatIsNoPlainFileNameIsRefusedAndAnExistingFileIsLeftAlone) {
    const std::string folder = m_sound.File("saves");
    std::filesystem::create_directory(folder);
    const std::string outside = m_sound.File("x");
    // the names a test file could have in the next seconds, already taken by files of the user
    std::vector<std::string> taken;
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    // Takes the names of the current second and the next two, carrying seconds into minutes and
    // minutes into hours: 10:59:59 plus 2 gives 61 seconds, hence 11:00:01. The window allows for
    // the clock moving on while the loop below runs.
    for (int i = 0; i < 3; ++i) {
        int s = t.wSecond + i, m = t.wMinute, h = t.wHour;
        m += s / 60;
        s %= 60;
        h += m / 60;
        m %= 60;
        char name[80];
        std::snprintf(name, sizeof name, "/keep_%04u%02u%02u_%02d%02d%02d", t.wYear, t.wMonth, t.wDay, h % 24,
                      m, s);
        taken.push_back(folder + name);
        std::ofstream(taken.back()) << "dictation";
    }
    // The first four prefixes hold a path part or a wildcard, or are the parent folder. The last
    // is a plain name, refused here because the files above already occupy the names it would lead
    // to.
    for (const char* prefix : {"../x", "sub/x", "x*", "..", "keep"}) {
        SCOPED_TRACE(prefix);
        boxes.clear();
        OnPage("Auto Save", [&](COpt& sheet, COptPage* page) {
            page->SetDlgItemText(IDC_AS_FOLDER, folder.c_str());
            page->SetDlgItemText(IDC_AS_PREFIX, prefix);
            Click(page, IDC_AS_WHENSTART);
            // The page must refuse the whole Apply. A single message box is expected, compared by
            // its beginning only.
            EXPECT_FALSE(sheet.OnApply());
            // Focus moves of a page can be posted messages, as in KeepFocus, so they have to be
            // pumped before GetFocus tells where the user ends up.
            uitest::Pump(20);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].rfind("The program cannot create such files.", 0), 0u) << boxes[0];
            EXPECT_EQ(::GetFocus(), page->GetDlgItem(IDC_AS_PREFIX)->m_hWnd);
        });
    }
    // The prefix ../x must not have left a file outside the chosen folder.
    EXPECT_FALSE(std::filesystem::exists(outside));
    for (const std::string& file : taken)
        EXPECT_EQ(Read(file), "dictation") << file;
    // A second store object shows what was really written. The box was clicked in each round, but
    // since each Apply was refused the switch must still be off.
    CAppOptProf restarted;
    OpenStore(restarted);
    EXPECT_FALSE(restarted.GetBool("ASWhenStart"));
}

TEST(OptSpins, StepsLandOnTheStepsGridWithinTheRange) {
    struct IntCase {
        int value, step;
        bool up;
        int lo, hi, expected;
    };
    // A step lands on a multiple of the step instead of just adding it: 150 up by 100 gives 200,
    // not 250, and 150 down gives 100, not 50. At the upper limit 5000 stays 5000.
    for (const IntCase& c : std::vector<IntCase>{{150, 100, true, 100, 5000, 200},
                                                 {150, 100, false, 100, 5000, 100},
                                                 {5000, 100, true, 100, 5000, 5000},
                                                 {15, 10, false, 10, 1000, 10},
                                                 {990, 10, true, 10, 1000, 1000}})
        EXPECT_EQ(CASNotifyDlg::SpinValue(c.value, c.step, c.up, c.lo, c.hi), c.expected) << c.value;
    struct RealCase {
        double value, step;
        bool up;
        double maximum, expected;
    };
    // The stepped value is divided by the step and cut to a whole number after adding 0.49. So
    // 0.44 up is 0.54, or 5.4 steps, which becomes 5 and gives 0.5. For 0.48 up by 0.05 the result
    // would be 0.55 and is held at the maximum 0.5; 0.01 down would fall below zero and stays
    // 0.01.
    for (const RealCase& c : std::vector<RealCase>{{0.44, 0.1, true, 2.0, 0.5},
                                                   {1.95, 0.1, true, 2.0, 2.0},
                                                   {0.01, 0.1, false, 2.0, 0.01},
                                                   {0.1, 0.05, false, 0.5, 0.05},
                                                   {0.48, 0.05, true, 0.5, 0.5}})
        EXPECT_DOUBLE_EQ(COptPlay::SpinStep(c.value, c.step, c.up, c.maximum), c.expected) << c.value;
}

TEST_F(OptPages, SoundActivationNumbersPassTheirRangeAndLengthChecks) {
    struct Case {
        int id;
        const char* text;
        const char* refusal; // null: accepted
    };
    // The length rule counts digits of the value, not typed characters. The first two rows fit one
    // decimal and a limit of 4: 1000 counts as 10000, five digits, and 999.9 as 9999, four. The
    // rows for 0.01 and 0.009 sit on either side of the lower limit.
    const std::vector<Case> cases = {
        {IDC_SA_SIZEPAUSE, "1000", "Please enter no more than 4 characters."},
        {IDC_SA_SIZEPAUSE, "999.9", nullptr},
        {IDC_SA_SIZEATOM, "0.1", nullptr},
        {IDC_SA_SIZEATOM, "0.01", nullptr},
        {IDC_SA_SIZEATOM, "0.009", "Please enter a number between 0.01 and 0.1."},
        {IDC_SA_NOISELEVEL, "abc", "Please enter a number."},
        {IDC_SA_NOISELEVEL, "100", nullptr},
    };
    OnPage("Sound Act.", [&](COpt&, COptPage* page) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            // Each case starts from the stored values. The exchange checks the other fields as
            // well, so a refused text left from the case before could fail this one.
            page->Load();
            page->UpdateData(FALSE);
            page->SetDlgItemText(c.id, c.text);
            boxes.clear();
            // UpdateData is called directly because it checks the fields whatever the modified
            // flag says, while ValidateData accepts an unmodified page without looking.
            EXPECT_EQ(page->UpdateData(TRUE), c.refusal == nullptr);
            if (c.refusal) {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0], c.refusal);
            } else {
                EXPECT_TRUE(boxes.empty());
            }
        }
        // the trigger level takes five characters, the others four
        EXPECT_EQ(page->SendDlgItemMessage(IDC_SA_NOISELEVEL, EM_GETLIMITTEXT), 5);
        EXPECT_EQ(page->SendDlgItemMessage(IDC_SA_SIZEWND, EM_GETLIMITTEXT), 4);
        // "Show Advanced" alone is no change
        page->Load();
        page->UpdateData(FALSE);
        // Filling the edits of a loaded page can itself count as a change through their
        // notifications, so the flag is cleared before the click that is being tested.
        page->m_bModified = FALSE;
        Click(page, IDC_SA_SHOWADV);
        EXPECT_FALSE(page->m_bModified);
        EXPECT_TRUE(page->GetDlgItem(IDC_SA_SIZEWND)->IsWindowVisible());
    });
}

TEST_F(OptPages, BookmarkEventsToggleOnceBySpaceAndOnePauseAloneStoresItsBit) {
    OnPage("Bookmarks", [&](COpt& sheet, COptPage* base) {
        auto* page = static_cast<COptBook*>(base);
        Click(page, IDC_BOOK_CREATE);
        CWnd* list = page->GetDlgItem(IDC_BOOK_EVENTS);
        ASSERT_TRUE(list->IsWindowEnabled());
        // clear the default rows (start, manual resume, SA resume, stop), then set "Pause [manual]"
        for (int row : {0, 2, 4, 5, 1}) {
            // The row is selected by message and not with the mouse, because a click on the list
            // can toggle an event by itself. The space bar is then the only thing that toggles.
            LVITEM item{};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = LVIS_SELECTED | LVIS_FOCUSED;
            list->SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            list->SetFocus();
            uitest::PressKey(list->m_hWnd, VK_SPACE);
            uitest::Pump(20);
        }
        // The four rows switched off hold the bits 1, 2, 8 and 4, which make up the default 15;
        // row 1 then adds 16. A key press that toggled twice would leave the value at 15.
        EXPECT_EQ(page->m_events, 16);
        EXPECT_TRUE(page->GetDlgItem(IDC_OPT_RESTORE)->IsWindowEnabled());
        EXPECT_TRUE(sheet.OnApply());
        EXPECT_EQ(sheet.GetWork().GetInt("BookEventBMA"), 16);
    });
}

TEST_F(OptPages, AHotKeyTheProgramKeepsForItselfIsRefusedAndOneWithMoreModifiersTaken) {
    OnPage("Hot Keys", [&](COpt&, COptPage* base) {
        auto* page = static_cast<COptHotKey*>(base);
        Click(page, IDC_HK_USE);
        ASSERT_FALSE(page->m_codes.empty());
        // The control's word has the virtual key in the low byte and the modifier flags in the
        // high byte: Ctrl+S is 0x0253, and with Shift added it is 0x0353.
        const WORD ctrlS = static_cast<WORD>('S' | (HOTKEYF_CONTROL << 8));
        page->SendDlgItemMessage(IDC_HK_KEY, HKM_SETHOTKEY, ctrlS);
        Notify(page, IDC_HK_KEY, EN_CHANGE);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("You cannot use the <"), std::string::npos) << boxes[0];
        // The refused key must not reach the table of codes: the first row stays without a key.
        EXPECT_EQ(page->m_codes[0], 0);
        const WORD ctrlShiftS = static_cast<WORD>('S' | ((HOTKEYF_CONTROL | HOTKEYF_SHIFT) << 8));
        page->SendDlgItemMessage(IDC_HK_KEY, HKM_SETHOTKEY, ctrlShiftS);
        Notify(page, IDC_HK_KEY, EN_CHANGE);
        // Still the one box from the refusal, so the second key was taken without a message.
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(page->m_codes[0], ctrlShiftS);
        EXPECT_TRUE(page->GetDlgItem(IDC_HK_CLEAR)->IsWindowEnabled());
        // "Clear All" leaves nothing to clear
        uitest::Click(page->GetDlgItem(IDC_HK_CLEARALL)->m_hWnd);
        uitest::WaitFor([&] {
            return !page->GetDlgItem(IDC_HK_CLEAR)->IsWindowEnabled() &&
                   !page->GetDlgItem(IDC_HK_CLEARALL)->IsWindowEnabled();
        });
        // The wait's two conditions are expected again one by one, so that a failure names the
        // button that stayed enabled.
        EXPECT_FALSE(page->GetDlgItem(IDC_HK_CLEAR)->IsWindowEnabled());
        EXPECT_FALSE(page->GetDlgItem(IDC_HK_CLEARALL)->IsWindowEnabled());
        // off: every status empty and the list out of use
        Click(page, IDC_HK_USE);
        EXPECT_FALSE(page->GetDlgItem(IDC_HK_LIST)->IsWindowEnabled());
    });
    // Hot keys belong to the whole system, so the table gives up its keys here and does not hold
    // them during later tests.
    m_keys->Unregister();
}

TEST_F(OptPages, AStartUpFileWithoutExtensionGetsTheOneThatExists) {
    const std::string base = m_sound.File("letter");
    std::ofstream(base + ".wav") << "RIFF";
    OnPage("StartUp", [&](COpt& sheet, COptPage* page) {
        Click(page, IDC_SU_LOADTHIS);
        // No file begins with this name, with or without an extension, so Apply is refused. The
        // corrected name is then applied in the same sheet, which shows that a refusal leaves the
        // page usable.
        page->SetDlgItemText(IDC_SU_FILE, (base + "-missing").c_str());
        EXPECT_FALSE(sheet.OnApply());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "The file is invalid.");
        page->SetDlgItemText(IDC_SU_FILE, base.c_str());
        EXPECT_TRUE(sheet.OnApply());
        // The stored name includes the extension that was found, not the text as typed.
        EXPECT_EQ(sheet.GetWork().GetStr("SULoadFile"), CString((base + ".wav").c_str()));
        // the two start actions and the two load options exclude each other
        Click(page, IDC_SU_PLAY);
        // Choosing the second action must clear the first, although both are separate buttons.
        Click(page, IDC_SU_REC);
        EXPECT_EQ(page->IsDlgButtonChecked(IDC_SU_PLAY), 0u);
        Click(page, IDC_SU_LOADLAST);
        EXPECT_EQ(page->IsDlgButtonChecked(IDC_SU_LOADTHIS), 0u);
        EXPECT_FALSE(page->GetDlgItem(IDC_SU_FILE)->IsWindowEnabled());
    });
}

TEST_F(OptPages, TheHiddenModesTwoEffectsExcludeEachOtherAndTheHintNamesNoKey) {
    OnPage("Minimize", [&](COpt&, COptPage* page) {
        Click(page, IDC_MIN_HIDE);
        EXPECT_TRUE(page->GetDlgItem(IDC_MIN_HIDEMES)->IsWindowEnabled());
        // The first exclusion below proves something only if this box starts out checked.
        ASSERT_EQ(page->IsDlgButtonChecked(IDC_MIN_HIDEEFF), 1u);
        Click(page, IDC_MIN_HIDEMES);
        EXPECT_EQ(page->IsDlgButtonChecked(IDC_MIN_HIDEEFF), 0u);
        Click(page, IDC_MIN_HIDEEFF);
        EXPECT_EQ(page->IsDlgButtonChecked(IDC_MIN_HIDEMES), 0u);
        // without the frame's lock the hint says so
        CString hint;
        page->GetDlgItemText(IDC_MIN_HIDEHINT, hint);
        // The fixture's owner has no lock for the mode yet, so GetInstanceLock gives null and
        // LockText takes its first branch.
        EXPECT_EQ(hint, "Mutex is invalid.");
        EXPECT_TRUE(page->GetDlgItem(IDC_MIN_HIDEHINT)->IsWindowVisible());
        EXPECT_FALSE(page->GetDlgItem(IDC_MIN_TRAYHINT)->IsWindowVisible());
    });
    // with the locks: a free one names the restore key (none here), one held elsewhere says so
    HANDLE hidden = ::CreateMutex(nullptr, FALSE, "DictTest_mutex_active_hideall");
    // The index into the owner's locks is the minimise mode: 1 for the tray, 2 for the hidden
    // mode.
    HANDLE tray = ::CreateMutex(nullptr, FALSE, "DictTest_mutex_active_systray");
    owner.locks[1] = tray;
    owner.locks[2] = hidden;
    std::promise<void> taken, done;
    // A mutex can be taken repeatedly by the thread that owns it. It therefore has to be held by
    // another thread; held by this one, the page's probe would succeed and report the tray mode as
    // free.
    std::thread holder([&] {
        ::WaitForSingleObject(tray, INFINITE);
        taken.set_value();
        done.get_future().wait();
        ::ReleaseMutex(tray);
    });
    // Waits until the other thread really owns the mutex. Without this the page could probe it
    // first and find it free.
    taken.get_future().wait();
    OnPage("Minimize", [&](COpt&, COptPage* page) {
        Click(page, IDC_MIN_HIDE);
        CString hint;
        page->GetDlgItemText(IDC_MIN_HIDEHINT, hint);
        // The hidden mode's lock is free, so the hint goes on to the restore key, and no key is
        // registered for that command.
        EXPECT_EQ(hint, "(No hot key set to restore window.)");
        Click(page, IDC_MIN_TRAY);
        page->GetDlgItemText(IDC_MIN_TRAYHINT, hint);
        EXPECT_EQ(hint, "is already used by another application");
    });
    // The owning thread has to release the mutex itself, so it is told to finish and joined before
    // the handles are closed.
    done.set_value();
    holder.join();
    ::CloseHandle(tray);
    ::CloseHandle(hidden);
}

TEST_F(OptPages, APlaybackDeviceThatIsGoneReadsAsTheSystemDefaultAndAChoiceIsSeenBeforeApply) {
    // the engine's check of playback device names, as the program installs it
    static const CWaveDevs* out = nullptr;
    // The check is a plain function pointer, so the lambda cannot capture anything. It reaches the
    // fixture's device list through this static pointer, which must be set before the check is
    // used.
    out = &m_out;
    CAppOptProf::SetPlayDevCheck([](const char* name) -> BOOL { return out->FindByName(name) >= 0; });
    m_store.SetStr("PlayDev", "Gone Speakers", FALSE);
    OnPage("Playback", [&](COpt& sheet, COptPage* base) {
        auto* page = static_cast<COptPlay*>(base);
        // The missing device shows as the first entry of the list, the system default. The page's
        // value and the sheet's shared choice must agree with it.
        EXPECT_EQ(page->SendDlgItemMessage(IDC_PLAY_DEVICE, CB_GETCURSEL), 0);
        EXPECT_EQ(page->m_dev.value, "(system default)");
        EXPECT_EQ(sheet.m_chosenPlayDev, "(system default)");
        page->SendDlgItemMessage(IDC_PLAY_DEVICE, CB_SETCURSEL, 1);
        // Setting the selection by message raises no notification, so the one a user's choice
        // would cause is sent here.
        Notify(page, IDC_PLAY_DEVICE, CBN_SELCHANGE);
        EXPECT_EQ(sheet.m_chosenPlayDev, "Speakers") << "the Sound Activation page plays through it";
        EXPECT_TRUE(page->m_bModified);
        // Restore default leaves the sound-processing method as it is
        Click(page, IDC_PLAY_SIMPLE);
        // Validate brings the clicked button into the member. The check after Restore default then
        // compares with a method known to be 0.
        ASSERT_TRUE(page->Validate());
        ASSERT_EQ(page->m_method.value, 0);
        uitest::Click(page->GetDlgItem(IDC_OPT_RESTORE)->m_hWnd);
        uitest::Pump(20);
        EXPECT_EQ(page->m_method.value, 0);
        EXPECT_EQ(page->m_dev.value, "(system default)");
        EXPECT_EQ(page->SendDlgItemMessage(IDC_PLAY_DEVICE, CB_GETCURSEL), 0);
    });
    // the player edition's page has neither the method nor the step back
    m_store.SetProduct("EDITION_FOTRA", "mur");
    OnPage("Playback", [&](COpt& sheet, COptPage* page) {
        EXPECT_EQ(sheet.GetLoadedTemplate(sheet.GetCurrentIndex()), static_cast<UINT>(IDD_OPT_PLAY_SIMPLE));
        // The template for this edition lacks these controls, so code shared by both templates
        // must cope with GetDlgItem giving null, as EnableItem and ShowItem do.
        EXPECT_EQ(page->GetDlgItem(IDC_PLAY_SIMPLE), nullptr);
        EXPECT_EQ(page->GetDlgItem(IDC_PLAY_STEPUSE), nullptr);
        CheckShown(sheet, "playback_player_edition");
    });
    // The check is removed before the fixture and its device list go away; otherwise a later read
    // of the option would follow a dangling pointer. A failed ASSERT inside the lambdas leaves
    // only the lambda, so this line is still reached.
    CAppOptProf::SetPlayDevCheck(nullptr);
}

// Each of the page's values read from the store counts against the defaults until Restore
// default brings it back; the sound-processing method counts for neither.
TEST_F(OptPages, EachPlaybackValueTakesItsDefaultOnRestoreAndTheMethodStays) {
    struct Case {
        const char* option;
        double value; // a switch is set by any value other than 0
        bool isSwitch;
    } cases[] = {
        {"PlaySpeedPlus", 1.5, false}, {"PlaySpeedMinus", 0.3, false}, {"PlayStepBackSize", 7, false},
        {"PlayAPausePlay", 20, false}, {"PlayAPauseSize", 8, false},   {"PlayAPauseStep", 4, false},
        {"PlayKeepSpeed", 1, true},    {"PlayStepBackUse", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The method is set to 0 in each round and must still be 0 at the end, while the page
        // nevertheless counts as default.
        m_store.SetInt("PlaySpeedMethod", 0, FALSE);
        if (c.isSwitch)
            m_store.SetBool(c.option, TRUE, FALSE);
        else
            m_store.SetDouble(c.option, c.value, FALSE);
        OnPage("Playback", [&](COpt&, COptPage* base) {
            auto* page = static_cast<COptPlay*>(base);
            // One value differs from its default, and that alone must make the page count as
            // changed and enable the button.
            EXPECT_FALSE(page->IsDefault());
            EXPECT_TRUE(page->GetDlgItem(IDC_OPT_RESTORE)->IsWindowEnabled());
            // Restoring changes the page only and nothing is applied, so the store still holds the
            // case's value. It is put back by hand below; left there, it would make the next case
            // differ from the defaults for the wrong reason.
            uitest::Click(page->GetDlgItem(IDC_OPT_RESTORE)->m_hWnd);
            uitest::Pump(20);
            EXPECT_TRUE(page->IsDefault());
            EXPECT_EQ(page->m_method.value, 0);
        });
        // the next case starts from the defaults again
        if (c.isSwitch)
            m_store.SetBool(c.option, m_store.GetDefBool(c.option), FALSE);
        else
            m_store.SetDouble(c.option, m_store.GetDefDouble(c.option), FALSE);
    }
}

namespace {
// A number as a page's edit shows it, whatever the decimal mark.
double Num(CWnd* page, int id) {
    CString text;
    page->GetDlgItemText(id, text);
    std::string s = text.GetString();
    // The text may carry a decimal comma from the user's locale. It is turned into a point and
    // then read with the classic locale, so 0,7 and 0.7 both give 0.7.
    std::replace(s.begin(), s.end(), ',', '.');
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    // An empty edit leaves this value untouched, and no case expects -1.
    double v = -1;
    in >> v;
    return v;
}
} // namespace

// The speed steps' arrows, clicked by the user: up adds a step and down takes one away, and a
// value halfway between two steps goes to the lower one (the whole part of value / step + 0.49).
TEST_F(OptPages, ThePlaybackSpeedArrowsStepAndAHalfwayValueGoesDown) {
    struct Case {
        int edit, spin;
        const char* typed;
        bool up;
        double expected;
    };
    // The two edits use different steps, 0.1 for faster and 0.05 for slower. Worked through for
    // 0.65 up: 0.75 is 7.5 steps, plus 0.49 is 7.99, cut to 7, giving 0.7. Steps are applied first
    // and cut afterwards, so 0.65 down starts from 0.55 and gives 0.5.
    const Case cases[] = {
        {IDC_PLAY_PLUS, IDC_PLAY_PLUSSPIN, "0.65", true, 0.7},  // 7.5 steps: not 0.8
        {IDC_PLAY_PLUS, IDC_PLAY_PLUSSPIN, "0.65", false, 0.5}, // 5.5 steps: not 0.6
        {IDC_PLAY_PLUS, IDC_PLAY_PLUSSPIN, "0.44", true, 0.5},
        {IDC_PLAY_PLUS, IDC_PLAY_PLUSSPIN, "1.95", true, 2.0},
        {IDC_PLAY_PLUS, IDC_PLAY_PLUSSPIN, "0.01", false, 0.01},
        {IDC_PLAY_MINUS, IDC_PLAY_MINUSSPIN, "0.1", false, 0.05},
        {IDC_PLAY_MINUS, IDC_PLAY_MINUSSPIN, "0.48", true, 0.5},
        {IDC_PLAY_MINUS, IDC_PLAY_MINUSSPIN, "0.2", true, 0.25},
    };
    OnPage("Playback", [&](COpt&, COptPage* page) {
        for (const Case& c : cases) {
            // The number is typed and the arrow clicked as a user would, and the result is read
            // from the edit, not from a member. This covers reading the text, stepping and writing
            // it back.
            dlgtest::TypeOver(page->GetDlgItem(c.edit)->m_hWnd, c.typed);
            dlgtest::ClickArrow(page->GetDlgItem(c.spin)->m_hWnd, c.up);
            EXPECT_DOUBLE_EQ(Num(page, c.edit), c.expected) << c.typed << (c.up ? " up" : " down");
        }
    });
}

// Each row of the bookmark events stands for its own event: the keys move to the row and the
// space bar turns its event on or off, the row's picture follows, and Apply stores the bits.
TEST_F(OptPages, EachBookmarkEventRowTurnsItsOwnEventOnAndOff) {
    // The bits do not follow the order of the rows: row 1 is 16 and row 3 is 32, while row 5 is
    // only 4. A page that took the row number as the bit position would fail here.
    const int bits[6] = {1, 16, 2, 32, 8, 4}; // start, manual pause and resume, SA pause and resume, stop
    OnPage("Bookmarks", [&](COpt& sheet, COptPage* page) {
        uitest::Click(page->GetDlgItem(IDC_BOOK_CREATE)->m_hWnd);
        uitest::Pump(20);
        CWnd* list = page->GetDlgItem(IDC_BOOK_EVENTS);
        ASSERT_TRUE(list->IsWindowEnabled());
        auto image = [&](int row) {
            LVITEM item{};
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            list->SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
            return item.iImage;
        };
        auto selected = [&] {
            return static_cast<int>(list->SendMessage(LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
        };
        // into the list (a click on it would toggle its selected row itself), then down row by row
        list->SetFocus();
        // Down and then Up bring the selection to row 0 by keyboard alone. The loop relies on this
        // and checks it with its first selected() test.
        for (UINT key : {VK_DOWN, VK_UP}) {
            uitest::PressKey(list->m_hWnd, key);
            uitest::Pump(20);
        }
        // The default events are start, manual resume, stop and resume by sound: 1 + 2 + 4 + 8.
        // Both pause rows start switched off.
        int events = 15;
        for (int row = 0; row < 6; ++row) {
            // Picture 1 stands for an event that is on and 0 for one that is off. Checking before
            // and after the key shows that earlier rows did not disturb this one.
            EXPECT_EQ(image(row), (events & bits[row]) ? 1 : 0) << "row " << row << " before";
            if (row > 0) {
                uitest::PressKey(list->m_hWnd, VK_DOWN);
                uitest::Pump(20);
            }
            ASSERT_EQ(selected(), row);
            uitest::PressKey(list->m_hWnd, VK_SPACE);
            uitest::Pump(30);
            events ^= bits[row];
            EXPECT_EQ(image(row), (events & bits[row]) ? 1 : 0) << "row " << row << " after";
        }
        uitest::Click(sheet.GetDlgItem(IDC_OPT_APPLY)->m_hWnd);
        uitest::Pump(20);
    });
    CAppOptProf restarted;
    OpenStore(restarted);
    // Each of the six bits was flipped once, so 15 becomes 48: the two pause events, 16 and 32,
    // are on and the other four are off.
    EXPECT_EQ(restarted.GetInt("BookEventBMA"), 15 ^ 63);
    EXPECT_TRUE(restarted.GetBool("BookCreateBMA"));
}

// The hidden mode's three boxes can be used only while "Remove from Task Bar" is chosen.
TEST_F(OptPages, TheHiddenModesBoxesAreUsableOnlyInThatMode) {
    const struct {
        int mode;
        bool usable;
    } cases[] = {{IDC_MIN_HIDE, true}, {IDC_MIN_TRAY, false}, {IDC_MIN_HIDE, true}, {IDC_MIN_TASKBAR, false}};
    // The hidden mode is chosen twice, with the tray between, so the boxes must also become usable
    // again after having been disabled.
    OnPage("Minimize", [&](COpt&, COptPage* page) {
        for (const auto& c : cases) {
            dlgtest::ClickBox(page->GetDlgItem(c.mode)->m_hWnd);
            uitest::Pump(20);
            for (int box : {IDC_MIN_HIDEMES, IDC_MIN_HIDEEFF, IDC_MIN_HIDEERR})
                EXPECT_EQ(page->GetDlgItem(box)->IsWindowEnabled() != FALSE, c.usable)
                    << c.mode << " " << box;
        }
    });
}

// The Hot Keys list keeps its column widths as percentages of its width: the widths a user
// left come back at the next opening as they were.
TEST_F(OptPages, TheHotKeyColumnsComeBackAtTheirPercentages) {
    // The second set adds up to 99, so the page may not stretch the columns to fill the list.
    for (const std::vector<int>& percent : {std::vector<int>{50, 30, 20}, std::vector<int>{41, 37, 21}}) {
        m_store.SetArr("HKListCol", percent.data(), 3, FALSE);
        std::vector<int> widths;
        int listWidth = 0;
        OnPage("Hot Keys", [&](COpt&, COptPage* page) {
            CWnd* list = page->GetDlgItem(IDC_HK_LIST);
            RECT r{};
            list->GetWindowRect(&r);
            listWidth = r.right - r.left;
            for (int i = 0; i < 3; ++i)
                widths.push_back(
                    static_cast<int>(list->SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i))));
        });
        ASSERT_GT(listWidth, 0);
        // The division drops the fraction: 41 percent of a list 333 wide is 136. Turned back, 136
        // is 40.8 percent, so cutting instead of rounding would store 40 and the columns would
        // shrink with each opening.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(widths[static_cast<size_t>(i)], listWidth * percent[static_cast<size_t>(i)] / 100) << i;
        // The store is read after the sheet has closed, when the widths have been measured and
        // saved again.
        int stored[3] = {};
        m_store.GetArr("HKListCol", stored, 3);
        EXPECT_EQ(std::vector<int>(stored, stored + 3), percent) << "read back when the sheet closed";
    }
}

// A folder that does not exist is questioned when Apply is clicked: the temporary folder only
// with OK (create it) and Cancel (stay), the default folder also with No (keep it uncreated).
TEST_F(OptPages, TheFoldersQuestionsOfferTheirButtons) {
    const std::string temp = m_sound.File("new_temp"), def = m_sound.File("new_default");
    std::vector<std::pair<std::string, UINT>> asked;
    std::vector<int> answers;
    // Stands in for the user at the message boxes. It records the text and, from the low four bits
    // of the type, the set of buttons, then gives the prepared answers in turn. With none left it
    // answers Cancel, so an unexpected question is not taken as consent.
    answer = [&](const char* text, UINT type) {
        asked.emplace_back(text, type & 0x0F);
        const int a = answers.empty() ? IDCANCEL : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    };
    const std::string question = "' does not exist.\nDo you want to create this folder?";
    OnPage("Folders", [&](COpt& sheet, COptPage* page) {
        dlgtest::TypeOver(page->GetDlgItem(IDC_FOLD_TEMP)->m_hWnd, temp);
        answers = {IDCANCEL};
        // The first Apply is cancelled: the page must stay on the folder's edit and create
        // nothing. The second Apply uses the same text and differs only in the answer.
        dlgtest::PressButton(sheet.GetDlgItem(IDC_OPT_APPLY)->m_hWnd);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, "The folder '" + temp + question);
        EXPECT_EQ(asked[0].second, static_cast<UINT>(MB_OKCANCEL));
        EXPECT_EQ(::GetFocus(), page->GetDlgItem(IDC_FOLD_TEMP)->m_hWnd) << "Cancel stays on the folder";
        EXPECT_FALSE(std::filesystem::exists(temp));
        answers = {IDOK};
        dlgtest::PressButton(sheet.GetDlgItem(IDC_OPT_APPLY)->m_hWnd);
        EXPECT_TRUE(std::filesystem::is_directory(temp)) << "OK creates it";
        // the default folder, once "This folder:" is chosen
        dlgtest::ClickBox(page->GetDlgItem(IDC_FOLD_USETHIS)->m_hWnd);
        dlgtest::TypeOver(page->GetDlgItem(IDC_FOLD_THIS)->m_hWnd, def);
        // The earlier questions are dropped, so the count below covers the default folder alone.
        // The temporary folder exists by now and must not be asked about again.
        asked.clear();
        answers = {IDNO};
        dlgtest::PressButton(sheet.GetDlgItem(IDC_OPT_APPLY)->m_hWnd);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, "The folder '" + def + question);
        EXPECT_EQ(asked[0].second, static_cast<UINT>(MB_YESNOCANCEL));
        EXPECT_FALSE(sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled()) << "No applies";
    });
    EXPECT_FALSE(std::filesystem::exists(def)) << "No keeps it uncreated";
    CAppOptProf restarted;
    OpenStore(restarted);
    // The temporary folder is stored with a slash at its end, the default folder exactly as typed.
    EXPECT_EQ(std::string(restarted.GetStr("FoldTemp").GetString()), temp + "/");
    EXPECT_EQ(std::string(restarted.GetStr("FoldDefThis").GetString()), def);
    EXPECT_EQ(restarted.GetInt("FoldDefType"), 1);
}

// Every Auto Save value a user set before comes back in the page and its notification dialog,
// and applying a change of one of them keeps the others as they were.
TEST_F(OptPages, AutoSaveValuesReadBackAndOneChangeKeepsTheOthers) {
    const std::string folder = m_sound.File("auto");
    std::filesystem::create_directory(folder);
    m_store.SetBool("ASWhenStart", TRUE, FALSE);
    m_store.SetBool("ASWhenPause", TRUE, FALSE);
    m_store.SetDouble("ASPauseSize", 7.5, FALSE);
    m_store.SetInt("ASMinSize", 12, FALSE);
    m_store.SetStr("ASWhereFold", folder.c_str(), FALSE);
    m_store.SetStr("ASWherePrefix", "dict", FALSE);
    m_store.SetInt("ASWhereTypeGen", 0, FALSE);
    m_store.SetBool("ASNotifyFlash", TRUE, FALSE);
    m_store.SetBool("ASNotifyBeep", TRUE, FALSE);
    m_store.SetInt("ASNotifyHertz", 1200, FALSE);
    m_store.SetInt("ASNotifyMSec", 250, FALSE);
    m_store.SetBool("ASNotifyPlay", FALSE, FALSE);
    m_store.SetStr("ASNotifyFile", "/sounds/ding.wav", FALSE);
    // The values must be written out here, because the final check opens a separate store and can
    // see only what was saved.
    ASSERT_TRUE(m_store.WriteRegOpt());
    // checked boxes, texts and numbers as the user sees them
    struct Shown {
        int id;
        std::string text; // "1"/"0" for a check box or radio button
    };
    std::vector<Shown> page1, dialog;
    OnPage("Auto Save", [&](COpt& sheet, COptPage* page) {
        auto check = [](HWND dlg, int id) {
            return ::IsDlgButtonChecked(dlg, id) == BST_CHECKED ? "1" : "0";
        };
        HWND h = page->m_hWnd;
        for (int id : {IDC_AS_WHENSTART, IDC_AS_WHENPAUSE, IDC_AS_SEQUENTIAL, IDC_AS_TIMESTAMP})
            page1.push_back({id, check(h, id)});
        for (int id : {IDC_AS_MINSIZE, IDC_AS_FOLDER, IDC_AS_PREFIX})
            page1.push_back({id, dlgtest::Text(h, id)});
        // Both sides go through to_string, which gives 7.500000, so the comparison does not depend
        // on how the page formats the number.
        page1.push_back({IDC_AS_PAUSESIZE, std::to_string(Num(page, IDC_AS_PAUSESIZE))});
        // The inspection is arranged before the click, since the click opens a modal dialog and
        // does not return until it closes. The callback reads the controls of the active window
        // and leaves with Cancel, so the dialog itself changes nothing.
        uitest::WhenModal([&] {
            HWND d = ::GetActiveWindow();
            for (int id : {IDC_ASN_FLASH, IDC_ASN_BEEP, IDC_ASN_PLAY})
                dialog.push_back({id, check(d, id)});
            for (int id : {IDC_ASN_HERTZ, IDC_ASN_MSEC, IDC_ASN_FILE})
                dialog.push_back({id, dlgtest::Text(d, id)});
            uitest::Click(::GetDlgItem(d, IDCANCEL));
        });
        uitest::Click(page->GetDlgItem(IDC_AS_NOTIFY)->m_hWnd);
        uitest::Pump(20);
        // The minimum size is the one value changed. Applying saves the whole page, so a value
        // that was loaded wrongly would now be written over the stored one.
        dlgtest::TypeOver(page->GetDlgItem(IDC_AS_MINSIZE)->m_hWnd, "20");
        uitest::Click(sheet.GetDlgItem(IDC_OPT_APPLY)->m_hWnd);
        uitest::Pump(20);
        EXPECT_FALSE(sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled()) << "applied";
    });
    auto texts = [](const std::vector<Shown>& shown) {
        std::vector<std::string> out;
        for (const Shown& s : shown)
            out.push_back(s.text);
        return out;
    };
    // Sequential naming is expected on and time stamps off, which is how the stored type 0 has to
    // appear in the two radio buttons.
    EXPECT_EQ(texts(page1),
              (std::vector<std::string>{"1", "1", "1", "0", "12", folder, "dict", std::to_string(7.5)}));
    EXPECT_EQ(texts(dialog), (std::vector<std::string>{"1", "1", "0", "1200", "250", "/sounds/ding.wav"}));
    CAppOptProf restarted;
    OpenStore(restarted);
    // The changed value is the new 20; those that follow must equal what was stored at the start,
    // including the notification settings, which the page saves although its dialog was cancelled.
    EXPECT_EQ(restarted.GetInt("ASMinSize"), 20);
    EXPECT_TRUE(restarted.GetBool("ASWhenStart"));
    EXPECT_TRUE(restarted.GetBool("ASWhenPause"));
    EXPECT_DOUBLE_EQ(restarted.GetDouble("ASPauseSize"), 7.5);
    EXPECT_EQ(std::string(restarted.GetStr("ASWhereFold").GetString()), folder);
    EXPECT_EQ(std::string(restarted.GetStr("ASWherePrefix").GetString()), "dict");
    EXPECT_EQ(restarted.GetInt("ASWhereTypeGen"), 0);
    EXPECT_TRUE(restarted.GetBool("ASNotifyFlash"));
    EXPECT_TRUE(restarted.GetBool("ASNotifyBeep"));
    EXPECT_EQ(restarted.GetInt("ASNotifyHertz"), 1200);
    EXPECT_EQ(restarted.GetInt("ASNotifyMSec"), 250);
    EXPECT_FALSE(restarted.GetBool("ASNotifyPlay"));
    EXPECT_EQ(std::string(restarted.GetStr("ASNotifyFile").GetString()), "/sounds/ding.wav");
}
