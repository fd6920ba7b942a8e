// The alert sound list on an engine process: sounds queue behind the one playing, loop while
// AlertIsLoop is on, a sound that cannot be started is reported and skipped, and an engine
// error takes out the failing sound without dropping the next one. The main frame's part (the
// end of playback and engine errors handed to the list) is played by a stand-in window.

#include "ListPlayFile.h"
#include "QS.h"

#include "phone/lines/testsupport/LineStand.h"

#include "PhoneProduct.h"
#include "Root.h"
#include "RegOpt.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class AlertList : public dict::test::EngineStand {
protected:
    // the engine plays on a virtual device, ten times faster than real time
    AlertList()
        : EngineStand("backend = virtual\nspeed = 10\n"
                      "[waveout \"Speakers\"]\nfile = played.wav\n") {}
    void SetUp() override {
        EngineStand::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dict::test::RegisterEngine());
        dict::phone::SetGlobalStores(&options, nullptr, nullptr);
        client = std::make_unique<QS>(&AppErrorSlot());
        ASSERT_TRUE(client->LoadServer());
        list = std::make_unique<CListPlayFile>(client.get());
        frame.onLocal = [this](UINT msg) {
            if (msg == WM_MESS_LOC_STOPPLAY) {
                played.push_back(Name(client->GetFileName().GetString()));
                if (stopAfter && static_cast<int>(played.size()) >= stopAfter)
                    return;
                list->EventMurStopPlay();
            } else {
                list->EventMurError();
            }
        };
    }
    void TearDown() override {
        list.reset();
        client.reset();
        dict::phone::SetGlobalStores(nullptr, nullptr, nullptr);
        EngineStand::TearDown();
    }
    std::string Sound(const std::string& name) {
        // half a second of tone, each sound its own pitch
        const std::string p = root.File(name + ".wav");
        if (!dict::test::Exists(p)) {
            EXPECT_TRUE(dict::test::ToneWav(p, 0.5, 300 + 100 * (name[0] - 'A')));
        }
        return p;
    }
    static std::string Name(const std::string& path) {
        const auto slash = path.rfind('/');
        const std::string n = slash == std::string::npos ? path : path.substr(slash + 1);
        return n.size() > 4 ? n.substr(0, n.size() - 4) : n;
    }
    void PumpIdle() {
        dict::test::Pump(5000, [this] { return !list->IsPlaying(); });
        dict::test::Pump(100);
    }

    // A round of the sounds with or without the loop, nothing played or reported yet; with the
    // loop the test holds back the third end of playback.
    void NewRound(BOOL loop) {
        options.SetBool("AlertIsLoop", loop);
        played.clear();
        frame.errors.clear();
        stopAfter = loop ? 3 : 0;
    }
    // Until the list is idle, or with the loop the third end has come.
    void PumpRound(BOOL loop) {
        dict::test::Pump(5000, [&] { return loop ? played.size() >= 3 : !list->IsPlaying(); });
        dict::test::Pump(100);
    }
    // Both sounds left in the looping list are taken out, then the end held back is handed over.
    void TakeOutBoth(const std::string& first, const std::string& second) {
        list->RemoveFile(first.c_str());
        list->RemoveFile(second.c_str());
        list->EventMurStopPlay();
        stopAfter = 0;
    }

    CRegOpt options;
    std::unique_ptr<QS> client;
    std::unique_ptr<CListPlayFile> list;
    std::vector<std::string> played;
    int stopAfter = 0;
};

