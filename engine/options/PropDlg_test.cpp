// The properties dialog on real sounds: a new sound that was never saved, and a PCM WAVE file
// whose notes are edited and then cancelled.

#include "PropDlg.h"
#include "dialogsres.h"

#include "RecHarness.h"
#include "WavFixture.h"

#include "ErrorRecord.h"

#include "DialogTesting.h"

using namespace dlgtest;

TEST(PropertiesDialog, ANewSoundShowsNoLocationNoTimesAndNoError) {
    dict::test::TestRoot root;
    rectest::Harness h(root.Path());
    // No file is opened, so the sound has neither a path nor a format, and each field that depends
    // on one must stay blank.
    CWaveFile wave(&h);
    // Cleared first, so that the check at the end sees only errors raised by the dialog.
    theLastError.Clear();
    PropContext ctx;
    CPropDlg dlg(nullptr, wave, ctx);
    RunModal(dlg, [](HWND d) {
        CheckShown(d, "properties_new");
        EXPECT_EQ("", Text(d, IDC_PROP_LOCATION));
        EXPECT_EQ("", Text(d, IDC_PROP_CREATED));
        EXPECT_EQ("", Text(d, IDC_PROP_MODIFIED));
        EXPECT_EQ(0, ::SendDlgItemMessage(d, IDC_PROP_ICON, STM_GETICON, 0, 0)) << "no icon";
        EXPECT_EQ("", Text(d, IDC_PROP_HWFORMAT)) << "no format, no hardware format";
        Click(d, IDOK);
    });
    EXPECT_FALSE(theLastError.IsSet());
    // OK with nothing edited must not mark the sound as modified.
    EXPECT_EQ(0, wave.GetModified());
}

TEST(PropertiesDialog, APcmSoundEditsItsNotesOnlyAndCancelChangesNothing) {
    dict::test::TestRoot root;
    rectest::Harness h(root.Path());
    const std::string path = root.File("memo.wav");
    // 16000 bytes at 8000 samples a second and 2 bytes a sample make the 1.0 second expected
    // below.
    wavtest::Bytes body = wavtest::Ramp(16000);
    wavtest::Bytes chunks;
    wavtest::AddChunk(chunks, "fmt ", wavtest::PcmFmt(1, 8000, 16, 16));
    wavtest::AddChunk(chunks, "data", body);
    wavtest::WriteFile(path, wavtest::Riff(chunks));
    CWaveFile wave(&h);
    ASSERT_TRUE(wave.OpenWAVFile(path.c_str())) << theLastError.GetText().GetString();
    // FALSE stores the notes without marking the sound as changed, which the final check for 0
    // relies on.
    wave.SetFileNotes("First line\r\nsecond", FALSE);
    int edits = 0;
    PropContext ctx;
    ctx.playerOnly = TRUE;
    // Stands in for the notes editor: it changes the text it is given and returns TRUE, as the
    // real one does after OK.
    ctx.editNotes = [&edits](CWnd*, CString& notes) {
        ++edits;
        notes = "Changed";
        return TRUE;
    };
    CPropDlg dlg(nullptr, wave, ctx);
    const INT_PTR r = RunModal(dlg, [](HWND d) {
        CheckShown(d, "properties_pcm");
        EXPECT_EQ("memo.wav", Text(d, IDC_PROP_NAME));
        EXPECT_EQ("First line", Text(d, IDC_PROP_NOTELINE));
        EXPECT_FALSE(Enabled(d, IDC_PROP_MP3));
        EXPECT_TRUE(Enabled(d, IDC_PROP_NOTES));
        EXPECT_FALSE(Visible(d, IDC_PROP_HWFORMAT)) << "the player has no recording";
        EXPECT_NE("", Text(d, IDC_PROP_CREATED));
        EXPECT_EQ(0u, Text(d, IDC_PROP_LENGTH).find("1.0 sec.")) << Text(d, IDC_PROP_LENGTH);
        Click(d, IDC_PROP_NOTES);
        // The line already shows the new text, while the checks after Cancel find the old notes in
        // the sound: the edit reached only the dialog's copy.
        EXPECT_EQ("Changed", Text(d, IDC_PROP_NOTELINE));
        Click(d, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, r);
    EXPECT_EQ(1, edits);
    EXPECT_EQ(CString("First line\r\nsecond"), wave.GetFileNotes());
    EXPECT_EQ(0, wave.GetModified());
}
