// The Audio Wizard on the virtual sound devices: a loud microphone passes and its line and
// volume come back on Finish; a silent device after a loud test is too quiet (the loudness is
// that of the test itself); the line search finds a line that carries sound; the automatic gain;
// the general trace of a test.

#include "AudWizSheet.h"
#include "wizardsres.h"

#include "AudioDevLink.h"
#include "AudioEnv.h"

#include "AppOptProf.h"
#include "foundation/DebugProt.h"
#include "ErrorRecord.h"

#include "DialogTesting.h"
#include "MmTestSupport.h"
#include "engine/audio/WFmt.h"

#include <fstream>
#include <regex>
#include <set>

using namespace dlgtest;

namespace {
// The order of the wavein sections counts: the loud device gets index 0 and the silent one index
// 1, and the first test picks them in the device box by these numbers.
const char* const kConf = R"(backend = virtual
speed = 0
[wavein "Microphone"]
source = tone 440 60
mixer = Virtual Mixer
[wavein "Quiet Mic"]
source = silence
mixer = Virtual Mixer
[mixer "Virtual Mixer"]
record_sources = mic:Microphone, line:Line In
)";

// Sound, registry root, device lists and options for one test. The members stand in the order they
// need one another: the virtual devices exist before the lists are initialized, and the link,
// which holds pointers to the three lists, is destroyed before them.
struct Bench {
    dict::mm::test::SoundRoot sound;
    dict::test::TestRoot root;
    CWaveDevs in, out;
    CMixerDevs mixers;
    CAppOptProf opts;
    std::unique_ptr<CAudioDevLink> link;
    explicit Bench(const char* conf = kConf) : sound(conf) {
        in.DevInitialize(1);
        out.DevInitialize(0);
        mixers.DevInitialize();
        link = std::make_unique<CAudioDevLink>(&in, &out, &mixers);
        dict::SetWaveDevLink(link.get());
        opts.SetProduct("EDITION_LUNT", "cor");
        dict::audio::SetOptions(&opts);
    }
    ~Bench() {
        // A destructor's body runs before its members are destroyed, so the global pointers are
        // cleared while the options and the link still exist.
        dict::audio::SetOptions(nullptr);
        dict::SetWaveDevLink(nullptr);
    }
};

// A microphone whose sound reaches only the mixer's "Line In".
const char* const kLineSearchConf = R"(backend = virtual
speed = 0
[wavein "Microphone"]
source = tone 440 60
line_source = Line In
mixer = Virtual Mixer
[mixer "Virtual Mixer"]
record_sources = mic:Microphone, cd:CD Audio, line:Line In
)";

// The active page as the test page; else the wizard is ended.
CAudWizRecPage* TestPage(CPropertySheet& sheet) {
    // The cast gives null both for another page and for no active page at all.
    auto* page = dynamic_cast<CAudWizRecPage*>(sheet.GetActivePage());
    if (!page) {
        ADD_FAILURE() << "not on the test page";
        // Ending the sheet lets DoModal return, so a wrong page shows up as a failed test and not
        // as a hang. The caller has to return at once when it gets null.
        sheet.EndDialog(IDCANCEL);
    }
    return page;
}

// Next, on to the test page.
CAudWizRecPage* NextToTestPage(CPropertySheet& sheet) {
    sheet.PressButton(PSBTN_NEXT);
    // The page change needs its messages handled before the active page is asked for.
    dict::ui::test::Pump(50);
    return TestPage(sheet);
}

// Runs one test on the test page: Start, some buffers, Stop.
void RunTest(CAudWizRecPage& page) {
    // One button both starts and stops. The second click is therefore sent only while a recording
    // runs; after a start that failed it would try to start a new test.
    Click(page.m_hWnd, IDC_AW_START);
    dict::ui::test::Pump(400);
    if (page.IsRecording())
        Click(page.m_hWnd, IDC_AW_START);
}
} // namespace