TEST_F(AlertList, SoundsPlayOneAfterAnotherAndTheListEmpties) {
    options.SetBool("AlertIsLoop", FALSE);
    list->AddFile(Sound("A").c_str());
    list->AddFile(Sound("B").c_str());
    list->AddFile(Sound("C").c_str());
    EXPECT_TRUE(list->IsPlaying());
    EXPECT_EQ(list->GetCount(), 3);
    PumpIdle();
    EXPECT_EQ(played, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_FALSE(list->IsPlaying());
    EXPECT_TRUE(frame.errors.empty()) << frame.ErrorList();
}

TEST_F(AlertList, WithLoopTheSoundsComeRoundUntilTakenOut) {
    options.SetBool("AlertIsLoop", TRUE);
    stopAfter = 5; // the sixth end is handled by the test
    const std::string a = Sound("A"), b = Sound("B");
    list->AddFile(a.c_str());
    list->AddFile(b.c_str());
    dict::test::Pump(5000, [this] { return played.size() >= 5; });
    EXPECT_EQ(played, (std::vector<std::string>{"A", "B", "A", "B", "A"}));
    // the end of that A is held back by the test: handled now, it starts B
    list->EventMurStopPlay();
    EXPECT_EQ(Name(list->GetCurrent().GetString()), "B");
    dict::test::Pump(5000, [this] { return played.size() >= 6; }); // B's end, held back too
    // taking A out while B plays leaves B alone
    list->RemoveFile(a.c_str());
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_TRUE(list->IsPlaying());
    EXPECT_EQ(Name(list->GetCurrent().GetString()), "B");
    // a path that is not in the list changes nothing
    list->RemoveFile(root.File("X.wav").c_str());
    EXPECT_EQ(list->GetCount(), 1);
    // taking out the one playing stops it; its end then finds the list empty
    list->RemoveFile(b.c_str());
    list->EventMurStopPlay();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_FALSE(list->IsPlaying());
}

TEST_F(AlertList, ASoundThatCannotStartIsReportedAndSkipped) {
    for (BOOL loop : {FALSE, TRUE}) {
        SCOPED_TRACE(loop);
        NewRound(loop);
        const std::string a = Sound("A"), c = Sound("C");
        list->AddFile(a.c_str());
        list->AddFile(root.File("missing.wav").c_str()); // queued: its turn comes after A
        list->AddFile(c.c_str());
        PumpRound(loop);
        ASSERT_GE(played.size(), 2u);
        EXPECT_EQ(played[0], "A");
        EXPECT_EQ(played[1], "C");
        if (loop) {
            ASSERT_GE(played.size(), 3u);
            EXPECT_EQ(played[2], "A");
        }
        ASSERT_EQ(frame.errors.size(), 1u) << frame.ErrorList();
        EXPECT_EQ(frame.errors[0].point.rfind("CListPlayFile::EventMurStopPlay_1:", 0), 0u)
            << frame.ErrorList();
        EXPECT_NE(frame.errors[0].text.find("missing.wav"), std::string::npos);
        if (loop) // the third end (of A) is held back: take both out, then hand it over
            TakeOutBoth(a, c);
        EXPECT_EQ(list->GetCount(), 0);
        EXPECT_FALSE(list->IsPlaying());
    }
}

TEST_F(AlertList, AnEngineErrorTakesOutTheFailingSoundAndTheNextOneStillPlays) {
    for (BOOL loop : {FALSE, TRUE}) {
        SCOPED_TRACE(loop);
        NewRound(loop);
        const std::string b = Sound("B"), c = Sound("C");
        list->AddFile(Sound("A").c_str());
        list->AddFile(b.c_str());
        list->AddFile(c.c_str());
        // the engine reports an error while A plays; its end of playback follows
        list->EventMurError();
        EXPECT_EQ(list->GetCount(), 2);
        PumpRound(loop);
        EXPECT_EQ(played, (std::vector<std::string>{"A", "B", "C"}));
        ASSERT_EQ(frame.errors.size(), 1u) << frame.ErrorList();
        EXPECT_EQ(frame.errors[0].point, "CListPlayFile::EventMurError");
        EXPECT_FALSE(frame.errors[0].details.empty());
        if (loop) {
            // B and C stay; the third end (of C) is held back
            EXPECT_EQ(list->GetCount(), 2);
            TakeOutBoth(b, c);
        }
        EXPECT_EQ(list->GetCount(), 0);
        EXPECT_FALSE(list->IsPlaying());
    }
}

} // namespace
