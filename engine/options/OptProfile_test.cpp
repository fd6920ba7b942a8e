// The Profiles page's profile files: a profile exported and imported into a clean store, the
// same file imported twice, and files the page must refuse without changing anything.

#include "OptTestOwner.h"

#include "BushNode.h"
#include "CommDlg.h"
#include "DialogTesting.h"
#include "OptProfile.h"
#include "ProfileFile.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

using namespace dict::options::test;
using namespace dict::options;
namespace uitest = dict::ui::test;

namespace {
// A registry key of its own, so that the importing store does not see the profiles of the
// fixture's store.
constexpr const char* kCleanKey = "Software\\DictTest\\CleanRecorder";

// Adds scripted file dialogs to the sheet fixture: each dialog is answered with path and recorded
// in dialogs, so a test sets path before it clicks Export or Import and checks the record
// afterwards.
class ProfileFiles : public SheetFixture {
protected:
    void SetUp() override {
        SheetFixture::SetUp();
        m_store.SetProfilesEnabled(TRUE);
        // The hook reads path when the dialog opens, not when it is installed, so a test can
        // switch files between two dialogs.
        dict::ui::SetFileDialogHook(
            [this](const char* kind, const std::string& proposed, const std::string& title) {
                dialogs.push_back({kind, proposed, title});
                return std::optional<std::string>(path);
            });
    }
    void TearDown() override {
        // The hook holds a pointer to this fixture, so it is removed before the fixture goes away.
        dict::ui::SetFileDialogHook(nullptr);
        SheetFixture::TearDown();
    }
    // Runs the sheet over the store, `body` on its Profiles page, then OK.
    void OnProfilesPage(CAppOptProf& store, const std::function<void(COpt&, COptProfile&)>& body) {
        // The owner keeps pointing to this store after the call; a later sheet that needs another
        // one must set it again.
        owner.store = &store;
        COpt sheet(&owner);
        RunSheet(sheet, [&] {
            auto* page = dynamic_cast<COptProfile*>(sheet.GetPage(0));
            ASSERT_NE(page, nullptr);
            body(sheet, *page);
            uitest::Click(sheet.GetDlgItem(IDOK)->m_hWnd);
        });
    }
    // A file that cannot be opened gives an empty vector, which the size and header checks of the
    // callers then report.
    static std::vector<BYTE> Bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    struct Asked {
        std::string kind, proposed, title;
    };
    std::vector<Asked> dialogs;
    std::string path;
};
} // namespace

