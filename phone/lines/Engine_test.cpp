// The engine client against engine processes: one process per client, events posted to the
// main frame (a stand-in window here), failures turned into records with the engine's own
// texts, the stored file, the backup copy of an edited recording and its clean-up, and the
// device names asked of the engine.

#include "ListPlayFile.h"
#include "QST.h"
#include "WaveDevs.h"

#include "phone/lines/testsupport/LineStand.h"

#include "ComRuntime.h"
#include "PhoneProduct.h"
#include "Root.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string ReadAll(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

class EngineClient : public dict::test::EngineStand {
protected:
    // the engines play and record on virtual devices, ten times faster than real time
    EngineClient()
        : EngineStand("backend = virtual\nspeed = 10\n"
                      "[wavein \"Line In\"]\nsource = tone 440 50\n"
                      "[waveout \"Speakers\"]\nfile = played.wav\n") {}
    void Register() { ASSERT_TRUE(dict::test::RegisterEngine()); }
    std::string Sound(const char* name) {
        // half a second of tone
        const std::string p = root.File(name);
        EXPECT_TRUE(dict::test::ToneWav(p, 0.5));
        return p;
    }
    // An earlier recording ("original") as the client's stored file, backed up into the root.
    std::string StoreRecording(QST& q) {
        q.SetBackupFolder(root.Path().c_str());
        const std::string rec = root.File("rec.wav");
        WriteAll(rec, "original");
        q.StoreUserFile_f(rec.c_str());
        return rec;
    }
};

TEST_F(EngineClient, EachClientHasItsOwnEngineWhoseEndOfPlaybackReachesTheFrameAndEndsOnRelease) {
    Register();
    ErrorSlot slot;
    QS a(&slot), b(&slot);
    ASSERT_TRUE(a.LoadServer()) << (slot ? slot->GetText().GetString() : "");
    ASSERT_TRUE(b.LoadServer());
    const DWORD pa = dict::com::ServerProcessId(a.GetEngine());
    const DWORD pb = dict::com::ServerProcessId(b.GetEngine());
    EXPECT_NE(pa, 0u);
    EXPECT_NE(pa, pb);

    // the application's client posts the end of playback for its alert list
    CListPlayFile list(&a);
    ASSERT_TRUE(a.OpenOldFile(Sound("ding.wav").c_str(), FALSE));
    EXPECT_EQ(a.GetFileStatus(), SysFile);
    a.Play(0);
    dict::test::Pump(5000, [&] { return frame.locStopPlay == 1; });
    EXPECT_EQ(frame.locStopPlay, 1);
    a.CloseFile();
    EXPECT_EQ(a.GetFileStatus(), CloseFile);
    EXPECT_TRUE(a.GetFileName().IsEmpty());

    // a client without an alert list posts nothing
    ASSERT_TRUE(b.OpenOldFile(Sound("other.wav").c_str(), FALSE));
    b.Play(0);
    dict::test::Pump(500);
    EXPECT_EQ(frame.locStopPlay, 1);

    // a new connection is a new process; the old one ends
    ASSERT_TRUE(b.LoadServer());
    EXPECT_NE(dict::com::ServerProcessId(b.GetEngine()), pb);
    dict::test::Pump(5000, [&] { return dict::test::ProcessEnded(pb); });
    EXPECT_TRUE(dict::test::ProcessEnded(pb));
    a.ReleaseServer();
    EXPECT_FALSE(a.IsConnected());
    dict::test::Pump(5000, [&] { return dict::test::ProcessEnded(pa); });
    EXPECT_TRUE(dict::test::ProcessEnded(pa));
    EXPECT_FALSE(slot);
}

