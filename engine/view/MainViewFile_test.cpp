// The main view's files on a real engine: bookmark intervals saved under names built from their
// notes (inside the chosen folder, never over an existing file), a save cancelled midway, the
// names of Auto Save mode, and mail through the mail layer's outbox.

#include "ViewFixture.h"

#include "CommDlg.h"
#include "FileHelpers.h"
#include "Mapi.h"
#include "Root.h"
#include "SaveAsDlg.h"
#include "SaveNames.h"
#include "WindowHooks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <set>

using namespace viewtest;
namespace fs = std::filesystem;

namespace {
constexpr DWORD kSec = 16000; // bytes of a second at 8000 Hz, 16-bit mono

// Cuts the half-open byte range from..to out of b, the same convention as the intervals and
// selections of the view. Both ends must lie inside b with from not above to, since the iterators
// are not checked.
Bytes Part(const Bytes& b, DWORD from, DWORD to) {
    return Bytes(b.begin() + from, b.begin() + to);
}

// The wait state is zero when no background operation holds the engine. The tests pass this to
// Until after a command that only starts its work.
bool Idle() {
    return g_WaitState.load() == 0;
}

// Lists one level of the folder, subfolders included by name, so a stray folder shows up in a
// comparison as well as a stray file. A set makes the result independent of the order in which the
// directory is read.
std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

// The single byte 'x' is no sound file, so a test can later tell by the content whether the file
// was overwritten.
void Touch(const std::string& path) {
    wavtest::WriteFile(path, Bytes{'x'});
}

// A view whose engine's first progress report of a save asks the save to stop, as the cancel
// image does while it runs.
class CCancellingView : public CMainView {
public:
    // Make builds its view from a runtime class, so a variant of the view needs dynamic creation
    // to be handed to it.
    DECLARE_DYNCREATE(CCancellingView)
    void ProgressSet(int percent) override {
        CMainView::ProgressSet(percent);
        // Set at each report, not just the first, so the request stands until the operation ends.
        // The cancel test then checks that the end clears it, or the next operation would be
        // stopped too.
        g_WaitCancel.abort = true;
    }
};
IMPLEMENT_DYNCREATE(CCancellingView, CMainView)

// A view whose engine holds its background operation at the first progress report, as it does
// while the program asks whether to interrupt it.
class CHoldingView : public CMainView {
public:
    DECLARE_DYNCREATE(CHoldingView)
    void ProgressSet(int percent) override {
        CMainView::ProgressSet(percent);
        // The exchange lets only the first report after a reset set the pause. Without it the next
        // report would pause the engine again after the test has released it, and the wait for the
        // end would run out.
        if (!held.exchange(true))
            g_WaitCancel.pause = true;
    }
    // Static, because the view is made through its runtime class and handled as a CMainView. The
    // value outlives each view, so a test sets it back to false before it makes one.
    static inline std::atomic<bool> held{false};
};
IMPLEMENT_DYNCREATE(CHoldingView, CMainView)
} // namespace

