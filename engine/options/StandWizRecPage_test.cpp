// The trigger-level search on synthetic recordings whose atoms have exact levels (a square wave
// of magnitude a measures 2a on the 0..65535 scale): the segment count of a pass, the edited
// result it writes, the sweeps' thinning and rounding, and the outcomes the user is shown.

#include "StandWizRecPage.h"
#include "StandWizSheet.h"
#include "wizardsres.h"

#include "DialogTesting.h"
#include "MmTestSupport.h"
#include "PropSheet.h"
#include "TestRoot.h"
#include "UiTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<BYTE>;

// 8 kHz 16-bit mono: an atom of 0.1 s is 1600 bytes, a window of 1 s ten atoms.
constexpr DWORD kAtomBytes = 1600;

// One atom whose every sample has the magnitude level / 2 (so that its RMS is level).
void Atom(Bytes& out, DWORD level) {
    const int a = static_cast<int>(level / 2);
    for (DWORD i = 0; i < kAtomBytes / 2; ++i) {
        const int16_t s = static_cast<int16_t>(i % 2 ? -a : a);
        out.push_back(static_cast<BYTE>(s & 0xFF));
        out.push_back(static_cast<BYTE>((s >> 8) & 0xFF));
    }
}

void Window(Bytes& out, DWORD level) {
    for (int i = 0; i < 10; ++i)
        Atom(out, level);
}

// Windows given by their level; 0 is digital silence.
Bytes Windows(std::initializer_list<DWORD> levels) {
    Bytes out;
    for (DWORD l : levels)
        Window(out, l);
    return out;
}

// Ten spoken words, each one window, with two seconds of silence before each; before them an
// optional click, and the loudness of each word.
Bytes TenWords(DWORD click, DWORD lastWord, DWORD word = 20000) {
    Bytes out;
    Window(out, 0);
    Window(out, 0);
    if (click) {
        Window(out, click);
        Window(out, 0);
        Window(out, 0);
    }
    for (int w = 0; w < 10; ++w) {
        Window(out, w == 9 ? lastWord : word);
        Window(out, 0);
        Window(out, 0);
    }
    return out;
}

struct Search {
    dict::test::TestRoot root;
    double level = -1.0;
    CStandWizSheet sheet;
    CStandWizRecPage& page = sheet.RecPage();

    explicit Search(const Bytes& audio) {
        StandWizParams p;
        p.result = &level;
        p.folder = root.Path().c_str();
        p.analysis = StandParams{1.0, 0.1, 90.0, 0.0, 1.0, 0};
        sheet.SetParams(p);
        const WAVEFORMATEX f = dict::mm::test::Pcm(8000, 16, 1);
        page.SetCaptureFormat(&f);
        EXPECT_EQ(0u, page.OpenTestRecording());
        page.TestRecording().Write(audio.data(), static_cast<UINT>(audio.size()));
    }
    Bytes Edited() {
        CFile64& f = page.EditedResult();
        Bytes out(static_cast<size_t>(f.GetLength64()));
        f.Seek64(0, 0, CFile::begin);
        if (!out.empty())
            f.Read(out.data(), static_cast<UINT>(out.size()));
        return out;
    }
};

// What the search showed: the result dialog's template and text.
struct Shown {
    int dialog = 0;
    std::string text;
};