TEST_F(EngineClient, FailuresCarryTheOperationsTagsAndTheEnginesText) {
    Register();
    ErrorSlot slot;
    QST q(&slot);
    ASSERT_TRUE(q.LoadServer());
    const std::string missing = root.File("nowhere.wav");

    // a first failure makes the record, with the engine's text
    EXPECT_FALSE(q.OpenOldFile(missing.c_str(), TRUE));
    ASSERT_TRUE(slot);
    EXPECT_STREQ(slot->GetPoint(), "QS_OpenOldFile_1:QS_OpenFile_2");
    EXPECT_NE(std::string(slot->GetText()).find("\r\nErrInfo: "), std::string::npos);
    EXPECT_NE(std::string(slot->GetText()).find("nowhere.wav"), std::string::npos);
    EXPECT_EQ(q.GetFileStatus(), CloseFile);

    // a later failure only adds its tag to the record held
    EXPECT_FALSE(q.OpenStoredFile());
    EXPECT_STREQ(slot->GetPoint(), "QST_OpenStoredFile::QS_OpenFile_1::QS_OpenOldFile_1:QS_OpenFile_2");

    // a format block too short to be one is refused before the engine sees it
    slot.reset();
    EXPECT_FALSE(q.SetWaveFormat(std::vector<BYTE>(10, 1)));
    ASSERT_TRUE(slot);
    EXPECT_STREQ(slot->GetPoint(), "QST_SetWaveFormat_2");
    EXPECT_EQ(slot->GetCode(), static_cast<DWORD>(E_INVALIDARG));
    EXPECT_FALSE(slot->GetDetails().IsEmpty());
}

TEST_F(EngineClient, WithoutAnEngineEveryOperationFailsCleanly) {
    // nothing registered: the engine cannot be created (the application's client, its slot)
    ErrorSlot& slot = AppErrorSlot();
    QST q(&slot);
    EXPECT_FALSE(q.LoadServer());
    ASSERT_TRUE(slot);
    EXPECT_STREQ(slot->GetPoint(), "QS_LoadServer_1");
    EXPECT_FALSE(q.IsConnected());
    slot.reset();

    q.Play(0);
    q.CloseFile();
    EXPECT_FALSE(q.Stop(VARIANT_TRUE));
    EXPECT_TRUE(slot);
    slot.reset();
    EXPECT_FALSE(q.OpenOldFile(Sound("a.wav").c_str(), FALSE));
    EXPECT_TRUE(slot);
    slot.reset();
    EXPECT_FALSE(q.Record());
    EXPECT_TRUE(slot);
    EXPECT_FALSE(q.IsModified());

    // the alert list reports a sound it cannot start and stays idle
    CListPlayFile list(&q);
    list.AddFile(Sound("b.wav").c_str());
    EXPECT_FALSE(list.IsPlaying());
    EXPECT_EQ(list.GetCount(), 0);
    dict::test::Pump(5000, [&] { return !frame.errors.empty(); });
    ASSERT_EQ(frame.errors.size(), 1u);
    EXPECT_EQ(frame.errors[0].point.rfind("CListPlayFile::AddFile::CListPlayFile::Play_1:", 0), 0u)
        << frame.errors[0].point;
}

TEST_F(EngineClient, RecordingStopAndSaveFollowTheFileStatus) {
    bool real = false;
    ASSERT_TRUE(dict::test::RegisterEngine(&real));
    ErrorSlot slot;
    QST q(&slot);
    ASSERT_TRUE(q.LoadServer());
    // nothing runs: stop leaves the engine alone
    EXPECT_TRUE(q.Stop(VARIANT_TRUE));
    // a prompt is open: saving saves nothing and succeeds
    ASSERT_TRUE(q.OpenOldFile(Sound("prompt.wav").c_str(), FALSE));
    EXPECT_TRUE(q.SaveFile(TRUE, TRUE));
    EXPECT_FALSE(q.HasStoredFile());
    EXPECT_EQ(q.GetFileStatus(), SysFile);

    // a new recording into a named file
    const std::string rec = root.File("Active-rec.wav");
    const std::vector<BYTE> pcm = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    ASSERT_TRUE(q.SetWaveFormat(pcm));
    q.StoreUserFile_f(rec.c_str());
    q.OpenStoredFileNew();
    EXPECT_EQ(q.GetFileStatus(), UserFile);
    EXPECT_TRUE(q.IsNewFile());
    EXPECT_FALSE(q.HasStoredFile());
    EXPECT_STREQ(q.GetFileName(), rec.c_str());
    ASSERT_TRUE(q.Record()) << (slot ? slot->GetText().GetString() : "");
    EXPECT_TRUE(q.IsModified());
    EXPECT_TRUE(q.Stop(VARIANT_TRUE));
    if (!real)
        return; // the test engine keeps no sound and cannot save
    // put aside for a prompt and taken back with its state
    EXPECT_TRUE(q.SaveFile(TRUE, TRUE));
    EXPECT_TRUE(q.HasStoredFile());
    EXPECT_TRUE(q.IsStoredModified());
    EXPECT_EQ(q.GetFileStatus(), CloseFile);
    EXPECT_FALSE(slot) << slot->GetPoint().GetString();
}