TEST(AudioWizard, ALoudTestFinishesAndASilentOneAfterItIsTooQuiet) {
    Bench b;
    CWSchem scheme;
    ASSERT_TRUE(b.opts.GetSchemes().CreateSchem(scheme, 0, -1)) << theLastError.GetText().GetString();
    // An id other than -1, so that the -1 expected at the end must have been set by the wizard.
    scheme.m_id = 7;
    // Kept apart because the sheet gets the scheme by reference and Finish writes into it.
    const int micLine = scheme.LineID;
    ASSERT_NE(-1, micLine) << "the device's default line";
    CAudWizSheet sheet(nullptr, scheme, b.opts);
    EXPECT_EQ(4, sheet.GetPageCount()) << "two recording devices: the device page is there";
    std::string endOk, endQuiet;
    bool finishOffWhenQuiet = false;
    // This is registered before DoModal and runs inside its loop. What is checked after the sheet
    // has closed is copied into the locals above, because the windows can no longer be asked then.
    dict::ui::test::WhenModal([&] {
        CheckShown(sheet.m_hWnd, "audwiz_start");
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(50);
        CheckShown(sheet.m_hWnd, "audwiz_device");
        CAudWizRecPage* page = NextToTestPage(sheet);
        if (!page)
            return;
        EXPECT_EQ(" Microphone", Text(page->m_hWnd, IDC_AW_LINE));
        // The scheme already names a line, so the page starts with the search off and the test
        // measures that line.
        EXPECT_FALSE(::IsDlgButtonChecked(page->m_hWnd, IDC_AW_FINDLINE));
        Click(page->m_hWnd, IDC_AW_START);
        // The peak comes from recorded buffers, so it is still unknown right after the click. The
        // bound 0x1000 is 4096, about a sixteenth of the largest peak, 0xFFFF.
        dict::ui::test::WaitFor([&] { return page->IsRecording() && page->GetTestPeak() > 0x1000u; });
        EXPECT_TRUE(page->IsRecording()) << theLastError.GetText().GetString();
        CheckShown(sheet.m_hWnd, "audwiz_test");
        Click(page->m_hWnd, IDC_AW_START);
        // Stopping keeps the peak readable; the end page's verdict depends on it.
        EXPECT_GT(page->GetTestPeak(), 0x1000u);
        // back to the device page from the test page: the silent device
        sheet.PressButton(PSBTN_BACK);
        dict::ui::test::Pump(50);
        ::SendDlgItemMessage(sheet.GetActivePage()->m_hWnd, IDC_AW_DEVICE, CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL sends no CBN_SELCHANGE, so the new device counts only if the page reads its
        // box when Next is pressed.
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(50);
        // The page object outlives the page changes, so the pointer from the first visit still
        // serves.
        RunTest(*page);
        EXPECT_EQ(1, sheet.m_scheme.m_waveId) << "the silent device";
        // The first test left a peak above 0x1000. A 0 here shows that a new test starts its
        // measurement afresh and does not keep the louder value.
        EXPECT_EQ(0u, page->GetTestPeak()) << theLastError.GetText().GetString();
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(50);
        endQuiet = Text(sheet.GetActivePage()->m_hWnd, IDC_AW_ENDTITLE);
        finishOffWhenQuiet = !Enabled(sheet.m_hWnd, ID_WIZFINISH);
        CheckShown(sheet.m_hWnd, "audwiz_end_quiet");
        // and the loud device once more: Finish hands its scheme back
        sheet.PressButton(PSBTN_BACK);
        // The first Back leads from the end page to the test page, this one from there to the
        // device page.
        sheet.PressButton(PSBTN_BACK);
        dict::ui::test::Pump(50);
        ::SendDlgItemMessage(sheet.GetActivePage()->m_hWnd, IDC_AW_DEVICE, CB_SETCURSEL, 0, 0);
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(50);
        RunTest(*page);
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(50);
        endOk = Text(sheet.GetActivePage()->m_hWnd, IDC_AW_ENDTITLE);
        CheckShown(sheet.m_hWnd, "audwiz_end");
        sheet.PressButton(PSBTN_FINISH);
        // If Finish did not close the sheet, it is cancelled here, and the result check below
        // fails instead of the test waiting for ever.
        if (::IsWindowVisible(sheet.m_hWnd))
            sheet.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(ID_WIZFINISH, sheet.DoModal());
    EXPECT_EQ("You have successfully tuned your settings.", endOk);
    EXPECT_EQ("Your microphone may not be plugged into your computer.", endQuiet);
    EXPECT_TRUE(finishOffWhenQuiet);
    EXPECT_EQ(-1, scheme.m_id) << "a tuned scheme not yet stored";
    // Device 0 was tested last, so the silent device 1 tried in between must have left no trace in
    // the scheme handed back.
    EXPECT_EQ(0, scheme.m_waveId);
    EXPECT_EQ(micLine, scheme.LineID);
}

// Three input lines of which only "Line In" carries the sound: the search passes the quiet
// ones and Finish hands back the scheme of the line found.
TEST(AudioWizard, TheLineSearchFindsTheLineThatCarriesSound) {
    Bench b(kLineSearchConf);
    // The expected id is asked from the mixer by name, so the test does not depend on how the
    // virtual mixer numbers its lines. The mixer is closed again before the wizard runs.
    CMixer mixer;
    mixer.MixInitialize(b.mixers.GetID(0), nullptr, 0);
    const int lineIn = mixer.GetLineIDByName(MIXSIDE_RECORDING, "Line In");
    ASSERT_NE(-1, lineIn);
    mixer.MixClose();
    // Filled by hand, because CreateSchem would already choose the device's default line and leave
    // nothing to search for.
    CWSchem scheme;
    scheme.DeviceName = "Microphone";
    scheme.m_waveId = 0;
    scheme.LineID = -1; // no line yet: "Find line" is checked
    CAudWizSheet sheet(nullptr, scheme, b.opts);
    EXPECT_EQ(3, sheet.GetPageCount()) << "one recording device: no device page";
    bool checked = false, foundWhileRecording = false;
    int found = -1;
    std::string end, shownLine;
    dict::ui::test::WhenModal([&] {
        // Without a device page a single Next leads from the start page to the test page.
        CAudWizRecPage* page = NextToTestPage(sheet);
        if (!page)
            return;
        checked = ::IsDlgButtonChecked(page->m_hWnd, IDC_AW_FINDLINE) == BST_CHECKED;
        EXPECT_EQ(" no line", Text(page->m_hWnd, IDC_AW_LINE));
        Click(page->m_hWnd, IDC_AW_START);
        // The click is handled before it returns, so the search must already be under way here;
        // otherwise this wait would end at once.
        dict::ui::test::WaitFor([&] { return !page->IsFinding(); });
        // IsFinding is also false once a test has stopped. Asking for IsRecording as well tells a
        // line found in a running test from a test that broke off.
        foundWhileRecording = page->IsRecording() && !page->IsFinding();
        found = page->GetCurrentLine();
        shownLine = Text(page->m_hWnd, IDC_AW_LINENAME);
        CheckShown(sheet.m_hWnd, "audwiz_line_found");
        // Some time for the test to go on with the line found before it is stopped.
        dict::ui::test::Pump(200);
        Click(page->m_hWnd, IDC_AW_START);
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(50);
        end = Text(sheet.GetActivePage()->m_hWnd, IDC_AW_ENDTITLE);
        sheet.PressButton(PSBTN_FINISH);
        if (::IsWindowVisible(sheet.m_hWnd))
            sheet.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(ID_WIZFINISH, sheet.DoModal());
    EXPECT_TRUE(checked);
    EXPECT_TRUE(foundWhileRecording);
    EXPECT_EQ(lineIn, found);
    EXPECT_EQ("Line In", shownLine);
    EXPECT_EQ("You have successfully tuned your settings.", end);
    EXPECT_EQ(lineIn, scheme.LineID);
}

// LowerVolume is static, so its arithmetic is checked without a sheet or a device.
TEST(AudioWizard, AutomaticGainLowersALoudLineByItsExcess) {
    struct Case {
        int volume;
        DWORD peak;
        int want;
    };
    // A peak up to 0xF000 changes nothing. Above it the volume falls by the excess, at most 0x800:
    // 0xF100 is 0x100 too much and gives 40000 - 256 = 39744, while 0xFFFF is 0xFFF too much and
    // gives 40000 - 2048 = 37952. A step that would reach 0 is not taken, so 0x800 stays, but
    // 0x801 may still fall to 1.
    const Case cases[] = {
        {40000, 0xF000, 40000},
        {40000, 0xFFFF, 40000 - 0x800},
        {40000, 0xF100, 40000 - 0x100},
        {0x800, 0xFFFF, 0x800},
        {0x801, 0xFFFF, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, CAudWizRecPage::LowerVolume(c.volume, c.peak)) << std::hex << c.peak;
}

// The configuration has an output device only. The sheet is built but not run, so the page count
// is all that is needed, and no Bench with its device link is set up.
TEST(AudioWizard, WithoutARecordingDeviceThereIsNoPage) {
    dict::mm::test::SoundRoot sound("backend = virtual\n[waveout \"Speakers\"]\n");
    dict::test::TestRoot root;
    CAppOptProf opts;
    CWSchem scheme;
    CAudWizSheet sheet(nullptr, scheme, opts);
    EXPECT_EQ(0, sheet.GetPageCount());
}

// The general trace follows a line search: the test's start, its device, mode and format, then
// one line per buffer (volume, peak, the line tried), and its end.
TEST(AudioWizard, TheGeneralTraceFollowsATestBufferByBuffer) {
    Bench b(kLineSearchConf);
    const std::string path = b.root.File("general.txt");
    auto trace = std::make_unique<CDebugProt>(path.c_str());
    ASSERT_TRUE(trace->GetStream());
    // The slot is the address of the local pointer, so it has to be taken back before that pointer
    // is reset or goes out of scope.
    dict::audio::SetGeneralTraceSlot(&trace);
    CWSchem scheme;
    scheme.DeviceName = "Microphone";
    scheme.m_waveId = 0;
    scheme.LineID = -1;
    CAudWizSheet sheet(nullptr, scheme, b.opts);
    std::string format;
    dict::ui::test::WhenModal([&] {
        CAudWizRecPage* page = NextToTestPage(sheet);
        if (!page)
            return;
        Click(page->m_hWnd, IDC_AW_START);
        dict::ui::test::WaitFor([&] { return !page->IsFinding(); });
        dict::ui::test::Pump(200);
        Click(page->m_hWnd, IDC_AW_START);
        // Taken while the sheet still has its format. The expected line is built from this name,
        // so the test does not fix a particular format.
        format = GetNameWFmt(sheet.m_fmt.get()).GetString();
        sheet.EndDialog(IDCANCEL);
    });
    sheet.DoModal();
    dict::audio::SetGeneralTraceSlot(nullptr);
    // The trace object goes before its file is opened for reading, so the file is compared only
    // after its writer has ended.
    trace.reset();

    std::vector<std::string> lines;
    std::ifstream in(path);
    // getline removes the newline but leaves a carriage return, which is cut off here. For an
    // empty line find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
    // string.
    for (std::string l; std::getline(in, l);)
        lines.push_back(l.substr(0, l.find_last_not_of('\r') + 1));
    // Ten lines are the start line, seven of heading and two at the end. The assertion stops the
    // test before the fixed positions below could reach past a shorter file.
    ASSERT_GE(lines.size(), 10u);
    const std::string dashes(50, '-');
    EXPECT_NE(lines[0].find("CAudWizRecPage::StartRec_1"), std::string::npos) << lines[0];
    const std::vector<std::string> head = {dashes,
                                           "Device = (0)Microphone",
                                           "Line   = find mode",
                                           "Rec fmt= " + format,
                                           dashes,
                                           "CtrVol\tVolume\tLine",
                                           dashes};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 8), head);
    EXPECT_EQ(lines[lines.size() - 2], dashes);
    EXPECT_EQ(lines.back(), "CAudWizRecPage::StopRec_1");
    // the buffers: quiet ones on the lines tried, loud ones on "Line In", then the found line's
    const std::regex buffer("([ 0-9A-F]{4})\t([ 0-9A-F]{4})\t(.*)");
    std::set<std::string> quietLines;
    int loudOnLineIn = 0, afterFound = 0;
    // The buffers lie between the eight opening lines and the two closing ones: of 12 lines, those
    // at 8 and 9 are read.
    for (size_t i = 8; i + 2 < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, buffer)) << lines[i];
        // The fields may be padded with blanks on the left, which stoul skips: "  F0" gives 240.
        const unsigned long peak = std::stoul(m[2].str(), nullptr, 16);
        const std::string line = m[3].str();
        // An empty third field means that no line is being tried any more. These buffers are
        // counted whatever their peak; the others are sorted by the 0x1000 bound.
        if (line.empty())
            ++afterFound;
        else if (peak < 0x1000)
            quietLines.insert(line);
        else
            loudOnLineIn += line == "Line In";
    }
    // A set, because the number of quiet buffers spent on a line does not matter, only which lines
    // were passed over.
    EXPECT_EQ(quietLines, (std::set<std::string>{"Microphone", "CD Audio"}));
    EXPECT_EQ(loudOnLineIn, 2) << "two loud buffers find the line";
    EXPECT_GT(afterFound, 0) << "the test goes on on the line found";
}