// Runs the same course for a save and for an insert: start the operation, hold it at its first
// progress report, try commands that would change or play the sound, release it, then compare view
// and disk byte for byte.
TEST(MainViewFile, EditsWhileASaveOrAnInsertRunsAreRefusedWithAWordAndDiskAndViewAgree) {
    InsertFileHost host;
    for (const UINT op : {viewcmd::Save, viewcmd::InsertFile}) {
        SCOPED_TRACE(op == viewcmd::Save ? "save" : "insert");
        Fixture f(Samples(100));
        CHoldingView::held = false;
        CMainView* v = f.Make(RUNTIME_CLASS(CHoldingView));
        ASSERT_TRUE(v);
        CMainView::SetHost(&host);
        std::vector<std::string> boxes;
        // Records each box instead of showing it, so a refused command cannot block the test and
        // its text can be counted.
        dict::ui::SetMessageBoxHook([&](HWND, const char* text, const char*, UINT) {
            boxes.emplace_back(text ? text : "");
            return IDOK;
        });
        f.opts.SetBool("ViewShowMark", TRUE, FALSE);
        // more than one copy block each (a save copies 1 MB at a time): the engine holds between blocks
        const Bytes original = Samples(160 * 8000, 8), extra = Samples(5 * 8000, 5);
        host.insert = f.File("extra.wav");
        wavtest::WriteFile(host.insert, Wav(extra));
        ASSERT_TRUE(f.Open(original, "work.wav"));
        // Cuts out the second from 16000 to 32000, which leaves the sound modified and in two
        // pieces.
        v->SetSelection(kSec, 2 * kSec);
        v->DoCommand(viewcmd::Delete);
        // Gives Delete something it could remove while the operation runs, so its refusal is not
        // just an empty selection. It also puts the insert at position 0, where the expected bytes
        // below have it.
        v->SetSelection(0, kSec);
        // Taken after the Delete, so the insert alone must account for the one step more that is
        // expected later.
        const int undo = v->GetUndoCount();
        v->DoCommand(op);
        // The command returns before its work is done. Only when the held flag is set is the
        // operation known to be under way, and the refusals below would prove nothing before that.
        ASSERT_TRUE(f.Until([] { return CHoldingView::held.load(); })) << "the operation reports progress";
        ASSERT_FALSE(Idle());
        // a Delete, an Undo, a new bookmark and Play wait for the end; the menus show them grey
        for (const UINT cmd : {viewcmd::Delete, viewcmd::Undo, viewcmd::BookNew, viewcmd::Play}) {
            // Both ways in are tried: the check that greys the menu item, and the command itself,
            // as a key could send it. Each of the four commands must add exactly one box, hence
            // the four equal texts below.
            EXPECT_FALSE(v->CheckCmd(cmd)) << cmd;
            v->DoCommand(cmd);
        }
        EXPECT_EQ(boxes,
                  std::vector<std::string>(
                      4, "Please wait: the sound is being saved, inserted or pasted. Try again when that "
                         "has ended, or cancel it."));
        EXPECT_FALSE(v->IsPlayingNow());
        EXPECT_TRUE(v->CheckCmd(viewcmd::Markers)) << "what leaves the sound alone stays";
        // Releases the engine. The held flag stays true, so no later report in this pass pauses it
        // again.
        g_WaitCancel.pause = false;
        ASSERT_TRUE(f.Until(Idle));
        f.Events();
        // The original without its second second: 2,560,000 bytes less 16,000 make 2,544,000. Had
        // one of the refused commands got through, the bytes would differ.
        Bytes want(original.begin(), original.begin() + kSec);
        want.insert(want.end(), original.begin() + 2 * kSec, original.end());
        if (op == viewcmd::InsertFile) {
            want.insert(want.begin(), extra.begin(), extra.end()); // at the position 0
            EXPECT_EQ(v->GetUndoCount(), undo + 1);
            EXPECT_EQ(SoundOf(v), want);
            // The insert changes only the view's sound, so this pass needs a save of its own
            // before the disk can be compared. It runs through without a hold because held is
            // still true.
            v->DoCommand(viewcmd::Save);
            ASSERT_TRUE(f.Until(Idle));
            f.Events();
        }
        EXPECT_EQ(WavData(f.File("work.wav")), want) << "the disk has what the view shows";
        EXPECT_EQ(SoundOf(v), want);
        EXPECT_EQ(v->GetSound()->GetModified(), 0);
        // The hook refers to the boxes of this pass, which end with the loop body, so it has to go
        // before they do.
        dict::ui::SetMessageBoxHook(nullptr);
        CMainView::SetHost(nullptr);
    }
}