// After an insert the engine puts the position back where the recording began, so the place
// just behind the inserted part is that position plus the growth of the file: 10 s inserted at
// 4.0 s into 30 s end at 14.0 s.
TEST_F(EngineClient, AfterAnInsertThePositionIsJustBehindTheInsertedPart) {
    bool real = false;
    ASSERT_TRUE(dict::test::RegisterEngine(&real));
    if (!real)
        GTEST_SKIP() << "the test engine keeps no sound (DICT_LINES_ENGINE=test)";
    const std::string rec = root.File("thirty.wav");
    ASSERT_EQ(
        std::system(("sox -n -r 8000 -b 16 -c 1 '" + rec + "' synth 30 sine 300 >/dev/null 2>&1").c_str()),
        0);
    ErrorSlot slot;
    QST q(&slot);
    ASSERT_TRUE(q.LoadServer());
    const std::vector<BYTE> pcm = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    ASSERT_TRUE(q.SetWaveFormat(pcm));
    ASSERT_TRUE(q.OpenFile(rec.c_str(), TRUE, 4.0, FALSE)) << (slot ? slot->GetText().GetString() : "");
    q.SetRecModeInsert();
    EXPECT_NEAR(q.GetLenBeforeInsert(), 30.0, 0.01);
    ASSERT_TRUE(q.Record());
    // 10 s of sound (8 kHz, 16-bit), at ten times the pace
    dict::test::Pump(20000, [&] {
        LONG bytes = 0;
        return SUCCEEDED(q.GetEngine()->GetRecBytes(&bytes)) && bytes >= 10 * 16000;
    });
    ASSERT_TRUE(q.Stop(VARIANT_FALSE));
    dict::test::Pump(5000, [&] {
        VARIANT_BOOL on = VARIANT_TRUE;
        return SUCCEEDED(q.GetEngine()->get_Record(&on)) && on == VARIANT_FALSE;
    });
    // the engine's own position after the insert: where the recording began
    double stopped = 0.0, pos = 0.0, len = 0.0;
    q.GetEngine()->get_Position(&stopped);
    EXPECT_NEAR(stopped, 4.0, 0.05);
    q.SetCurPosAfterRecord();
    q.GetEngine()->get_Position(&pos);
    q.GetEngine()->MoveEnd();
    q.GetEngine()->get_Position(&len);
    EXPECT_GT(len, 30.0);
    EXPECT_NEAR(pos, 4.0 + (len - 30.0), 0.05);
}

