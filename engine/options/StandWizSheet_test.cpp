// The Sound Activation Wizard as a user runs it: spoken words "one" to "ten" (espeak-ng) with
// pauses come from the virtual microphone; the wizard records them, finds a trigger level, and
// the engine's sound activation at that level then cuts a dictation at its pauses. And the
// wizard opened for an automation client shows no Help button.

#include "StandWizSheet.h"
#include "wizardsres.h"

#include "DialogTesting.h"
#include "RecHarness.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"

#include "PropSheet.h"
#include "TestRoot.h"
#include "UiTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<BYTE>;
using dlgtest::CheckShown;
using dlgtest::Text;

// One word spoken by espeak-ng: 16-bit mono PCM at 22050 Hz.
Bytes Spoken(const dict::test::TestRoot& root, const std::string& word) {
    // An exit code other than 0 gives an empty vector, which the test reports together with the
    // word that failed.
    const std::string path = root.File("word_" + word + ".wav");
    const std::string cmd = "espeak-ng -s 160 -w '" + path + "' '" + word + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return rectest::WavData(path);
}

// Samples of 16-bit mono at a rate: the words laid out at the given seconds over a quiet hiss.
Bytes Timeline(const std::vector<Bytes>& words, const std::vector<double>& at, double seconds, DWORD rate,
               DWORD wordRate = 22050) {
    std::vector<int16_t> s(static_cast<size_t>(seconds * rate));
    // The fixed seed gives the same hiss in each run, so the level search sees repeatable input.
    unsigned seed = 12345;
    for (int16_t& v : s) {
        seed = seed * 1103515245u + 12345u;
        // The remainder is 0 to 120, so the samples run from -60 to 60.
        v = static_cast<int16_t>(static_cast<int>((seed >> 16) % 121) - 60); // a hiss of 0.2 %
    }
    for (size_t w = 0; w < words.size(); ++w) {
        const size_t n = words[w].size() / 2;
        const size_t start = static_cast<size_t>(at[w] * rate);
        for (size_t i = 0; start + i * rate / wordRate < s.size(); ++i) {
            // Resamples by taking the nearest earlier source sample, without filtering. From 22050
            // to 8000 Hz, output samples 0, 1 and 2 read source samples 0, 2 and 5.
            const size_t src = i * wordRate / rate;
            if (src >= n)
                break;
            // Joins the low and high byte of a sample; the word replaces the hiss instead of being
            // mixed with it.
            s[start + i] = static_cast<int16_t>(words[w][2 * src] | (words[w][2 * src + 1] << 8));
        }
    }
    Bytes out(s.size() * 2);
    std::memcpy(out.data(), s.data(), out.size());
    return out;
}

void WriteWav(const std::string& path, const Bytes& data, DWORD rate) {
    const WAVEFORMATEX f = dict::mm::test::Pcm(rate, 16, 1);
    std::ofstream o(path, std::ios::binary);
    auto le32 = [&](DWORD v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    o.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 8 + 16 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples.
    le32(static_cast<DWORD>(36 + data.size()));
    o.write("WAVEfmt ", 8);
    le32(16);
    // Only the 16 bytes that the chunk size above announces are written, so the cbSize at the end
    // of WAVEFORMATEX stays out of the file.
    o.write(reinterpret_cast<const char*>(&f), 16);
    o.write("data", 4);
    le32(static_cast<DWORD>(data.size()));
    o.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

HWND PageWnd(CPropertySheet& sheet) {
    CPropertyPage* p = sheet.GetActivePage();
    return p ? p->m_hWnd : nullptr;
}

// The device names have to match those the test puts into StandWizParams, and speech.wav has to be
// written into the sound root before recording starts.
const char* const kConf = R"(backend = virtual
speed = 0
[wavein "Microphone"]
source = file speech.wav
[waveout "Speakers"]
file = played.wav
)";
} // namespace