// Saves five intervals through the real dialog, with notes that are empty, hold control characters
// or look like paths, and checks the names given, the bytes written and that nothing landed
// outside the chosen folder.
TEST(MainViewFile, IntervalsAreSavedUnderTheirNotesInsideTheChosenFolder) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    f.opts.SetBool("BookDisPrompt", FALSE, FALSE); // one question for the series
    const Bytes sound = Samples(8 * 8000, 6);
    ASSERT_TRUE(f.Open(sound, "take.wav"));
    const std::string out = f.File("out");
    fs::create_directory(out);
    Touch(out + "/rec_intro.wav"); // taken already: the series takes the next free name
    // Taken after the folder "out" was made, so that folder is in both listings and only files
    // that strayed beside it make a difference.
    const std::set<std::string> before = FilesIn(f.Folder());
    v->SetIntervalsForSave({
        {1, 0, kSec, "intro", ""},
        {2, 2 * kSec, 3 * kSec, "", ""},
        {3, 3 * kSec, 4 * kSec, "../../evil", ""},
        {4, 4 * kSec, 5 * kSec,
         "a\x01"
         "b.. ",
         ""},
        {5, 5 * kSec, 6 * kSec, "/etc/passwd", ""},
    });
    std::string shot;
    std::vector<std::string> problems;
    // Registered before SaveIntervals, because that call does not return while its dialog is open.
    // The callback fills in the dialog and presses OK from inside the modal loop.
    dict::ui::test::WhenModal([&] {
        CSaveAsDlg* d = CSaveAsDlg::Running();
        HWND dlg = d ? d->GetDialogWnd() : nullptr;
        // A failed assertion here leaves only the callback, not the test.
        ASSERT_NE(dlg, nullptr);
        char label[64] = {};
        ::GetDlgItemText(dlg, 3000, label, sizeof label);
        EXPECT_STREQ(label, "prefix:") << "the name field asks for a prefix";
        shot = dict::ui::test::Screenshot(dlg, "saveas_interval_prefix");
        problems = dict::ui::test::LayoutProblems(dlg);
        ::SetDlgItemText(dlg, FILEDLG_NAME, (out + "/rec").c_str());
        dict::ui::test::Click(::GetDlgItem(dlg, IDOK));
    });
    // Returns once the dialog is answered and the series has started; the files are complete only
    // when the engine is idle again.
    ASSERT_TRUE(v->SaveIntervals(TRUE));
    ASSERT_TRUE(f.Until(Idle, 20000));
    EXPECT_FALSE(dict::ui::test::IsBlankImage(shot));
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    // From the prefix "rec": "intro" gives rec_intro, which is taken, so it becomes "rec_intro
    // (2)". The empty note gives plain "rec" with no underscore. Slashes turn into spaces, so
    // "../../evil" becomes "rec_.. .. evil" and "/etc/passwd" becomes "rec_ etc passwd". The
    // fourth note loses its control character and the dots and space at its end, which leaves
    // "rec_ab". The sixth entry is the file that was there before.
    const std::set<std::string> expected = {"rec_intro.wav",      "rec_intro (2).wav", "rec.wav",
                                            "rec_.. .. evil.wav", "rec_ab.wav",        "rec_ etc passwd.wav"};
    EXPECT_EQ(FilesIn(out), expected);
    std::set<std::string> after = FilesIn(f.Folder());
    after.erase("tmp"); // the engine's own work folder
    EXPECT_EQ(after, before) << "nothing beside the chosen folder";
    EXPECT_EQ(wavtest::ReadFile(out + "/rec_intro.wav"), Bytes{'x'}) << "the existing file is kept";
    // Each file holds just its interval's bytes: the first 0 to 16000, the second 32000 to 48000,
    // the fourth 64000 to 80000.
    EXPECT_EQ(WavData(out + "/rec_intro (2).wav"), Part(sound, 0, kSec));
    EXPECT_EQ(WavData(out + "/rec.wav"), Part(sound, 2 * kSec, 3 * kSec));
    EXPECT_EQ(WavData(out + "/rec_ab.wav"), Part(sound, 4 * kSec, 5 * kSec));
    EXPECT_FALSE(v->HasSelection()) << "the selection of before the series comes back";
}

// Checks the name helpers directly, without a view: free numbers, the cleaning of notes, the
// folder test and time stamps.
TEST(MainViewFile, FreeNamesNeverOverwriteAndNamesStayInTheirFolder) {
    dict::test::TestRoot root;
    const CString dir = CString(root.Path().c_str()) + "/";
    Touch(root.File("n.wav"));
    EXPECT_EQ(std::string(savenames::FreeName(dir, "n", ".wav")), root.File("n (2).wav"));
    // Adds the numbers 2 to 1001, which with the plain n.wav makes 1001 names. The search gives up
    // there and returns an empty name, so a caller must check for empty before it writes.
    for (int i = 2; i <= 1001; ++i)
        Touch(root.File("n (" + std::to_string(i) + ").wav"));
    EXPECT_TRUE(savenames::FreeName(dir, "n", ".wav").IsEmpty()) << "1001 names taken: none is given";
    // Characters not allowed in file names each become one space, so the five at the end of the
    // second case leave five spaces. Control characters such as the tab vanish without one. Dots
    // and spaces at the end stay, since cutting them is the work of TrimName.
    struct Case {
        const char* note;
        const char* name;
    } cases[] = {{"intro", "intro"},
                 {"a:b*c?\"<>|", "a b c     "},
                 {"tab\there", "tabhere"},
                 {"dots...  ", "dots...  "},
                 {"..", ".."},
                 {"x/../y", "x .. y"}};
    for (const Case& c : cases)
        EXPECT_EQ(std::string(savenames::CleanText(c.note)), c.name) << c.note;
    EXPECT_EQ(std::string(savenames::TrimName("dots...  ")), "dots");
    // Trimming takes dots and spaces from the end but leaves the first character, so this text
    // shrinks to one space and not to nothing.
    EXPECT_EQ(std::string(savenames::TrimName(" . ")), " ");
    // Only a file directly in the folder counts. A path that climbs out with ".." is refused, and
    // so is one in a subfolder.
    EXPECT_TRUE(savenames::IsInFolder(dir, dir + "a.wav"));
    EXPECT_FALSE(savenames::IsInFolder(dir, dir + "../a.wav"));
    EXPECT_FALSE(savenames::IsInFolder(dir, dir + "sub/a.wav"));
    // a time-stamped name already taken (two parts in one second) gets _2, then _3
    SYSTEMTIME t{};
    // Month, day and time are padded to two digits: hour 9, minute 5 and second 4 give 090504. The
    // extension is passed here without its dot, unlike the one for FreeName.
    t.wYear = 2026, t.wMonth = 3, t.wDay = 7, t.wHour = 9, t.wMinute = 5, t.wSecond = 4;
    const std::string first = root.File("mur20260307_090504.wav");
    EXPECT_EQ(std::string(savenames::TimeStampName(dir, "mur", t, "wav")), first);
    // The name counts as taken only because the file now exists. Asking twice without creating it
    // would give the same name again.
    Touch(first);
    EXPECT_EQ(std::string(savenames::TimeStampName(dir, "mur", t, "wav")),
              root.File("mur20260307_090504_2.wav"));
    Touch(root.File("mur20260307_090504_2.wav"));
    EXPECT_EQ(std::string(savenames::TimeStampName(dir, "mur", t, "wav")),
              root.File("mur20260307_090504_3.wav"));
}