// Follows one profile from the fixture's store through a file into a second store, and reads that
// store again from the registry to see what really arrived there.
TEST_F(ProfileFiles, AnExportedProfileImportsIntoACleanStoreAndTwiceGetsAUniqueName) {
    const int id = m_store.GetActiveProf();
    // Set directly in the store, because the page's name field would trim the blanks that this
    // test wants to see kept in the file.
    m_store.SetProfName(id, " Work ");
    m_store.SetInt("MinMode", 2, FALSE);
    // a protected value never leaves in the file
    {
        auto lock = m_store.LockForWrite();
        m_store.GetActiveOptions()->AddNode(std::make_unique<BushNode>("SecretBlock", "k3y!", 4, 1));
    }
    ASSERT_TRUE(m_store.WriteRegOpt());
    path = m_sound.File("work.bsh");
    OnProfilesPage(m_store, [&](COpt&, COptProfile& page) {
        Click(&page, IDC_PROF_EXPORT);
        CheckShown(page, "Profiles_page");
    });
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, "save");
    EXPECT_EQ(dialogs[0].title, "Export to file...");
    // The blanks around " Work " are missing from the proposed file name, although the profile
    // keeps them.
    EXPECT_EQ(dialogs[0].proposed, std::string(m_store.GetDefFolder().GetString()) + "Work.bsh");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file is private to the account";
    const std::vector<BYTE> bytes = Bytes(path);
    // Cut to the file's size, so a short file fails the comparison instead of being read past its
    // end.
    const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 21));
    // Four bytes of length, high byte first, then the text: "Recorder-profile" has 16 characters,
    // 17 with its NUL, which is 0x11, and 4 + 17 = 21. The length is given explicitly because the
    // literal contains NULs.
    EXPECT_EQ(head, std::string("\0\0\0\x11Recorder-profile\0", 21));
    // The whole file is searched for the value's bytes, so it would be found under whatever name
    // it had been written.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("k3y!"), std::string::npos);

    CAppOptProf clean;
    clean.SetProduct("EDITION_LUNT", "mur");
    ASSERT_TRUE(clean.ReadRegOpt(kCleanKey, HKEY_CURRENT_USER));
    clean.SetProfilesEnabled(TRUE);
    // Counted first, since the new store may already hold a profile of its own; the check at the
    // end expects two more than this.
    const int before = clean.GetProfCount();
    dialogs.clear();
    // Both imports happen in one sheet, so the second one must notice a name that exists in the
    // working copy alone. OK then stores both.
    OnProfilesPage(clean, [&](COpt&, COptProfile& page) {
        Click(&page, IDC_PROF_IMPORT);
        Click(&page, IDC_PROF_IMPORT);
    });
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].kind, "open");
    EXPECT_EQ(dialogs[0].title, "Import from file...");
    ASSERT_EQ(boxes.size(), 2u) << boxes[0] << "|" << boxes[1] << "|" << boxes[2];
    EXPECT_EQ(boxes[0],
              "The '" + path +
                  "' file has been successfully imported.\r\n\r\nThe ' Work ' profile has been added.\r\n");
    // The suffix " (1)" is appended to " Work ", whose own trailing blank makes the two blanks in
    // a row.
    EXPECT_NE(boxes[1].find("The ' Work  (1)' profile has been added."), std::string::npos) << boxes[1];

    // A separate object that loads from the registry, so the checks below see what OK wrote and
    // not what clean still has in memory.
    CAppOptProf restarted;
    restarted.SetProduct("EDITION_LUNT", "mur");
    ASSERT_TRUE(restarted.ReadRegOpt(kCleanKey, HKEY_CURRENT_USER));
    EXPECT_EQ(restarted.GetProfCount(), before + 2);
    const int first = restarted.FindProfByName(" Work ");
    const int second = restarted.FindProfByName(" Work  (1)");
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    EXPECT_NE(first, second);
    // GetInt reads from the active profile, so the imported one is activated before its value is
    // compared.
    restarted.SetActiveProf(first);
    EXPECT_EQ(restarted.GetInt("MinMode"), 2);
    EXPECT_EQ(restarted.GetActiveOptions()->FindNode("SecretBlock"), nullptr);
}

// Damages a good export in six ways and imports each result. A refusal must show one message and
// leave the page, the list and the working copy as they were.
TEST_F(ProfileFiles, ADamagedOrForeignFileIsRefusedAndChangesNothing) {
    // a good file to damage
    path = m_sound.File("good.bsh");
    OnProfilesPage(m_store, [&](COpt&, COptProfile& page) { Click(&page, IDC_PROF_EXPORT); });
    const std::vector<BYTE> good = Bytes(path);
    // Makes sure that the offsets changed below, up to 20, exist and that data follows the 21
    // bytes of the header.
    ASSERT_GT(good.size(), 30u);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        const char* start; // the refusal's first words
    };
    // Gives a copy of the good file with one byte replaced. In the header, offset 3 is the low
    // byte of the length, 4 the first letter of the name and 20 its closing NUL.
    auto with = [&](size_t at, BYTE value) {
        std::vector<BYTE> b = good;
        b[at] = value;
        return b;
    };
    // The header stays whole here, so the failure comes from the stream and shows the other
    // message, with the reader's result of -1.
    std::vector<BYTE> cut(good.begin(), good.end() - 3);
    std::vector<BYTE> longer = good;
    longer.push_back(0);
    const std::vector<Case> cases = {
        {"another product's name", with(4, 'r'), "The program cannot read your profile."},
        {"a header length of 0", with(3, 0), "The program cannot read your profile."},
        {"a header length of 100", with(3, 100), "The program cannot read your profile."},
        {"a header without its NUL", with(20, 'x'), "The program cannot read your profile."},
        {"bytes after the profile", longer, "The program cannot read your profile."},
        {"a stream cut short", cut, "Error reading file. (-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        path = m_sound.File("damaged.bsh");
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the import opens the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        boxes.clear();
        owner.store = &m_store;
        COpt sheet(&owner);
        RunSheet(sheet, [&] {
            auto* page = dynamic_cast<COptProfile*>(sheet.GetPage(0));
            ASSERT_NE(page, nullptr);
            // Counted before the import, so the comparison does not depend on how many profiles
            // the store starts with.
            const int rows = static_cast<int>(page->SendDlgItemMessage(IDC_PROF_LIST, LVM_GETITEMCOUNT));
            Click(page, IDC_PROF_IMPORT);
            EXPECT_FALSE(page->m_bModified);
            // Apply is enabled by a modified page, so a disabled button shows that the sheet too
            // took the refusal as no change.
            EXPECT_FALSE(sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled());
            EXPECT_EQ(page->SendDlgItemMessage(IDC_PROF_LIST, LVM_GETITEMCOUNT), rows);
            EXPECT_EQ(sheet.GetWork().GetProfCount(), m_store.GetProfCount());
            // Leaves through Cancel, so the store is the same for the next case.
            sheet.EndDialog(IDCANCEL);
        });
        ASSERT_EQ(boxes.size(), 1u);
        // rfind with position 0 can match at the start alone, so this tests that the message
        // begins with the expected words.
        EXPECT_EQ(boxes[0].rfind(c.start, 0), 0u) << boxes[0];
    }
}

