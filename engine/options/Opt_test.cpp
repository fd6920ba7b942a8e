// The Options sheet on the offscreen window layer: every page shown, changed and applied, the
// values read back by a freshly started store; which pages each kind of program gets; Apply
// stopping at the page that fails; the "Restore default" button following the values.

#include "OptTestOwner.h"

#include "FileHelpers.h"
#include "OptAutoSave.h"
#include "OptMP3.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>

using namespace dict::options::test;
namespace uitest = dict::ui::test;

namespace {
// The class is empty: it only gives these tests a suite name of their own, while the members they
// use, such as m_store, m_sound and m_in, are inherited from SheetFixture.
class OptSheet : public SheetFixture {};

} // namespace

// One value is changed on each page except Foot Control, Apply saves them together, and a second
// store object reads them back. A new page needs an entry in the expected list, a change in the
// chain and a check at the end.
TEST_F(OptSheet, EveryPageIsShownChangedAndAppliedAndARestartedStoreHasTheValues) {
    const std::string folder = m_sound.File("autosave");
    std::filesystem::create_directory(folder);
    const std::string temp = m_sound.File("tmp");
    std::filesystem::create_directory(temp);
    COpt sheet(&owner);
    RunSheet(sheet, [&] {
        CString caption;
        sheet.GetWindowText(caption);
        EXPECT_EQ(caption, "Options <Your profile>");
        const std::vector<std::string> expected = {"Folders",   "Playback",  "Recording",   "Sound Act.",
                                                   "Auto Save", "Using MP3", "Minimize",    "StartUp",
                                                   "Hot Keys",  "Bookmarks", "Foot Control"};
        // The loop below selects pages by these names, so a wrong list must stop here. An ASSERT
        // inside the lambda returns only from the lambda; the checks after RunSheet still run.
        ASSERT_EQ(TreeTexts(sheet), expected);
        EXPECT_FALSE(sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled());
        // Page 0 is the Profiles page, which has no tree item. The eleven tree entries are
        // therefore pages 1 to 11, which is why the last page shown is remembered as 11 further
        // down.
        ASSERT_EQ(sheet.GetCurrentIndex(), 0);
        CheckShown(sheet, "Profiles");
        for (const std::string& name : expected) {
            SelectTreeText(sheet, name.c_str());
            uitest::Pump(30);
            // The page is looked up again on each pass, because selecting a tree item changes the
            // current index.
            COptPage* page = sheet.GetPage(sheet.GetCurrentIndex());
            ASSERT_NE(page, nullptr) << name;
            ASSERT_TRUE(page->IsWindowVisible()) << name;
            CString shownName;
            page->GetDlgItemText(IDC_OPT_CAPTION, shownName);
            EXPECT_EQ(shownName, name.c_str());
            CheckShown(sheet, name);
            if (name == "Folders")
                page->SetDlgItemText(IDC_FOLD_TEMP, temp.c_str());
            else if (name == "Playback")
                Click(page, IDC_PLAY_KEEP);
            else if (name == "Recording") {
                // CB_SETCURSEL sends no notification to the parent, so CBN_SELCHANGE is sent by
                // hand; without it the page would not learn of the new device. Item 1 is the one
                // read back as "Line In".
                page->SendDlgItemMessage(IDC_REC_DEVICE, CB_SETCURSEL, 1);
                page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_REC_DEVICE, CBN_SELCHANGE),
                                  reinterpret_cast<LPARAM>(page->GetDlgItem(IDC_REC_DEVICE)->m_hWnd));
            } else if (name == "Sound Act.")
                Click(page, IDC_SA_ENABLE);
            else if (name == "Auto Save") {
                // The folder exists and is empty at this point, so the check at the end of the
                // test can tell whether a file was left behind in it.
                page->SetDlgItemText(IDC_AS_FOLDER, folder.c_str());
                page->SetDlgItemText(IDC_AS_PREFIX, "dict");
                Click(page, IDC_AS_WHENSTART);
            } else if (name == "Using MP3")
                Click(page, IDC_MP3_USETAG);
            else if (name == "Minimize")
                Click(page, IDC_MIN_TRAY);
            else if (name == "StartUp")
                Click(page, IDC_SU_MIN);
            else if (name == "Hot Keys")
                Click(page, IDC_HK_USE);
            else if (name == "Bookmarks")
                Click(page, IDC_BOOK_AUTOSHOW);
        }
        EXPECT_TRUE(sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled());
        uitest::Click(sheet.GetDlgItem(IDC_OPT_APPLY)->m_hWnd);
        // The wait's own result is not used, so the button is checked once more on the next line.
        uitest::WaitFor([&] { return !sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled(); });
        EXPECT_FALSE(sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled());
        uitest::Click(sheet.GetDlgItem(IDOK)->m_hWnd);
    });
    // The text after << is evaluated only when the check fails, that is when there is at least one
    // box, so front() is not called on an empty list.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    m_keys->Unregister();

    // A second store object knows only what was written out, so a value that merely reached the
    // memory of m_store would fail here.
    CAppOptProf restarted;
    OpenStore(restarted);
    // The path was typed without a slash at its end and is stored with one.
    EXPECT_EQ(restarted.GetStr("FoldTemp"), CString((temp + "/").c_str()));
    EXPECT_TRUE(restarted.GetBool("PlayKeepSpeed"));
    // The recording device is not an option of its own but part of a scheme: ActiveSchem gives the
    // number and LoadSchem fills the scheme. Without a loaded scheme the device name would mean
    // nothing, hence the ASSERT.
    CWSchem scheme;
    ASSERT_TRUE(restarted.GetSchemes().LoadSchem(scheme, restarted.GetInt("ActiveSchem")));
    EXPECT_EQ(scheme.DeviceName, "Line In");
    EXPECT_TRUE(restarted.GetBool("SBEnable"));
    EXPECT_TRUE(restarted.GetBool("ASWhenStart"));
    EXPECT_EQ(restarted.GetStr("ASWherePrefix"), "dict");
    EXPECT_TRUE(restarted.GetBool("MP3UseTag"));
    EXPECT_EQ(restarted.GetInt("MinMode"), 1);
    EXPECT_TRUE(restarted.GetBool("SUMin"));
    EXPECT_TRUE(restarted.GetBool("HKUse"));
    // Here the click switches the box off, unlike the other boxes clicked above, so the value
    // expected is false.
    EXPECT_FALSE(restarted.GetBool("BookAutoShow"));
    // the page last shown is remembered (in the program's store, not written by itself)
    EXPECT_EQ(m_store.GetInt("ViewOptLastPage"), 11);
    // the prefix's test file was made and removed again
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Each row of the table runs a sheet of its own. The first row is the plain case and each of the
// others changes one condition of it: player, profiles or no recording device.
TEST_F(OptSheet, ThePagesFollowTheEditionTheDevicesAndTheProfiles) {
    // The tree list is compared as a whole and in order, while the template pairs name only the
    // pages of interest for that row.
    struct Case {
        BOOL player;
        BOOL profiles;
        bool noRecDevice;
        std::vector<std::string> tree;
        // requested template -> loaded template
        std::vector<std::pair<UINT, UINT>> loaded;
    };
    // A player loses Recording, Sound Act., Auto Save and Using MP3, which leaves 7 of the 11
    // entries. A missing recording device removes no entry: the Recording page stays and only its
    // template is exchanged.
    const std::vector<Case> cases = {
        {FALSE,
         FALSE,
         false,
         {"Folders", "Playback", "Recording", "Sound Act.", "Auto Save", "Using MP3", "Minimize", "StartUp",
          "Hot Keys", "Bookmarks", "Foot Control"},
         {{IDD_OPT_REC, IDD_OPT_REC}, {IDD_OPT_STARTUP, IDD_OPT_STARTUP}, {IDD_OPT_BOOK, IDD_OPT_BOOK}}},
        {TRUE,
         FALSE,
         false,
         {"Folders", "Playback", "Minimize", "StartUp", "Hot Keys", "Bookmarks", "Foot Control"},
         {{IDD_OPT_STARTUP, IDD_OPT_STARTUP_PLAYER}, {IDD_OPT_BOOK, IDD_OPT_BOOK_PLAYER}}},
        {FALSE,
         TRUE,
         false,
         {"Folders", "Playback", "Recording", "Sound Act.", "Auto Save", "Using MP3", "Minimize", "StartUp",
          "Hot Keys", "Bookmarks", "Foot Control"},
         {{IDD_OPT_PROFILE, IDD_OPT_PROFILE}}},
        {FALSE,
         FALSE,
         true,
         {"Folders", "Playback", "Recording", "Sound Act.", "Auto Save", "Using MP3", "Minimize", "StartUp",
          "Hot Keys", "Bookmarks", "Foot Control"},
         {{IDD_OPT_REC, IDD_OPT_NORECDEV}}},
    };
    // The empty device list is declared outside the loop because owner.in holds its address while
    // a sheet runs.
    const CWaveDevs none;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "player " << c.player << " profiles " << c.profiles
                                        << " no device " << c.noRecDevice);
        // Owner and store are shared by all rows, so each condition is set again on every pass,
        // before the sheet is constructed; otherwise a row would inherit the state of the one
        // before it.
        owner.playerOnly = c.player;
        owner.in = c.noRecDevice ? &none : &m_in;
        m_store.SetProfilesEnabled(c.profiles);
        // Without this reset a sheet could open on the page an earlier one remembered, and the
        // check for index 0 would depend on the order of the rows.
        m_store.SetInt("ViewOptLastPage", 0, FALSE);
        COpt sheet(&owner);
        RunSheet(sheet, [&] {
            EXPECT_EQ(TreeTexts(sheet), c.tree);
            // The Profiles page counts as a page but not as a tree entry: 11 entries give 12 pages
            // with profiles and 11 without, and a player has 7.
            EXPECT_EQ(sheet.GetPageCount(), static_cast<int>(c.tree.size()) + (c.profiles ? 1 : 0));
            EXPECT_EQ(sheet.GetDlgItem(IDC_OPT_PROFBTN) != nullptr, c.profiles == TRUE);
            for (const auto& [requested, loaded] : c.loaded)
                EXPECT_EQ(sheet.GetLoadedTemplate(sheet.FindPage(requested)), loaded) << requested;
            if (c.profiles) {
                // the Profiles page has no tree item and is shown first
                EXPECT_EQ(sheet.GetCurrentIndex(), 0);
                // "Options <" is nine characters long, so the comparison ends before the profile's
                // name and holds for any name.
                CString caption;
                sheet.GetWindowText(caption);
                EXPECT_EQ(caption.Left(9), "Options <");
            }
            if (c.noRecDevice) {
                SelectTreeText(sheet, "Recording");
                uitest::Pump(20);
                CString text;
                sheet.GetPage(sheet.GetCurrentIndex())->GetDlgItemText(IDC_OPT_TEXT, text);
                EXPECT_EQ(text, "There are no recording devices on your computer.");
                CheckShown(sheet, "no_recording_device");
            }
            if (c.player) {
                SelectTreeText(sheet, "StartUp");
                uitest::Pump(20);
                // The player's StartUp template has no such control, so the lookup gives null; a
                // control that was merely hidden would still be found.
                EXPECT_EQ(sheet.GetPage(sheet.GetCurrentIndex())->GetDlgItem(IDC_SU_REC), nullptr);
                CheckShown(sheet, "startup_player");
            }
            sheet.EndDialog(IDCANCEL);
        });
    }
}