// The view asks for the stop at the first progress report, when part of the sound has been copied
// and part has not. Neither the file on disk nor the work in the view may show a trace of the
// attempt.
TEST(MainViewFile, ASaveCancelledMidwayLeavesTheOldFileWholeAndTheSoundModified) {
    Fixture f(Samples(100));
    CMainView* v = f.Make(RUNTIME_CLASS(CCancellingView));
    ASSERT_TRUE(v);
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    // 160 s are 2,560,000 bytes, and two blocks of 1 MB hold 2,097,152, so the stop comes before
    // the copy is complete.
    const Bytes original = Samples(160 * 8000, 8); // over two of the save's 1 MB copy blocks
    ASSERT_TRUE(f.Open(original, "keep.wav"));
    v->SetSelection(kSec, 2 * kSec);
    v->DoCommand(viewcmd::Delete); // two pieces: the save copies them block by block
    // Kept before the save, to show that the cancelled save changes nothing in the view.
    const Bytes edited = SoundOf(v);
    v->DoCommand(viewcmd::Save);
    ASSERT_TRUE(f.Until(Idle));
    f.Events();
    // Compared with the sound from before the Delete: a save that wrote straight into the old file
    // would leave a mixture here.
    EXPECT_EQ(WavData(f.File("keep.wav")), original);
    EXPECT_NE(v->GetSound()->GetModified(), 0);
    EXPECT_EQ(SoundOf(v), edited);
    // The count is 2 after a single Delete, in the full-disk test as well; a save that dropped the
    // history would lower it.
    EXPECT_EQ(v->GetUndoCount(), 2) << "the history stays";
    EXPECT_FALSE(g_WaitCancel.abort.load()) << "the end of the operation clears the request";
}

// A file system of its own, mounted small for one test (needs the right to mount).
class SmallDisk {
public:
    // Mounts a tmpfs of the given size over the folder, for example "size=128k" for 128. A failed
    // mount is kept as a state with its reason, so the test can skip itself on a machine without
    // the right to mount.
    SmallDisk(const std::string& where, int kilobytes) : m_path(where) {
        fs::create_directories(where);
        const std::string size = "size=" + std::to_string(kilobytes) + "k";
        m_mounted = ::mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) == 0;
        m_why = m_mounted ? "" : std::string("no tmpfs could be mounted here: ") + std::strerror(errno);
    }
    // Unmounts only what was mounted. The lazy detach works even while a file on the disk is still
    // open, where a plain unmount would fail as busy. That matters here: the disk is declared
    // after the fixture and so goes first, while the view still exists.
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }

private:
    std::string m_path, m_why;
    bool m_mounted = false;
};