// Walks one sheet through renaming, adding, a refused Apply, deleting down to nothing and adding
// again. The steps build on each other: w is the sheet's working copy, and nothing reaches the
// registry before the Apply at the end succeeds.
TEST_F(ProfileFiles, ProfilesAreMadeNamedAndDeletedInTheCopyAndCheckedBeforeApply) {
    OnProfilesPage(m_store, [&](COpt& sheet, COptProfile& page) {
        CAppOptProf& w = sheet.GetWork();
        const int first = w.GetActiveProf();
        auto rows = [&] {
            return static_cast<int>(page.SendDlgItemMessage(IDC_PROF_LIST, LVM_GETITEMCOUNT));
        };
        // a name typed with blanks around it is kept without them; the caption follows
        page.SetDlgItemText(IDC_PROF_NAME, "  Home  ");
        // The change notification of the edit field writes the name at once, without Apply or a
        // change of focus.
        EXPECT_EQ(w.GetProfName(first), "Home");
        CString caption;
        sheet.GetWindowText(caption);
        EXPECT_EQ(caption, "Options <Home>");
        // New: a second profile, active at once, below the first
        Click(&page, IDC_PROF_NEW);
        ASSERT_EQ(rows(), 2);
        const int second = w.GetActiveProf();
        EXPECT_NE(second, first);
        EXPECT_EQ(w.GetProfName(second), "New profile");
        // two names equal but for case are refused on Apply, the first of them selected
        page.SetDlgItemText(IDC_PROF_NAME, "home");
        boxes.clear();
        // The page's Validate stops Apply here, after selecting the row of the duplicate that the
        // store reports.
        EXPECT_FALSE(sheet.OnApply());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Profile names must be unique.");
        CString shown;
        page.GetDlgItemText(IDC_PROF_NAME, shown);
        EXPECT_EQ(shown, "Home") << "the first of the two is selected";
        // deleting the active profile activates the one that takes its row
        LVITEM select{};
        // Only the bits named in stateMask are changed by the message, so mask and state are set
        // to the same two flags.
        select.stateMask = select.state = LVIS_SELECTED | LVIS_FOCUSED;
        // The refused Apply left row 0 selected, so the second profile, in row 1, has to be
        // selected again before Delete.
        page.SendDlgItemMessage(IDC_PROF_LIST, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
        Click(&page, IDC_PROF_DELETE);
        EXPECT_EQ(rows(), 1);
        // Row 1 of 2 was deleted, which leaves one row, so row 0 is selected and its profile
        // becomes active.
        EXPECT_EQ(w.GetActiveProf(), first);
        // deleting the last one leaves none active, and Apply says so
        Click(&page, IDC_PROF_DELETE);
        EXPECT_EQ(rows(), 0);
        boxes.clear();
        EXPECT_FALSE(sheet.OnApply());
        ASSERT_EQ(boxes.size(), 1u);
        // The empty list is refused with the focus on New, the button that can put it right.
        EXPECT_EQ(::GetFocus(), page.GetDlgItem(IDC_PROF_NEW)->m_hWnd);
        // a new profile does not take the id of one deleted here that the store still holds
        Click(&page, IDC_PROF_NEW);
        // The working copy is empty, but the program's options still hold first until Apply, so
        // the proposed id has to lie above it.
        EXPECT_GT(w.GetActiveProf(), first);
        EXPECT_TRUE(sheet.OnApply());
    });
    CAppOptProf restarted;
    OpenStore(restarted);
    // The deletions and the new profile were applied together, so just the new one is left in the
    // registry.
    EXPECT_EQ(restarted.GetProfCount(), 1);
    EXPECT_EQ(restarted.GetActiveProfName(), "New profile");
}

// Apply cannot write into a profile that is read-only in the program's options; a profile made
// read-only only now, in the sheet, still takes the changes made with it.
TEST_F(ProfileFiles, ApplyIsRefusedForAProfileThatIsReadOnlyInTheStore) {
    // The same change is applied twice, first with the flag in the store and then with the flag
    // set in the sheet alone; the second round clears the stored flag before it opens its sheet.
    const int office = m_store.GetActiveProf();
    m_store.SetProfName(office, "Office");
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "read-only in the store" : "read-only in the sheet");
        m_store.SetProfReadOnly(office, stored ? 1 : 0);
        ASSERT_TRUE(m_store.WriteRegOpt());
        boxes.clear();
        COpt sheet(&owner);
        RunSheet(sheet, [&] {
            if (!stored) {
                uitest::Click(sheet.GetDlgItem(IDC_OPT_PROFBTN)->m_hWnd);
                uitest::Pump(20);
                auto* profiles = dynamic_cast<COptProfile*>(sheet.GetPage(sheet.GetCurrentIndex()));
                ASSERT_NE(profiles, nullptr);
                dlgtest::ClickBox(profiles->GetDlgItem(IDC_PROF_READONLY)->m_hWnd);
            }
            COptPage* page = ShowTreePage(sheet, "Minimize");
            ASSERT_NE(page, nullptr);
            // Choosing the tray sets MinMode to 1, against 0 before, which tells the two outcomes
            // apart below.
            dlgtest::ClickBox(page->GetDlgItem(IDC_MIN_TRAY)->m_hWnd);
            dlgtest::PressButton(sheet.GetDlgItem(IDC_OPT_APPLY)->m_hWnd);
            // Leaving through Cancel after Apply means that whatever is found in the registry was
            // written by Apply itself.
            uitest::Click(sheet.GetDlgItem(IDCANCEL)->m_hWnd);
        });
        CAppOptProf restarted;
        OpenStore(restarted);
        if (stored) {
            EXPECT_EQ(boxes, std::vector<std::string>{"The changes of 'Office' profile can not be save. The "
                                                      "'read-only' parameter of profile is set to 'on'."});
            EXPECT_EQ(restarted.GetInt("MinMode"), 0) << "nothing written";
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes.front();
            EXPECT_EQ(restarted.GetInt("MinMode"), 1);
            // The flag is stored together with the changes it did not block.
            EXPECT_EQ(restarted.IsProfReadOnly(office), 1);
        }
    }
}

