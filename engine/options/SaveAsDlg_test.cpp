// The Save As dialog: its name checks as a table, and the dialog itself as first shown over a
// sound (its extra controls under the file dialog's own, the extension a name gets, the refusal
// of the sound's own file when a part is saved, the save format dropped on cancel).

#include "SaveAsDlg.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "CommDlg.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WavFixture.h"
#include "WaveFile.h"
#include "WindowHooks.h"
#include "editres.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using wavtest::Bytes;

namespace {
// The buffer holds 255 characters and a zero, so a longer text would be compared cut off.
std::string Text(HWND dlg, int id) {
    char buf[256] = {};
    ::GetDlgItemText(dlg, id, buf, sizeof buf);
    return buf;
}

// Two bytes a sample, each 0x11: 8000 samples give a data chunk of 16000 bytes.
Bytes PcmWav(size_t samples) {
    Bytes data(samples * 2, 0x11);
    Bytes chunks;
    wavtest::AddChunk(chunks, "fmt ", wavtest::PcmFmt(1, 8000, 16, 16));
    wavtest::AddChunk(chunks, "data", data);
    return wavtest::Riff(chunks);
}
} // namespace

// Each row gives one path and one set of facts to CheckSaveAsPath, with a fixed answer in place of
// the user. No dialog is opened.
TEST(SaveAsDlg, NameChecksRefuseAskOrCompleteThePath) {
    dict::test::TestRoot root;
    // These two files must really exist, as the check looks at the disk. The other names in the
    // table are not created, so they raise no replace question.
    const std::string own = root.File("own.wav"), locked = root.File("locked.wav");
    wavtest::WriteFile(own, Bytes{'x'});
    wavtest::WriteFile(locked, Bytes{'x'});
    ::chmod(locked.c_str(), 0400);
    // Mode 1 is a part, and 3 a part with a prefix. The row with own.wav in mode 1 shows the order
    // of the checks: the extension fits, then the name is refused before the existing file is
    // asked about. The same path in mode 0 reaches that question.
    struct Case {
        const char* what;
        int mode;
        BOOL mp3Fmt, mp3File, tag;
        std::string path;
        int answer; // to every question
        BOOL accepted;
        std::string after;
        std::string asked; // the first text shown ("" none)
    } cases[] = {
        {"no extension: the type's", 0, FALSE, FALSE, FALSE, root.File("take"), IDYES, TRUE,
         root.File("take.wav"), ""},
        {"no extension, MP3 file", 0, TRUE, TRUE, FALSE, root.File("take"), IDYES, TRUE,
         root.File("take.mp3"), ""},
        {"another extension", 0, FALSE, FALSE, FALSE, root.File("take.txt"), IDYES, FALSE, "",
         "The file extension contradicts the type of sound."},
        {".mp3 for PCM", 0, FALSE, FALSE, FALSE, root.File("take.MP3"), IDYES, FALSE, "",
         "The file extension contradicts the type of sound."},
        {"a part onto its own file", 1, FALSE, FALSE, FALSE, own, IDYES, FALSE, "", "Invalid name for file"},
        {"the whole onto its own file: asked", 0, FALSE, FALSE, FALSE, own, IDNO, FALSE, "",
         own + " already exists.\r\nDo you want to replace it?"},
        {"replace answered yes", 0, FALSE, FALSE, FALSE, own, IDYES, TRUE, own,
         own + " already exists.\r\nDo you want to replace it?"},
        {"read-only", 0, FALSE, FALSE, FALSE, locked, IDYES, FALSE, "",
         "Cannot save the file '" + locked +
             "'. This file exists and is marked read-only. Save the file with another file name or to "
             "another "
             "location."},
        {"an MP3 with its tag as WAVE", 0, TRUE, TRUE, TRUE, root.File("t.wav"), IDNO, FALSE, "",
         "By saving an MP3 file as a WAVE file, the ID3 tag will be lost. Do you want to continue?"},
        {"prefix: left alone", 3, FALSE, FALSE, FALSE, root.File("rec"), IDYES, TRUE, root.File("rec"), ""},
        {"empty", 0, FALSE, FALSE, FALSE, "", IDYES, FALSE, "", ""},
    };
    // Notes and bookmarks stay FALSE in this table, since the next test covers them.
    for (const Case& c : cases) {
        SaveAsFacts facts;
        facts.mode = c.mode;
        facts.saveFmtMP3 = c.mp3Fmt;
        facts.targetMP3File = c.mp3File;
        facts.mp3TagInUse = c.tag;
        facts.ownPath = own.c_str();
        CString path = c.path.c_str();
        std::string asked;
        const BOOL ok = CheckSaveAsPath(path, facts, [&](const CString& text, UINT) {
            // Only the first text is kept, because the table states which check speaks first.
            if (asked.empty())
                asked = text.GetString();
            return c.answer;
        });
        EXPECT_EQ(ok, c.accepted) << c.what;
        // The path is compared only when accepted; refused rows leave after empty, whatever the
        // path has become.
        if (c.accepted) {
            EXPECT_EQ(std::string(path), c.after) << c.what;
        }
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

TEST(SaveAsDlg, EveryWayToAnMp3FileAsksBeforeNotesAndBookmarksGo) {
    dict::test::TestRoot root;
    // The texts are compared whole, so a change of the wording in the resources must be made here
    // too.
    const std::string both =
        "If you choose the MP3-file type, file notes and all bookmarks will be removed.\nDo you "
        "want to choose MP3?";
    const std::string books =
        "If you choose the MP3-file type, all bookmarks will be removed.\nDo you want to "
        "choose MP3?";
    // None of these files is created and no tag is set, so the question about notes and bookmarks
    // is the only one that can come up. A row with IDNO that is still accepted proves that nothing
    // was asked.
    const struct {
        const char* what;
        int mode;
        BOOL mp3File, notes, marks;
        std::string path;
        int answer;
        BOOL accepted;
        std::string asked;
    } cases[] = {
        {"named .mp3, WAVE type", 0, FALSE, TRUE, TRUE, root.File("a.mp3"), IDNO, FALSE, both},
        {"named .mp3, MP3 type", 0, TRUE, TRUE, TRUE, root.File("b.mp3"), IDNO, FALSE, both},
        {"no extension, MP3 type", 0, TRUE, FALSE, TRUE, root.File("c"), IDNO, FALSE, books},
        {"answered yes", 0, TRUE, FALSE, TRUE, root.File("d.mp3"), IDYES, TRUE, books},
        {"nothing to lose", 0, TRUE, FALSE, FALSE, root.File("e.mp3"), IDNO, TRUE, ""},
        {"a part: not asked", 1, TRUE, TRUE, TRUE, root.File("f.mp3"), IDNO, TRUE, ""},
        {"WAVE keeps them", 0, FALSE, TRUE, TRUE, root.File("g.wav"), IDNO, TRUE, ""},
    };
    for (const auto& c : cases) {
        SaveAsFacts facts;
        facts.mode = c.mode;
        // Layer-3 in every row, or the ".mp3" names would be refused for their extension before
        // the question is reached.
        facts.saveFmtMP3 = TRUE;
        facts.targetMP3File = c.mp3File;
        facts.hasNotes = c.notes;
        facts.hasBooks = c.marks;
        CString path = c.path.c_str();
        std::string asked;
        const BOOL ok = CheckSaveAsPath(path, facts, [&](const CString& text, UINT type) {
            if (asked.empty())
                asked = text.GetString();
            // The second button is No. This also runs for a plain warning, which would fail here,
            // as none is expected.
            EXPECT_EQ(type & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON2)) << c.what;
            return c.answer;
        });
        EXPECT_EQ(ok, c.accepted) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// Two runs over one sound: the first is accepted with a bare name, the second refused and then
// cancelled. The order matters, because the cancel takes away the save format that the first run
// needs.
TEST(SaveAsDlg, TheDialogShowsTheFormatAndGivesANameItsExtension) {
    dict::test::TestRoot root;
    CAppOptProf opts;
    opts.SetProduct("EDITION_LUNT", "mur");
    // The options are a local object reached through a global pointer, so the pointer is cleared
    // at the end of the test.
    dict::audio::SetOptions(&opts);
    const std::string src = root.File("memo.wav");
    wavtest::WriteFile(src, PcmWav(8000));
    CWaveFile sound;
    ASSERT_EQ(sound.OpenWFile(src.c_str()), 1);
    // The dialog shows the save format, so the sound has to have one before it opens.
    sound.SetSaveWFmt(FALSE);
    ASSERT_NE(sound.GetSaveWFmt(), nullptr);

    std::string shot, format, details;
    std::vector<std::string> problems;
    // Starts as TRUE, so the later expectation of FALSE also proves that the steps below have run.
    BOOL mp3Enabled = TRUE;
    SetSaveAsMode(SAVEAS_WHOLE);
    CSaveAsDlg dlg(&sound, "memo.wav", nullptr, root.Path().c_str());
    // Given before DoModal, which does not return until the dialog closes; the steps run while it
    // is showing.
    dict::ui::test::WhenModal([&] {
        HWND d = CSaveAsDlg::Running() ? CSaveAsDlg::Running()->GetDialogWnd() : nullptr;
        // A failed ASSERT leaves only this lambda, not the test around it.
        ASSERT_NE(d, nullptr);
        HWND extra = CSaveAsDlg::Running()->GetExtraWnd();
        format = Text(extra, IDC_SAVEAS_FMT_LABEL) + "|" + Text(extra, IDC_SAVEAS_ATTR_LABEL) + "|" +
                 Text(extra, IDC_SAVEAS_CHANGE) + "|" + Text(extra, IDC_SAVEAS_MP3);
        details = Text(extra, IDC_SAVEAS_FMT_TAG) + "|" + Text(extra, IDC_SAVEAS_FMT_DETAILS);
        mp3Enabled = ::IsWindowEnabled(::GetDlgItem(extra, IDC_SAVEAS_MP3));
        shot = dict::ui::test::Screenshot(d, "saveas_dialog");
        problems = dict::ui::test::LayoutProblems(d);
        EXPECT_EQ(Text(d, FILEDLG_NAME), "memo.wav");
        ::SetDlgItemText(d, FILEDLG_NAME, "letter");
        // OK sends "letter" through the hook, which adds ".wav" because the PCM target is not a
        // plain MP3 file.
        dict::ui::test::Click(::GetDlgItem(d, IDOK));
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(std::string(dlg.GetPathName()), root.File("letter.wav"));
    EXPECT_FALSE(dict::ui::test::IsBlankImage(shot));
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    EXPECT_EQ(format, "Format:|Attributes:|&Change...|&Using MP3...");
    EXPECT_NE(details.find("PCM"), std::string::npos) << details;
    EXPECT_NE(details.find("8"), std::string::npos) << details;
    EXPECT_FALSE(mp3Enabled) << "the MP3 settings only for an MPEG layer-3 format";

    // a part may not go onto the sound's own file; cancel drops the save format
    std::vector<std::string> boxes;
    // Takes the place of real message boxes, which would wait for a user, and records their texts.
    dict::ui::SetMessageBoxHook([&](HWND, const char* text, const char*, UINT) {
        boxes.emplace_back(text ? text : "");
        return IDOK;
    });
    SetSaveAsMode(SAVEAS_PART);
    CSaveAsDlg part(&sound, "memo.wav", "Save Selection As", root.Path().c_str());
    bool stayed = false;
    dict::ui::test::WhenModal([&] {
        HWND d = CSaveAsDlg::Running()->GetDialogWnd();
        ::SetDlgItemText(d, FILEDLG_NAME, src.c_str());
        dict::ui::test::Click(::GetDlgItem(d, IDOK));
        // The click has been dealt with here, so a dialog that is still visible has refused the
        // name. The Cancel below is then needed to let DoModal return.
        stayed = ::IsWindowVisible(d) != FALSE;
        dict::ui::test::Click(::GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(part.DoModal(), IDCANCEL);
    // The hook holds a reference to the local list and must be gone before the list is.
    dict::ui::SetMessageBoxHook(nullptr);
    EXPECT_TRUE(stayed);
    // Exactly one box: memo.wav exists, yet the replace question does not come after the refusal.
    EXPECT_EQ(boxes, std::vector<std::string>{"Invalid name for file"});
    EXPECT_EQ(sound.GetSaveWFmt(), nullptr);
    // The mode is global and would otherwise carry over to the tests that follow.
    SetSaveAsMode(SAVEAS_WHOLE);
    dict::audio::SetOptions(nullptr);
}