TEST_F(OptSheet, ARememberedPageOutsideTheTableOpensTheFirstPage) {
    // With the Profiles page as 0 and the eleven tree pages after it, the last valid index is 11,
    // so 12 is the first one outside.
    m_store.SetInt("ViewOptLastPage", 12, FALSE);
    COpt sheet(&owner);
    RunSheet(sheet, [&] {
        EXPECT_EQ(sheet.GetCurrentIndex(), 0);
        sheet.EndDialog(IDCANCEL);
    });
}

// Two ways of failing are tried in one sheet: a page that accepts its input but cannot save it,
// and a shown page that refuses its input. In both cases OnApply returns false and the page at
// fault is the current one.
TEST_F(OptSheet, ApplyStopsAtTheFirstPageThatFailsAndShowsIt) {
    // a temporary folder that cannot be made: the Folders page fails when it saves
    const std::string blocker = m_sound.File("file");
    // The temporary stream is closed at the end of the statement, so the file is there from then
    // on. A plain file cannot contain a folder, which makes the path below it impossible to
    // create.
    std::ofstream(blocker) << "x";
    const std::string impossible = blocker + "/below";
    // Message boxes are answered with OK, so the question on leaving the Folders page is accepted
    // and the impossible path stays in place until Apply.
    answer = [](const char*, UINT) { return IDOK; };
    COpt sheet(&owner);
    RunSheet(sheet, [&] {
        SelectTreeText(sheet, "Folders");
        uitest::Pump(20);
        COptPage* folders = sheet.GetPage(sheet.GetCurrentIndex());
        folders->SetDlgItemText(IDC_FOLD_TEMP, impossible.c_str());
        // leaving the page asks about the folder (OK: create it on Apply)
        SelectTreeText(sheet, "Minimize");
        uitest::Pump(20);
        COptPage* minimize = sheet.GetPage(sheet.GetCurrentIndex());
        // This change gives a page after Folders something to save, so that its absence from the
        // work values proves Apply stopped.
        Click(minimize, IDC_MIN_TRAY);
        // The question about the folder has already been recorded; clearing the list leaves only
        // what OnApply itself shows.
        boxes.clear();
        EXPECT_FALSE(sheet.OnApply());
        uitest::Pump(20);
        // the failing page is brought forward with its error text; Minimize after it is not saved
        EXPECT_EQ(sheet.GetPage(sheet.GetCurrentIndex()), folders);
        ASSERT_EQ(boxes.size(), 1u);
        // rfind with position 0 can match only at the start, so this checks how the text begins
        // and lets more text follow.
        EXPECT_EQ(boxes[0].rfind("The folder '" + impossible + "' cannot be created.", 0), 0u) << boxes[0];
        EXPECT_TRUE(minimize->m_bModified);
        EXPECT_EQ(sheet.GetWork().GetInt("MinMode"), 0);

        // a value the shown page refuses keeps the user there, and nothing is saved
        SelectTreeText(sheet, "Sound Act.");
        uitest::Pump(20);
        COptPage* sndAct = sheet.GetPage(sheet.GetCurrentIndex());
        Click(sndAct, IDC_SA_ENABLE);
        sndAct->SetDlgItemText(IDC_SA_SIZEPAUSE, "1000");
        boxes.clear();
        // Folders still holds the impossible path, yet the single box is about the number: the
        // shown page is checked before Folders gets another try at saving.
        EXPECT_FALSE(sheet.OnApply());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Please enter no more than 4 characters.");
        SelectTreeText(sheet, "Folders");
        uitest::Pump(20);
        EXPECT_EQ(sheet.GetPage(sheet.GetCurrentIndex()), sndAct) << "a refused page is not left";
        sheet.EndDialog(IDCANCEL);
    });
    // The sheet was cancelled after two failed Applies, so a new store must still have the old
    // values of both pages.
    CAppOptProf restarted;
    OpenStore(restarted);
    EXPECT_EQ(restarted.GetInt("MinMode"), 0);
    EXPECT_FALSE(restarted.GetBool("SBEnable"));
}