// Before an operation that would lose the other pages' changes (a change of the active
// profile, an export of the active one) the sheet asks about them; No drops them: the page
// shows the values of the profile then active and nothing of the change is stored.
TEST_F(ProfileFiles, AnsweringNoBeforeAProfileOperationDropsThePagesChanges) {
    // Two profiles with different MinMode values, 0 in A and 2 in B, let each case tell from the
    // Minimize page whose values are shown.
    const int a = m_store.GetActiveProf();
    m_store.SetProfName(a, "A");
    const int b = m_store.NewProf(-1, -1);
    m_store.SetProfName(b, "B");
    // SetInt writes to the active profile, so B is made active for this one value and A again
    // afterwards.
    m_store.SetActiveProf(b);
    m_store.SetInt("MinMode", 2, FALSE);
    m_store.SetActiveProf(a);
    ASSERT_TRUE(m_store.WriteRegOpt());
    path = m_sound.File("a.bsh");
    struct Case {
        const char* name;
        int button;
        int active;           // afterwards
        int shownControl;     // the Minimize choice then shown
        const char* question; // null: the Minimize page is only looked at, and nothing asked
    };
    // The control shown follows MinMode: taskbar for 0, hide for 2. The tray, 1, is what the test
    // clicks, so it belongs to neither profile and would reveal a change that was kept.
    const Case cases[] = {
        {"export", IDC_PROF_EXPORT, a, IDC_MIN_TASKBAR,
         "This operation creates a copy of the A profile on disk. Do you want to save your changes in the "
         "'A' "
         "profile?"},
        {"activate", IDC_PROF_ACTIVATE, b, IDC_MIN_HIDE,
         "This operation changes the active profile. Do you want to save your changes in the 'A' profile?"},
        {"activate after a look", IDC_PROF_ACTIVATE, b, IDC_MIN_HIDE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> asked;
        // Records each question and answers No; in the last case the record must stay empty.
        answer = [&](const char* text, UINT) {
            asked.emplace_back(text);
            return IDNO;
        };
        // Both start with the failing value, so a body that stops early cannot pass the checks
        // after the sheet.
        bool shown = false, modified = true;
        COpt sheet(&owner);
        RunSheet(sheet, [&] {
            COptPage* page = ShowTreePage(sheet, "Minimize");
            ASSERT_NE(page, nullptr);
            if (c.question) {
                dlgtest::ClickBox(page->GetDlgItem(IDC_MIN_TRAY)->m_hWnd);
                ASSERT_TRUE(page->m_bModified);
            }
            // to the Profiles page; B is the row below A
            uitest::Click(sheet.GetDlgItem(IDC_OPT_PROFBTN)->m_hWnd);
            uitest::Pump(20);
            auto* profiles = dynamic_cast<COptProfile*>(sheet.GetPage(sheet.GetCurrentIndex()));
            ASSERT_NE(profiles, nullptr);
            if (c.button == IDC_PROF_ACTIVATE) {
                CWnd* list = profiles->GetDlgItem(IDC_PROF_LIST);
                // The key goes to the list, so it needs the focus; moving down selects B, which
                // enables the Activate button.
                list->SetFocus();
                uitest::PressKey(list->m_hWnd, VK_DOWN);
                uitest::Pump(20);
            }
            uitest::Click(profiles->GetDlgItem(c.button)->m_hWnd);
            uitest::Pump(20);
            // The page is brought up again after the operation, so its controls show what it
            // loaded for the profile active by then.
            page = ShowTreePage(sheet, "Minimize");
            ASSERT_NE(page, nullptr);
            shown = page->IsDlgButtonChecked(c.shownControl) == BST_CHECKED;
            modified = page->m_bModified != FALSE;
            // OK and not Cancel, so a change that had survived the No would be written and found
            // below.
            uitest::Click(sheet.GetDlgItem(IDOK)->m_hWnd);
        });
        EXPECT_EQ(asked, c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
        EXPECT_TRUE(shown) << "the profile's own mode";
        EXPECT_FALSE(modified);
        CAppOptProf restarted;
        OpenStore(restarted);
        EXPECT_EQ(restarted.GetActiveProf(), c.active);
        // Both profiles are checked, because the dropped change could have gone to the one active
        // before or to the one active after.
        restarted.SetActiveProf(a);
        EXPECT_EQ(restarted.GetInt("MinMode"), 0) << "the dropped change reached A neither";
        restarted.SetActiveProf(b);
        EXPECT_EQ(restarted.GetInt("MinMode"), 2) << "nor B";
        // The activate cases leave B active in the registry; writing A back gives the next case
        // the same start.
        m_store.SetActiveProf(a);
        ASSERT_TRUE(m_store.WriteRegOpt());
    }
}