TEST(MainViewFile, ASaveOnAFullDiskSaysWhyKeepsTheWorkAndLeavesTheOldFileWhole) {
    Fixture f(Samples(100));
    SmallDisk disk(f.File("small"), 128);
    // Lacking the right to mount says nothing about the save, so the test is skipped with the
    // reason and does not fail.
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    f.opts.SetBool("ViewShowMark", TRUE, FALSE);
    std::vector<std::string> boxes;
    dict::ui::SetMessageBoxHook([&](HWND, const char* text, const char*, UINT) {
        boxes.emplace_back(text ? text : "");
        return IDCANCEL; // the disk stays full
    });
    // 5 s of 8 s sound (80 KB) on a disk of 128 KB: the new file of 72 KB does not fit beside it
    const std::string path = f.File("small/letter.wav");
    const Bytes original = Samples(5 * 8000, 6);
    wavtest::WriteFile(path, Wav(original));
    ASSERT_TRUE(v->OpenFile(1, path.c_str()));
    // Removes half a second, 8,000 of 80,000 bytes. The new file of 72,000 bytes and the old one
    // of 80,000 together need 152,000, more than the 131,072 of the disk, so a save that keeps the
    // old file until the new one is complete must run out of room.
    v->SetSelection(kSec, kSec + kSec / 2);
    v->DoCommand(viewcmd::Delete);
    const Bytes edited = SoundOf(v);
    v->DoCommand(viewcmd::Save);
    ASSERT_TRUE(f.Until(Idle));
    f.Events(50);
    const std::string why = "The disk is full while accessing ";
    // Exactly one question: after Cancel the save must not try again by itself.
    ASSERT_EQ(boxes.size(), 1u);
    // Finding the text at position 0 means "starts with". Only the beginning is fixed, as the
    // message goes on after it.
    EXPECT_EQ(boxes[0].rfind(why, 0), 0u) << boxes[0];
    // after the question the view says that the file was not saved, and why
    const std::string status = v->GetStatusText().GetString();
    EXPECT_EQ(status.rfind("Not saved, your changes are kept: " + why, 0), 0u) << status;
    EXPECT_EQ(WavData(path), original) << "the old file is whole";
    EXPECT_EQ(SoundOf(v), edited) << "the work stays in the view";
    EXPECT_NE(v->GetSound()->GetModified(), 0);
    EXPECT_EQ(v->GetUndoCount(), 2);
    // The partly written file must be gone too, or it would go on filling the disk.
    EXPECT_TRUE(FilesIn(f.File("small")) == std::set<std::string>{"letter.wav"}) << "no temporary file left";
    dict::ui::SetMessageBoxHook(nullptr);
}