TEST_F(OptSheet, RestoreDefaultIsEnabledWhileAValueDiffersFromItsDefault) {
    COpt sheet(&owner);
    RunSheet(sheet, [&] {
        SelectTreeText(sheet, "Using MP3");
        uitest::Pump(20);
        // The cast is unchecked and holds only because "Using MP3" was just selected and the pump
        // has let the page change.
        auto* page = static_cast<COptMP3*>(sheet.GetPage(sheet.GetCurrentIndex()));
        CWnd* restore = page->GetDlgItem(IDC_OPT_RESTORE);
        EXPECT_FALSE(restore->IsWindowEnabled()) << "the defaults cannot be restored again";
        // The click tells the page of a change, while CB_SETCURSEL notifies nobody. Restoring must
        // reset both, whichever way they were set.
        Click(page, IDC_MP3_USETAG);
        page->SendDlgItemMessage(IDC_MP3_GENRE, CB_SETCURSEL, 3);
        EXPECT_TRUE(restore->IsWindowEnabled());
        EXPECT_TRUE(sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled());
        uitest::Click(restore->m_hWnd);
        uitest::Pump(20);
        EXPECT_FALSE(restore->IsWindowEnabled());
        EXPECT_TRUE(page->m_bModified) << "restoring is a change to save";
        EXPECT_EQ(page->IsDlgButtonChecked(IDC_MP3_USETAG), 0u);
        // CB_ERR means that no entry is selected, which is the default for the genre.
        EXPECT_EQ(page->SendDlgItemMessage(IDC_MP3_GENRE, CB_GETCURSEL), CB_ERR);
        // with "WAVE" the tag and its fields are off whatever they hold
        page->SendDlgItemMessage(IDC_MP3_TYPE, CB_SETCURSEL, 1);
        page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MP3_TYPE, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(page->GetDlgItem(IDC_MP3_TYPE)->m_hWnd));
        EXPECT_FALSE(page->GetDlgItem(IDC_MP3_USETAG)->IsWindowEnabled());
        EXPECT_FALSE(page->GetDlgItem(IDC_MP3_TITLE)->IsWindowEnabled());
        // The type now differs from its default, so the button is enabled again although the tag
        // values were restored.
        EXPECT_TRUE(restore->IsWindowEnabled());
        sheet.EndDialog(IDCANCEL);
    });
}