Shown RunFind(Search& s) {
    Shown shown;
    dlgtest::WhenShown(IDC_SW_RESTEXT, [&shown](HWND dlg) {
        char text[2048] = "";
        ::GetDlgItemText(dlg, IDC_SW_RESTEXT, text, sizeof text);
        shown.text = text;
        shown.dialog = ::GetDlgItem(dlg, IDOK) && std::strstr(text, "successfully") ? IDD_SW_RESULT_OK
                                                                                    : IDD_SW_RESULT_FAIL;
        dict::ui::test::Screenshot(dlg, shown.dialog == IDD_SW_RESULT_OK ? "standwiz_result_ok"
                                                                         : "standwiz_result_fail");
        EXPECT_TRUE(dict::ui::test::LayoutProblems(dlg).empty());
        ::SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    s.page.StandFind();
    return shown;
}
} // namespace

TEST(TriggerLevelSearch, CoarseThinningKeepsTheRangeOfInterest) {
    struct Case {
        std::vector<int> counts;
        int best;
        std::vector<int> left;
    };
    const Case cases[] = {
        {{8, 10, 10, 9, 7}, 10, {8, 10, 10, 7}},
        {{10, 8, 7, 10, 9}, 10, {10, 7, 10, 9}},
        {{10, 12, 10}, 10, {10, 12, 10}}, // 12 is never best, yet kept between two of the best
        {{3}, 3, {3}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<StandSweepEntry> e;
        for (size_t i = 0; i < c.counts.size(); ++i)
            e.push_back({static_cast<double>(i), c.counts[i]});
        CStandWizRecPage::ThinCoarse(e, c.best);
        std::vector<int> got;
        for (const StandSweepEntry& x : e)
            got.push_back(x.count);
        EXPECT_EQ(c.left, got) << "first count " << (c.counts.empty() ? -1 : c.counts[0]);
    }
}

TEST(TriggerLevelSearch, ResultRoundsWithPointFortyNine) {
    EXPECT_DOUBLE_EQ(12.34, CStandWizRecPage::RoundLevel(12.345));
    EXPECT_DOUBLE_EQ(12.35, CStandWizRecPage::RoundLevel(12.3451));
    EXPECT_DOUBLE_EQ(1.0, CStandWizRecPage::RoundLevel(1.0));
    EXPECT_DOUBLE_EQ(0.0, CStandWizRecPage::RoundLevel(0.004));
}

// A pass counts the sounds that silence of more than the pause size separates, and writes the
// recording with each long silence cut to about the pause size.
TEST(TriggerLevelSearch, PassCountsSegmentsAndShortensSilence) {
    // silences of distinct quiet levels, so that the kept atoms can be told apart
    Bytes audio;
    for (int i = 0; i < 30; ++i)
        Atom(audio, 2 * static_cast<DWORD>(i + 1)); // three silent windows before the first sound
    Window(audio, 20000);
    Bytes pause;
    for (int i = 0; i < 20; ++i)
        Atom(pause, 100 + 2 * static_cast<DWORD>(i)); // two silent windows
    audio.insert(audio.end(), pause.begin(), pause.end());
    Window(audio, 20000);
    Window(audio, 0); // one silent window after a sound: nothing removed
    Window(audio, 20000);
    Search s(audio);
    ASSERT_TRUE(s.page.PrepareData());
    EXPECT_EQ(9, s.page.GetWindowCount());
    EXPECT_EQ(2, s.page.StandAlg(1.0, TRUE, FALSE));

    const Bytes edited = s.Edited();
    auto slice = [&](size_t fromAtom, size_t atoms) {
        return Bytes(audio.begin() + static_cast<std::ptrdiff_t>(fromAtom * kAtomBytes),
                     audio.begin() + static_cast<std::ptrdiff_t>((fromAtom + atoms) * kAtomBytes));
    };
    Bytes want;
    auto add = [&](const Bytes& b) { want.insert(want.end(), b.begin(), b.end()); };
    add(slice(20, 10)); // before the first sound: only its last pause-size of silence
    add(slice(30, 10));
    add(slice(40, 5)); // two silent windows keep 10 of their 20 atoms: 5 to 14 go
    add(slice(55, 5));
    add(slice(60, 10));
    add(slice(70, 20)); // the single silent window and the last sound
    ASSERT_EQ(want.size(), edited.size());
    EXPECT_TRUE(want == edited);

    // a level of exactly 100 is analysed (everything is quiet); above it or below 0 nothing is
    EXPECT_EQ(0, s.page.StandAlg(100.0, FALSE, FALSE));
    EXPECT_EQ(-1, s.page.StandAlg(100.01, FALSE, FALSE));
    EXPECT_EQ(-1, s.page.StandAlg(-0.01, FALSE, FALSE));
}

TEST(TriggerLevelSearch, PreparingNeedsARecording) {
    Search s({});
    EXPECT_FALSE(s.page.PrepareData());
    EXPECT_EQ(-1, s.page.StandAlg(5.0, FALSE, FALSE));
    double lo = -1, hi = -1;
    s.page.GetLevelRange(lo, hi);
    EXPECT_EQ(0.0, lo);
    EXPECT_EQ(0.0, hi);
}

TEST(TriggerLevelSearch, TenWordsGiveTheMiddleOfTheirRange) {
    Search s(TenWords(0, 20000));
    const Shown shown = RunFind(s);
    EXPECT_EQ(IDD_SW_RESULT_OK, shown.dialog) << shown.text;
    // ten segments at every level of the sweep, 0 % to 30 % (the words measure 30.52 %)
    EXPECT_DOUBLE_EQ(15.0, s.level);
    EXPECT_DOUBLE_EQ(0.0, s.sheet.m_min);
    EXPECT_DOUBLE_EQ(30.0, s.sheet.m_max);
    EXPECT_EQ(1, s.sheet.m_success);
    // the final pass wrote the words with each silence cut to one second
    EXPECT_EQ(static_cast<size_t>((1 + 10 * 2) * 10 * kAtomBytes), s.Edited().size());
}

// The ten segments show only at the coarse step of 1 %: at 0 % a click counts as an eleventh
// sound, from 1.1 % on the quiet last word is lost. The coarse finding is the result.
TEST(TriggerLevelSearch, LevelFoundOnlyByTheCoarseSweep) {
    Search s(TenWords(600, 700));
    const Shown shown = RunFind(s);
    EXPECT_EQ(IDD_SW_RESULT_OK, shown.dialog) << shown.text;
    EXPECT_DOUBLE_EQ(1.0, s.level);
    EXPECT_DOUBLE_EQ(1.0, s.sheet.m_min);
    EXPECT_DOUBLE_EQ(1.0, s.sheet.m_max);
}

TEST(TriggerLevelSearch, SilenceAndNoWordsEndInFailure) {
    struct Case {
        const char* name;
        Bytes audio;
    };
    const Case cases[] = {
        {"digital silence", Windows({0, 0, 0, 0, 0})},              // every level is 0: an empty range
        {"one atom", Bytes(kAtomBytes, 0)},                         // one window of one atom
        {"no pause between words", Windows({0, 9000, 9000, 9000})}, // one segment only
    };
    for (const Case& c : cases) {
        Search s(c.audio);
        const Shown shown = RunFind(s);
        EXPECT_EQ(IDD_SW_RESULT_FAIL, shown.dialog) << c.name;
        EXPECT_EQ(0.0, s.level) << c.name;
        EXPECT_EQ(0, s.sheet.m_success) << c.name;
    }
}

// What the recording page tells after a search: a level found comes with its acceptable
// range; nine words are no level, and the page then offers no values beside its failure and
// a level of 0.
TEST(TriggerLevelSearch, ThePageShowsARangeOnlyWithALevel) {
    struct Case {
        const char* name;
        Bytes audio;
        int dialog;
        std::string info;
        std::string level;
    };
    const Case cases[] = {
        {"ten words", TenWords(0, 20000), IDD_SW_RESULT_OK, "acceptable values: 0.00 - 30.00", "15"},
        {"nine words", TenWords(0, 0), IDD_SW_RESULT_FAIL, "", "0"},
    };
    for (const Case& c : cases) {
        Search s(c.audio);
        Shown shown;
        std::string info, level;
        dict::ui::test::WhenModal([&] {
            s.sheet.PressButton(PSBTN_NEXT);
            dict::ui::test::WaitFor([&] { return s.sheet.GetActivePage() == &s.page; });
            if (s.sheet.GetActivePage() != &s.page) {
                ADD_FAILURE() << "not on the recording page";
                s.sheet.EndDialog(IDCANCEL);
                return;
            }
            // the page starts each visit with an empty test recording
            s.page.TestRecording().Write(c.audio.data(), static_cast<UINT>(c.audio.size()));
            shown = RunFind(s);
            info = dlgtest::Text(s.page.m_hWnd, IDC_SW_RTLINFO);
            level = dlgtest::Text(s.page.m_hWnd, IDC_SW_LEVEL);
            dlgtest::CheckShown(s.sheet.m_hWnd, std::string("standwiz_searched_") +
                                                    (c.dialog == IDD_SW_RESULT_OK ? "ok" : "fail"));
            s.sheet.EndDialog(IDCANCEL);
        });
        s.sheet.DoModal();
        EXPECT_EQ(c.dialog, shown.dialog) << c.name << ": " << shown.text;
        EXPECT_EQ(c.info, info) << c.name;
        EXPECT_EQ(c.level, level.substr(0, level.find_first_of(".,"))) << c.name;
    }
}