// Saves new files under three masks and then one over an existing file, and reads the rights back
// from the file system.
TEST(MainViewFile, ANewFileFollowsTheUsersMaskAndAReplacedOneKeepsItsRights) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    // The rights are 0666 without the bits of the mask: 027 takes write from the group and
    // everything from the others, which leaves 0640.
    const struct {
        mode_t mask;
        unsigned want;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}};
    for (const auto& c : cases) {
        // The mask belongs to the whole process, so the old one is kept and put back straight
        // after the save.
        const mode_t old = ::umask(c.mask);
        // The mask in octal is part of the name, so each case saves to a path that does not exist
        // yet and the file is really new.
        const std::string path = f.File(FormatStr("new%o.wav", c.mask).str());
        ASSERT_TRUE(f.Open(Samples(8000, 2), "source.wav"));
        // Changes the sound, so that there is something to save.
        v->GetSound()->SetRecComment("fresh", TRUE);
        ASSERT_TRUE(v->GetSound()->SaveFile(path.c_str(), FALSE));
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.want) << "mask " << std::oct << c.mask;
    }
    // a file saved over keeps its own rights
    const std::string kept = f.File("kept.wav");
    wavtest::WriteFile(kept, Wav(Samples(8000, 3)));
    // 0604 could come from a new file only under the unusual mask 062, so finding it after the
    // save shows that the rights were carried over.
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    ASSERT_TRUE(v->OpenFile(1, kept.c_str()));
    v->GetSound()->SetRecComment("again", TRUE);
    ASSERT_TRUE(v->GetSound()->SaveFile(kept.c_str(), FALSE));
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST(MainViewFile, AutoSaveNamesTakeThePrefixAsTextAndNeverAnExistingFile) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    const std::string dir = f.File("parts");
    fs::create_directory(dir);
    f.opts.SetStr("ASWhereFold", dir.c_str(), FALSE);
    // Type 0 numbers the files; type 1, set further down, stamps them with the time.
    f.opts.SetInt("ASWhereTypeGen", 0, FALSE);
    // The next number is one above the highest in the folder for the same prefix, whatever the
    // extension: 7 and 12 give 13, and a .txt with 13 gives 14. Per cent signs in a prefix are
    // plain text. With "100%" the file "100%%_000009.wav" belongs to another prefix, so 2 leads to
    // 3 and not 9 to 10.
    struct Case {
        const char* prefix;
        std::vector<std::string> present;
        const char* next;
    } cases[] = {
        {"Rec", {"Rec_000007.wav", "Rec_000012.mp3"}, "Rec_000013.wav"},
        {"Rec", {"Rec_000012.mp3", "Rec_000013.txt"}, "Rec_000014.wav"},
        {"", {}, "000001.wav"},
        {"%s%n", {"%s%n_000004.wav"}, "%s%n_000005.wav"},
        {"100%", {"100%_000002.wav", "100%%_000009.wav"}, "100%_000003.wav"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (const std::string& p : c.present)
            Touch(dir + "/" + p);
        f.opts.SetStr("ASWherePrefix", c.prefix, FALSE);
        // Forgets the last number given, so that each case counts from the files in its folder
        // alone.
        v->SetSequence(0);
        ASSERT_TRUE(v->GetAutoSaveName()) << c.prefix;
        EXPECT_EQ(std::string(v->GetCurAutoSaveFile()), dir + "/" + c.next) << c.prefix;
    }
    // the number goes on from the last one given (3), whatever the prefix
    f.opts.SetStr("ASWherePrefix", "", FALSE);
    ASSERT_TRUE(v->GetAutoSaveName());
    EXPECT_EQ(std::string(v->GetCurAutoSaveFile()), dir + "/000004.wav");

    // time stamps: a second part in the same second (or a clock set back) gets a number
    f.opts.SetInt("ASWhereTypeGen", 1, FALSE);
    f.opts.SetStr("ASWherePrefix", "%n", FALSE);
    ASSERT_TRUE(v->GetAutoSaveName());
    const std::string first = v->GetCurAutoSaveFile().GetString();
    EXPECT_EQ(first.rfind(dir + "/%n_", 0), 0u) << first;
    Touch(first);
    ASSERT_TRUE(v->GetAutoSaveName());
    const std::string second = v->GetCurAutoSaveFile().GetString();
    EXPECT_NE(second, first);
    EXPECT_FALSE(IsFileExist(second.c_str()));
    // Cuts "_2.wav" from the second name and ".wav" from the first; equal rests mean that both
    // fell in the same second, and then the suffix must be _2. If the clock moved on between the
    // calls, the second name has a new stamp and no suffix, and the check does not apply.
    if (second.substr(0, second.size() - 6) == first.substr(0, first.size() - 4)) {
        EXPECT_EQ(second.substr(second.size() - 6), "_2.wav");
    }

    // a folder that is not there
    f.opts.SetStr("ASWhereFold", f.File("gone").c_str(), FALSE);
    // Cleared first, so that the text compared below can only come from this call.
    theLastError.Clear();
    EXPECT_FALSE(v->GetAutoSaveName());
    // The name from the last successful call must not linger, or the next part could be written
    // under it.
    EXPECT_TRUE(v->GetCurAutoSaveFile().IsEmpty());
    EXPECT_EQ(std::string(theLastError.GetText()),
              "The folder '" + f.File("gone") +
                  "' for saving files in Auto Save mode is not found.\nTo select the folder, use the Auto "
                  "Save tab of "
                  "the configuration dialog.");
}