// Drives the wizard from a callback that runs inside DoModal: record, stop and search, play back,
// finish. The texts are collected there and checked after the dialog has closed. The level found
// is then given to a wave file recorder, which shows that it works outside the wizard as well.
TEST(SoundActivationWizard, FindsALevelAtWhichSoundActivationCutsThePauses) {
    dict::mm::test::SoundRoot sound(kConf);
    dict::test::TestRoot root;
    const char* names[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
    std::vector<Bytes> words;
    std::vector<double> at;
    for (int i = 0; i < 10; ++i) {
        words.push_back(Spoken(root, names[i]));
        ASSERT_FALSE(words.back().empty()) << "espeak-ng did not speak " << names[i];
        at.push_back(2.0 + 4.0 * i); // as the wizard shows them: "one" at 2 s, "ten" at 38 s
    }
    // The last word starts at 38 s, so 42 s leave it room and a pause behind it.
    WriteWav(sound.File("speech.wav"), Timeline(words, at, 42.0, 22050), 22050);

    // Cleared so that an error text printed by a later failure does not stem from earlier work.
    theLastError.Clear();
    double level = 0.0;
    StandWizParams p;
    p.result = &level;
    p.play.WDevName = "Speakers";
    p.play.m_waveId = 0;
    p.scheme.DeviceName = "Microphone";
    p.scheme.m_waveId = 0;
    p.rec.WDevName = "Microphone";
    p.rec.m_waveId = 0;
    p.folder = root.Path().c_str();
    p.analysis = StandParams{1.0, 0.1, 90.0, 0.0, 1.0, 0};
    CStandWizSheet sheet;
    sheet.SetParams(p);
    CStandWizRecPage& rec = sheet.RecPage();
    std::string startText, resultText, endTitle, rtlInfo;
    bool helpShown = true;
    // Registered before DoModal, which blocks until the sheet closes. Each early return has to end
    // the dialog first, or the test would hang in the modal loop.
    dict::ui::test::WhenModal([&] {
        helpShown = ::GetDlgItem(sheet.m_hWnd, IDHELP) != nullptr;
        startText = Text(PageWnd(sheet), IDC_SW_STARTTEXT);
        CheckShown(sheet.m_hWnd, "standwiz_start");
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(100);
        if (sheet.GetActivePage() != &rec) {
            // ADD_FAILURE lets the lambda go on to close the sheet; a fatal assertion would return
            // at once and leave it open.
            ADD_FAILURE() << "not on the recording page";
            sheet.EndDialog(IDCANCEL);
            return;
        }
        CheckShown(sheet.m_hWnd, "standwiz_record");
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(rec.m_hWnd, IDC_SW_PLAYREC)));
        EXPECT_NE(0, ::SendDlgItemMessage(rec.m_hWnd, IDC_SW_METER, STM_GETIMAGE, IMAGE_BITMAP, 0))
            << "the meter";
        ::SendMessage(rec.m_hWnd, WM_COMMAND, IDC_SW_START, 0);
        if (!rec.IsRecording()) {
            ADD_FAILURE() << "not recording: " << theLastError.GetText().GetString();
            sheet.EndDialog(IDCANCEL);
            return;
        }
        // One button both starts and stops the recording, so its caption tells which of the two
        // the next click does.
        EXPECT_EQ("Stop", Text(rec.m_hWnd, IDC_SW_START));
        // the first tick of the prompter shows the first word on its caption
        ::SendMessage(rec.m_hWnd, WM_TIMER, 1, 0);
        EXPECT_EQ(rec.WordsCaption().GetCaptionText(), "one");
        EXPECT_TRUE(::IsWindowVisible(rec.WordsCaption().m_hWnd));
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(rec.m_hWnd, IDC_SW_WORDS)))
            << "the caption took its place";
        CheckShown(sheet.m_hWnd, "standwiz_record_words");
        const WAVEFORMATEX* f = rec.GetCaptureFormat();
        // The page chooses the capture format, so the byte count is derived from it. At 8000 Hz,
        // 16-bit mono, 42 s would be 672,000 bytes.
        const ULONGLONG want = static_cast<ULONGLONG>(f->nAvgBytesPerSec) * 42;
        dict::ui::test::Pump(30000, [&] { return rec.TestRecording().GetLength64() >= want; });
        // The wait above is bounded and may run out, so the length is checked again here.
        EXPECT_GE(rec.TestRecording().GetLength64(), want);
        // The result dialog opens while the Stop click below is still being handled, so its
        // handler has to be in place before that click.
        dlgtest::WhenShown(IDC_SW_RESTEXT, [&](HWND dlg) {
            resultText = Text(dlg, IDC_SW_RESTEXT);
            CheckShown(dlg, "standwiz_result");
            ::SendMessage(dlg, WM_COMMAND, IDOK, 0);
        });
        ::SendMessage(rec.m_hWnd, WM_COMMAND, IDC_SW_START, 0); // Stop: the search runs
        // The click returns only after the result dialog has been closed, so the page already
        // shows the outcome.
        rtlInfo = Text(rec.m_hWnd, IDC_SW_RTLINFO);
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(rec.m_hWnd, IDC_SW_PLAYEDIT)));
        CheckShown(sheet.m_hWnd, "standwiz_record_done");
        EXPECT_EQ(rec.WordsCaption().GetCaptionText(), "") << "no word after the recording";
        // playing the test recording moves the caption's marker along; stopping takes it away
        ::SendMessage(rec.m_hWnd, WM_COMMAND, IDC_SW_PLAYREC, 0);
        dict::ui::test::Pump(10000, [&] { return rec.WordsCaption().GetPercent() >= 50; });
        EXPECT_GE(rec.WordsCaption().GetPercent(), 50);
        // Playback may have reached its end during the wait, and the same button would then start
        // it again instead of stopping it.
        if (rec.IsPlaying()) {
            CheckShown(sheet.m_hWnd, "standwiz_playing");
            ::SendMessage(rec.m_hWnd, WM_COMMAND, IDC_SW_PLAYREC, 0);
        }
        EXPECT_FALSE(rec.IsPlaying());
        EXPECT_EQ(rec.WordsCaption().GetPercent(), 0);
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(100);
        endTitle = Text(PageWnd(sheet), IDC_SW_ENDTITLE);
        CheckShown(sheet.m_hWnd, "standwiz_end");
        sheet.PressButton(PSBTN_FINISH);
        if (::IsWindowVisible(sheet.m_hWnd))
            sheet.EndDialog(IDCANCEL); // a failed step leaves no wizard open
    });
    // ID_WIZFINISH proves that Finish was enabled and closed the sheet; the fallback in the
    // callback would give IDCANCEL.
    EXPECT_EQ(ID_WIZFINISH, sheet.DoModal());
    EXPECT_TRUE(helpShown) << "the interactive wizard offers help";
    EXPECT_EQ(0u, startText.find("This Wizard adjusts the Sound Activation settings"));
    EXPECT_EQ(0u, resultText.find("The Wizard has successfully determined")) << resultText << " " << rtlInfo;
    EXPECT_EQ(0u, rtlInfo.find("acceptable values: ")) << rtlInfo;
    EXPECT_EQ("You have tuned the Sound Activation successfully.", endTitle);
    // Fatal, because the second half of the test records with this level and would mean nothing at
    // 0.
    ASSERT_GT(level, 0.0);
    EXPECT_GE(level, sheet.m_min);
    EXPECT_LE(level, sheet.m_max);

    // The engine's sound activation at the level found: three words with pauses of four
    // seconds are recorded as three parts.
    rectest::Harness h(root.Path());
    // Atom, window, pause and noise peak repeat the values of the wizard's analysis, so that the
    // level is applied under the conditions it was found in.
    h.opts.SetBool("SBEnable", TRUE, FALSE);
    h.opts.SetDouble("SBSizeAtom", 0.1, FALSE);
    h.opts.SetDouble("SBSizeWnd", 1.0, FALSE);
    h.opts.SetDouble("SBSizePause", 1.0, FALSE);
    h.opts.SetDouble("SBNoisePeak", 90.0, FALSE);
    h.opts.SetDouble("SBNoiseLevel", level, FALSE);
    CWaveFile wf(&h);
    // "three", "five" and "seven" start 4.5 s apart. The 13 s at 8000 Hz make 208,000 bytes, so
    // the recording has to end up between 69,333 and 208,000 bytes.
    const Bytes dictation = Timeline({words[2], words[4], words[6]}, {1.0, 5.5, 10.0}, 13.0, 8000);
    ASSERT_TRUE(wf.StartRecWF(0, FALSE)) << theLastError.GetText().GetString();
    rectest::FeedDirect(wf, h, dictation);
    wf.StopRec();
    // each word is a part of its own: sound resumes twice after a pause
    EXPECT_EQ(3, h.Count(WM_RECOLEEVENT, RECDISP_SOUNDPART));
    EXPECT_EQ(2, h.Count(WM_RECOLEEVENT, RECDISP_SOUNDRESUME));
    EXPECT_LT(wf.GetLength(), dictation.size()) << "the pauses were shortened";
    EXPECT_GT(wf.GetLength(), dictation.size() / 3) << "the words were kept";
}