TEST_F(EngineClient, BackupOfAnEditedRecordingIsMadeOnceRestoredWhenDroppedAndRemovedAtTheEnd) {
    ErrorSlot slot;
    QST q(&slot);
    const std::string rec = StoreRecording(q);
    ASSERT_TRUE(q.SaveStoredFileAsTemp()) << (slot ? slot->GetPoint().GetString() : "");
    ASSERT_TRUE(q.HasBackup());
    const std::string backup = q.GetBackupName().GetString();
    EXPECT_NE(backup.find("/~klev"), std::string::npos);
    EXPECT_EQ(ReadAll(backup), "original");

    // re-recording changes the file; a second backup in the same call keeps the first
    WriteAll(rec, "changed");
    ASSERT_TRUE(q.SaveStoredFileAsTemp());
    EXPECT_EQ(q.GetBackupName().GetString(), backup);
    EXPECT_EQ(ReadAll(backup), "original");

    // the caller drops the changes: the backup comes back; the end of the call removes it
    ASSERT_TRUE(q.FileWillNotBeSaved());
    EXPECT_EQ(ReadAll(rec), "original");
    q.ClearParam();
    EXPECT_FALSE(dict::test::Exists(backup));
    EXPECT_TRUE(dict::test::Exists(rec));
    EXPECT_FALSE(q.HasBackup());

    // a new recording gets no backup; dropped, it is deleted at the end of the call
    const std::string fresh = root.File("fresh.wav");
    WriteAll(fresh, "new");
    q.StoreUserFile_f(fresh.c_str());
    q.OpenStoredFileNew();
    ASSERT_TRUE(q.SaveStoredFileAsTemp());
    EXPECT_FALSE(q.HasBackup());
    ASSERT_TRUE(q.FileWillNotBeSaved());
    EXPECT_TRUE(dict::test::Exists(fresh));
    q.ClearParam();
    EXPECT_FALSE(dict::test::Exists(fresh));

    // a backup that cannot be made: no folder to make it in
    q.SetBackupFolder(root.File("missing/folder").c_str());
    q.StoreUserFile_f(rec.c_str());
    EXPECT_FALSE(q.SaveStoredFileAsTemp());
    ASSERT_TRUE(slot);
    EXPECT_EQ(std::string(slot->GetPoint()).rfind("QST::SaveStoredFileAsTemp_1:", 0), 0u)
        << slot->GetPoint().GetString();
}

TEST_F(EngineClient, AFailedCallEndKeepsTheBackupCopy) {
    ErrorSlot slot;
    QST q(&slot);
    StoreRecording(q);
    ASSERT_TRUE(q.SaveStoredFileAsTemp());
    const std::string backup = q.GetBackupName().GetString();
    q.ClearParam(TRUE);
    EXPECT_FALSE(q.HasBackup());
    EXPECT_EQ(ReadAll(backup), "original");
}

TEST_F(EngineClient, DeviceNamesComeFromTheEngineInItsOrderAndAreMatchedExactly) {
    Register();
    QS app(&AppErrorSlot());
    ASSERT_TRUE(app.LoadServer());
    CWaveDevs devs;
    devs.SetClient(&app);
    ASSERT_TRUE(devs.InitWaveDevs()) << (AppErrorSlot() ? AppErrorSlot()->GetText().GetString() : "");
    for (int i = 0; i < devs.GetCountIn(); ++i) {
        const CString name = devs.GetNameIn(i);
        EXPECT_TRUE(devs.FindWaveIn(name));
        CString other = name;
        other.MakeUpper();
        if (other != name) {
            EXPECT_FALSE(devs.FindWaveIn(other));
        }
    }
    EXPECT_TRUE(devs.GetNameIn(-1).IsEmpty());
    EXPECT_TRUE(devs.GetNameIn(devs.GetCountIn()).IsEmpty());
    EXPECT_TRUE(devs.GetNameOut(devs.GetCountOut()).IsEmpty());
    EXPECT_FALSE(devs.FindWaveOut("no such device"));
    EXPECT_FALSE(AppErrorSlot());

    // the engine gone: the input list fails, and the output list is not asked for
    app.ReleaseServer();
    EXPECT_FALSE(devs.InitWaveDevs());
    EXPECT_EQ(devs.GetCountIn(), 0);
    EXPECT_EQ(devs.GetCountOut(), 0);
    ASSERT_TRUE(AppErrorSlot());
    EXPECT_STREQ(AppErrorSlot()->GetPoint(), "CWaveDevs::InitWaveDev_2");
    // with a record held the failure adds its tag to it
    EXPECT_FALSE(devs.InitWaveDev(VARIANT_FALSE));
    EXPECT_STREQ(AppErrorSlot()->GetPoint(), "CWaveDevs::InitWaveDev_1::CWaveDevs::InitWaveDev_2");
}

} // namespace