// Sends the open sound by the mail command with the outbox switched on, then reads the one message
// it leaves there as a file.
TEST(MainViewFile, MailGoesThroughTheMailLayerWithTheSoundAttached) {
    struct MailHost : IMainViewHost {
        BOOL IsPlayerOnly() override { return FALSE; }
        BOOL IsMailLoaded() override { return TRUE; }
    } host;
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    fs::create_directories(dict::ConfigDir());
    // Written before the command, because this setting makes the mail layer put the message into
    // the outbox folder, where the test can read it.
    wavtest::WriteFile(dict::ConfigDir() + "/mail.conf", Bytes{'o', 'u', 't', 'b', 'o', 'x', '=', '1', '\n'});
    CMainView::SetHost(&host);
    ASSERT_TRUE(f.Open(Samples(8000, 3), "memo.wav"));
    v->GetSound()->SetRecComment("changed", TRUE); // modified: a copy goes, not the file
    v->DoCommand(viewcmd::Mail);
    // The host is a local object, so it is taken out before the first check that may leave the
    // test.
    CMainView::SetHost(nullptr);
    const std::string outbox = dict::mapi::OutboxDir();
    ASSERT_TRUE(fs::exists(outbox));
    const std::set<std::string> mails = FilesIn(outbox);
    ASSERT_EQ(mails.size(), 1u);
    const Bytes eml = wavtest::ReadFile(outbox + "/" + *mails.begin());
    const std::string text(eml.begin(), eml.end());
    // The subject carries the sound's own name, although what was attached is a temporary copy.
    EXPECT_NE(text.find("Subject: memo.wav"), std::string::npos);
    EXPECT_NE(text.find("memo.wav\""), std::string::npos) << "the attachment carries the sound's name";
    // the temporary copy is gone again
    for (const std::string& name : FilesIn(f.Folder()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// Follows one view through the answers to the question about unsaved changes: Yes saves before the
// next file opens, Cancel keeps everything, No drops the changes.
TEST(MainViewFile, NewAndOpenAskFirstAndGoOnOnlyAfterTheSave) {
    struct Host : IMainViewHost {
        std::vector<std::string> titles;
        BOOL IsPlayerOnly() override { return FALSE; }
        void SetTitleText(const char* text, int percent) override {
            // Only -2 carries a real title; other values are the progress of a running operation
            // and would mix into the list.
            if (percent == -2)
                titles.emplace_back(text ? text : "");
        }
    } host;
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    CMainView::SetHost(&host);
    std::vector<std::string> boxes;
    // The hook reads this by reference, so the later steps change the answer without a new hook.
    int answer = IDYES;
    dict::ui::SetMessageBoxHook([&](HWND, const char* text, const char*, UINT) {
        boxes.emplace_back(text ? text : "");
        return answer;
    });
    const Bytes first = Samples(8000, 1), second = Samples(4000, 2);
    ASSERT_TRUE(f.Open(first, "a.wav"));
    wavtest::WriteFile(f.File("b.wav"), Wav(second));
    v->GetSound()->SetRecComment("kept", TRUE);

    // the open file again, as a quoted path with text after it: nothing happens, nothing asked
    EXPECT_TRUE(v->OpenFile(0, ("\"" + f.File("a.wav") + "\" /play").c_str()));
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(v->GetSound()->GetModified(), 0);

    // another file (through a link to it) with unsaved changes, Yes: the open waits for the
    // background save
    fs::create_symlink(f.File("b.wav"), f.File("link.wav"));
    // FALSE means not opened yet: the save runs in the background and the open follows once it has
    // ended and the events are handled.
    EXPECT_FALSE(v->OpenFile(0, ("\"" + f.File("link.wav") + "\"").c_str()));
    EXPECT_EQ(boxes, std::vector<std::string>{"Save changes to a.wav?"});
    ASSERT_TRUE(f.Until(Idle));
    f.Events();
    // The path is that of the file the link points to, not of the link.
    EXPECT_EQ(std::string(v->GetSound()->GetFilePath()), f.File("b.wav"));
    EXPECT_EQ(SoundOf(v), second);
    // Read back with a fresh object, so the comment must have reached the disk and not just the
    // view.
    CWaveFile saved;
    ASSERT_EQ(saved.OpenWFile(f.File("a.wav").c_str()), 1);
    EXPECT_EQ(std::string(saved.GetRecComment()), "kept");
    ASSERT_FALSE(host.titles.empty());
    EXPECT_EQ(host.titles.back(), "b.wav");

    // New with changes, No: dropped at once; Cancel: everything stays
    v->GetSound()->SetRecComment("dropped", TRUE);
    // Cancel is tried before No, because it leaves the change in place and the second New has to
    // ask again.
    answer = IDCANCEL;
    v->DoCommand(viewcmd::New);
    EXPECT_EQ(std::string(v->GetSound()->GetFilePath()), f.File("b.wav"));
    answer = IDNO;
    v->DoCommand(viewcmd::New);
    EXPECT_TRUE(v->GetSound()->GetFilePath().IsEmpty());
    EXPECT_EQ(v->GetSound()->GetLength(), 0u);
    EXPECT_EQ(host.titles.back(), "Untitled");
    dict::ui::SetMessageBoxHook(nullptr);
    CMainView::SetHost(nullptr);
}

// SaveModified starts a save on Yes and returns FALSE in both halves. Whether the window closes is
// decided afterwards, by how the save ended.
TEST(MainViewFile, TheEndOfTheProgramWaitsForTheSaveAndHappensOnlyWhenItWorked) {
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    dict::ui::SetMessageBoxHook([](HWND, const char*, const char*, UINT) { return IDYES; });
    // a save that fails (its folder is gone): the program stays, the sound stays modified
    const std::string gone = f.File("gone");
    fs::create_directory(gone);
    wavtest::WriteFile(gone + "/memo.wav", Wav(Samples(4000, 1)));
    ASSERT_TRUE(v->OpenFile(1, (gone + "/memo.wav").c_str()));
    v->GetSound()->SetRecComment("words", TRUE);
    // Removed after the file was opened and changed, so the open works and only the save finds no
    // place to write.
    fs::remove_all(gone);
    EXPECT_FALSE(v->SaveModified(5));
    ASSERT_TRUE(f.Until(Idle));
    f.Events(100);
    EXPECT_TRUE(::IsWindow(f.frame->m_hWnd));
    EXPECT_NE(v->GetSound()->GetModified(), 0);

    // a save that works: then the main window closes
    ASSERT_TRUE(f.Open(Samples(4000, 1), "memo.wav"));
    v->GetSound()->SetRecComment("words", TRUE);
    EXPECT_FALSE(v->SaveModified(5)) << "the end waits for the save";
    ASSERT_TRUE(f.Until(Idle));
    // The handle is copied while the frame lives. The closing frame deletes itself, so reading it
    // through f.frame during the wait would touch freed memory.
    HWND frame = f.frame->m_hWnd;
    EXPECT_TRUE(f.Until([&] { return !::IsWindow(frame); }, 5000));
    f.frame = nullptr; // the closed frame deleted itself
    f.view = nullptr;
    dict::ui::SetMessageBoxHook(nullptr);
    CWaveFile saved;
    ASSERT_EQ(saved.OpenWFile(f.File("memo.wav").c_str()), 1);
    EXPECT_EQ(std::string(saved.GetRecComment()), "words");
}

// Sends the Auto Save messages by hand, without a recording, and checks what the host and the
// view's client are told for a part begun, kept and deleted.
TEST(MainViewFile, AutoSavePartsTellTheTitleTheRecentListAndTheClient) {
    struct Host : IMainViewHost {
        std::vector<std::string> titles, recent;
        int flashes = 0;
        BOOL IsPlayerOnly() override { return FALSE; }
        void SetTitleText(const char* text, int percent) override {
            if (percent == -2)
                titles.emplace_back(text ? text : "");
        }
        void AddToRecentFileList(const char* path) override { recent.emplace_back(path ? path : ""); }
        void StartFlash() override { ++flashes; }
    } host;
    Fixture f(Samples(100));
    CMainView* v = f.Make();
    ASSERT_TRUE(v);
    f.opts.SetInt("ASWhereTypeGen", 0, FALSE);
    f.opts.SetStr("ASWherePrefix", "part", FALSE);
    f.opts.SetBool("ASWhenStart", TRUE, FALSE);
    f.opts.SetInt("ASWhenPause", 1, FALSE); // a part at each pause
    f.opts.SetBool("ASNotifyFlash", TRUE, FALSE);
    CMainView::SetHost(&host);
    // Fixes the name part_000001.wav beforehand, which the title and the recent list are then
    // expected to show.
    ASSERT_TRUE(v->GetAutoSaveName());
    ::SendMessage(v->m_hWnd, WM_AUTOSAVEFILE, 1, 0); // not recording: nothing
    EXPECT_TRUE(host.titles.empty());
    // Puts the view in the recording state without a device. The same message was ignored a moment
    // ago, and now it must take effect.
    v->SetStateForTest(FALSE, TRUE, FALSE);
    ::SendMessage(v->m_hWnd, WM_AUTOSAVEFILE, 1, 0); // the next part began
    ::SendMessage(v->m_hWnd, WM_AUTOSAVEFILE, 0, 0); // a part was completed and kept
    ::SendMessage(v->m_hWnd, WM_AUTOSAVEFILE, 0, 1); // ... and one deleted
    v->SetStateForTest(FALSE, FALSE, FALSE);
    CMainView::SetHost(nullptr);
    // Of the three messages only the kept part enters the list; a deleted part would leave an
    // entry that leads nowhere.
    EXPECT_EQ(host.recent, std::vector<std::string>{f.File("part_000001.wav")});
    // The title names the part when it begins and falls back to the general text whenever one
    // ends, kept or deleted, hence the text twice.
    EXPECT_EQ(host.titles, (std::vector<std::string>{"part_000001.wav", "Auto Save mode is active",
                                                     "Auto Save mode is active"}));
    EXPECT_EQ(host.flashes, 1) << "only a kept part is told";
    // The client hears of the kept part alone, so one event and not three.
    EXPECT_EQ(f.Events(), std::vector<int>{VIEWDISP_AUTOSAVE});
}