// The sheet's constructor reads the automation flag, so it has to be set before the sheet is
// created; setting it later would leave the Help button in place.
TEST(SoundActivationWizard, ForAnAutomationClientThereIsNoHelpButton) {
    dict::mm::test::SoundRoot sound("backend = virtual\n[wavein \"Microphone\"]\n[waveout \"Speakers\"]\n");
    dict::test::TestRoot root;
    dict::audio::SetAutomationEngine(TRUE);
    // Starts at a value other than 0, so that the clearing done by SetParams can be seen.
    double level = 1.0;
    StandWizParams p;
    p.result = &level;
    p.folder = root.Path().c_str();
    CStandWizSheet sheet;
    sheet.SetParams(p);
    EXPECT_EQ(0.0, level) << "the caller's level is cleared at once";
    // Starts as true, so the test also fails if the callback never runs.
    bool help = true;
    dict::ui::test::WhenModal([&] {
        help = ::GetDlgItem(sheet.m_hWnd, IDHELP) != nullptr;
        CheckShown(sheet.m_hWnd, "standwiz_automation");
        sheet.PressButton(PSBTN_CANCEL);
    });
    const INT_PTR end = sheet.DoModal();
    // The flag outlives the sheet, so it is reset before the checks; otherwise later tests in the
    // same process would run in automation mode.
    dict::audio::SetAutomationEngine(FALSE);
    EXPECT_FALSE(help);
    EXPECT_EQ(IDCANCEL, end);
    // Cancel without a search leaves the level at the 0 that SetParams wrote.
    EXPECT_EQ(0.0, level);
}
