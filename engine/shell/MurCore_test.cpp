// The automation object inside one process: the option setters and their nodes, the checks of
// the client's arguments and their error texts, the requests it sends to the main view (a
// stand-in window here, answering as the view does), the pause-size rule, the recording times
// and the firing of events to sinks.

#include "MurCore.h"
#include "FormatArg.h"
#include "OleMessages.h"
#include "ServerHolder.h"
#include "ServerView.h"

#include "File.h"
#include "RecordingSink.h"
#include "TestRoot.h"
#include "WaveFile.h"
#include "WavFixture.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <stdexcept>

namespace {

// The stand-in for the main view: a window that records the requests it gets and answers
// them with a result chosen by the test.
struct ViewDouble final : IServerView {
    // The fixture creates this window and it serves as both view and frame, so a request sent
    // either way ends in DoubleProc and is recorded in the same list.
    HWND wnd = nullptr;
    bool recording = false;
    // Starts at -1, which is neither TRUE nor FALSE, so a test can tell that SetExclusiveOpen was
    // not called at all. As VARIANT_TRUE is also -1, finding TRUE (1) here later shows that the
    // client's flag was converted on the way.
    BOOL exclusive = -1;
    // Borrowed, not owned. Tests point it at a CWaveFile on their own stack and set it back to
    // null before that object goes out of scope, because the holder and the view outlive the test
    // body.
    CWaveFile* sound = nullptr;
    bool throwOnRead = false;
    std::vector<UINT> msgs;
    std::vector<std::string> paths;
    // Two results are kept apart because a save-as sends two requests, the save and the reopening.
    // With saveAnswer set to E_FAIL and answer left at S_OK, a test can fail the first step alone.
    LRESULT answer = S_OK;
    LRESULT saveAnswer = S_OK;

    HWND GetViewWnd() override { return wnd; }
    HWND GetFrameWnd() override { return wnd; }
    BOOL IsPlaying() override { return FALSE; }
    BOOL IsRecording() override {
        // Throws from inside a call the core makes, which is how a test gets a C++ exception to
        // rise through an interface method.
        if (throwOnRead)
            throw std::runtime_error("view broken");
        return recording;
    }
    BOOL IsPaused() override { return FALSE; }
    CWaveFile* GetWaveFile() override { return sound; }
    void SetExclusiveOpen(BOOL on) override { exclusive = on; }
    BOOL GetExclusiveOpen() override { return exclusive; }
    double GetPosSec() override { return 0; }
    double GetRecSeconds() override { return 0; }
    DWORD GetRecBytes() override { return 0; }
    DWORD GetRecParts() override { return 0; }
    int GetTrayState() override { return 0; }
};
// The window procedure is a plain function without an object, so it finds the current fixture's
// double through this pointer. SetUp sets it before the window exists and TearDown clears it after
// the window is gone, so it is valid whenever a message can arrive.
ViewDouble* g_double = nullptr;

LRESULT DoubleProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Relies on the request messages lying between WM_OLESTANDWIZ and WM_OLERESETFILE. A request
    // numbered outside that range would get default handling and be missing from msgs, so a new
    // one has to fit in or the test must be widened.
    if (msg < WM_OLESTANDWIZ || msg > WM_OLERESETFILE)
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    g_double->msgs.push_back(msg);
    // For these three messages wParam carries a pointer to the path text. It is copied at once, so
    // the test can compare it after the call has returned. A null pointer, as closing sends, adds
    // to msgs but not to paths, while an empty text adds an empty entry.
    if ((msg == WM_OLEOPENFILE || msg == WM_OLESAVEAS || msg == WM_OLENEWFILE) && wParam)
        g_double->paths.push_back(reinterpret_cast<const char*>(wParam));
    if (msg == WM_OLESAVEAS)
        return g_double->saveAnswer;
    return g_double->answer;
}

// The caller owns the returned VARIANT and has to pass it to VariantClear, which frees the array
// inside. An empty vector is a valid input and gives the empty format argument.
VARIANT Bytes(const std::vector<BYTE>& b) {
    VARIANT v;
    VariantInit(&v);
    PutBytesVariant(&v, b.data(), b.size());
    return v;
}

// Builds a wave format block that is zero except for the tag in bytes 0 and 1 and cbSize in bytes
// 16 and 17, low byte first. Fmt(2, 32, 50) has b[0] = 2 and b[16] = 32, which is a whole format
// since 18 + 32 = 50. The total is independent of cbSize, so a block can claim more than it holds.
std::vector<BYTE> Fmt(WORD tag, WORD cbSize, size_t total) {
    std::vector<BYTE> b(total, 0);
    if (total >= 2) {
        b[0] = static_cast<BYTE>(tag);
        b[1] = static_cast<BYTE>(tag >> 8);
    }
    // A block shorter than 18 bytes has no room for the whole cbSize field, and writing it would
    // run past the vector. Fmt(1, 0, 17) therefore carries just the tag.
    if (total >= 18) {
        b[16] = static_cast<BYTE>(cbSize);
        b[17] = static_cast<BYTE>(cbSize >> 8);
    }
    return b;
}

class MurCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_double = &view;
        WNDCLASS wc{};
        wc.lpfnWndProc = DoubleProc;
        wc.lpszClassName = "MurCoreViewDouble";
        ::RegisterClass(&wc);
        // The result of RegisterClass is not looked at, although it runs again for each test. The
        // assertion on this window is what stops a test whose setup did not work.
        view.wnd =
            ::CreateWindow("MurCoreViewDouble", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(view.wnd);
        holder.SetView(&view);
    }
    void TearDown() override {
        ::DestroyWindow(view.wnd);
        g_double = nullptr;
    }
    CMurCore& core() { return *holder.GetObject(); }
    // Reads the text the way a client does, through GetErrInfo, and frees the BSTR it was given.
    // Reading successfully leaves the stored text in place, so it may be called repeatedly.
    std::string Err() {
        BSTR s = nullptr;
        EXPECT_EQ(core().GetErrInfo(&s), S_OK);
        std::string t = dict::com::FromBstr(s);
        SysFreeString(s);
        return t;
    }
    // Null means that the option has no node, which is how tests show that a refused value stored
    // nothing. The node is looked up afresh each time instead of keeping a pointer across a setter
    // call.
    const BushNode* Node(const char* name) { return core().GetOptPack().FindNode(name); }
    // Gives -999 when the node is missing or holds no integer, so that an absent option cannot be
    // mistaken for a stored 0.
    LONG Int(const char* name) {
        return Node(name) && !Node(name)->Ints().empty() ? Node(name)->Ints()[0] : -999;
    }
    std::string Str(const char* name) {
        return Node(name) && !Node(name)->Strs().empty() ? Node(name)->Strs()[0] : "<none>";
    }

    // The order of these members matters: they are destroyed in reverse, so the holder goes first,
    // while the view it was given in SetUp still exists, and the test folder goes last.
    dict::test::TestRoot root;
    ViewDouble view;
    CServerHolder holder;
};

TEST_F(MurCoreTest, SettersStoreOneNodePerOptionOfTheirKind) {
    EXPECT_EQ(Int("MP3TypeFile"), 1); // there from the start
    // The name has a non-ASCII letter, so the comparison further down also proves that the path
    // survives the way into a BSTR and back. The folder has to be created first, because
    // SetTempFolder refuses one that does not exist.
    const std::string temp = root.File("Mür");
    ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
    BSTR folder = dict::com::ToBstr(temp);
    EXPECT_EQ(core().SetTempFolder(folder), S_OK);
    SysFreeString(folder);
    EXPECT_EQ(core().SetWaveRecDev(nullptr), S_OK); // a null text counts as empty
    EXPECT_EQ(core().SetNoiseLevel(1.234), S_OK);
    EXPECT_EQ(core().SetPauseSize(2.5), S_OK);
    // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). Any nonzero flag has to be stored as
    // 1, not as the number passed in.
    EXPECT_EQ(core().SetSoundAct(static_cast<VARIANT_BOOL>(5)), S_OK);
    EXPECT_EQ(core().SetToneFreq1(1400), S_OK);
    EXPECT_EQ(core().SetSkipParts(VARIANT_TRUE), S_OK);
    EXPECT_EQ(Str("FoldTemp"), temp);
    EXPECT_EQ(Str("OleWaveRecDev"), "");
    EXPECT_EQ(Str("SBNoiseLevel"), "1.23");
    EXPECT_EQ(Str("SBSizePause"), "2.50");
    EXPECT_EQ(Int("SBEnable"), 1);
    EXPECT_EQ(Int("DTFreq1"), 1400);
    // One SetSkipParts call writes four options, and all of them must agree.
    for (const char* n : {"SBSkipPart0", "SBSkipPart1", "ASSkipPart0", "ASSkipPart1"})
        EXPECT_EQ(Int(n), 1) << n;
    // A second value must replace the node, not add another one beside it. Reading the value alone
    // would not show a duplicate, so the nodes of that name are counted.
    EXPECT_EQ(core().SetNoiseLevel(7), S_OK);
    int count = 0;
    for (const BushNode& n : core().GetOptPack())
        count += std::strcmp(n.Name(), "SBNoiseLevel") == 0;
    EXPECT_EQ(count, 1);
}

TEST_F(MurCoreTest, NumbersAreStoredWithAPointUnderACommaLocale) {
    dict::test::CommaLocale comma;
    // Without a comma locale the checks below would pass and prove nothing, so the test is skipped
    // instead. The comma object stays in scope so that the setters run under that locale.
    if (!comma.Active())
        GTEST_SKIP() << "no comma-decimal locale on this machine";
    EXPECT_EQ(core().SetToneTolerance(0.1), S_OK);
    EXPECT_EQ(core().SetPauseSize(0.5), S_OK);
    EXPECT_EQ(core().SetTailSize(2.25), S_OK);
    EXPECT_EQ(Str("DTTolerance"), "0.10");
    EXPECT_EQ(Str("SBSizePause"), "0.50");
    EXPECT_EQ(Str("RecSizeTail"), "2.25");
}

// Values no option can take are refused with the parameter's text and leave the option as it was.
TEST_F(MurCoreTest, NumberSettersRefuseWhatNoOptionCanHold) {
    // NaN needs a case of its own: a comparison such as value < 0 is false for it, so a check for
    // negative numbers alone would let it through. Infinity likewise passes that check.
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        const char* what;
        std::function<HRESULT(CMurCore&)> call;
        // The name that must appear in the error text, next to the option that must stay unset.
        // The option is null for put_Position, which sends a request to the view and stores no
        // option.
        const char* param;
        const char* option;
    } cases[] = {
        {"NaN tail", [&](CMurCore& c) { return c.SetTailSize(nan); }, "dTailSize", "RecSizeTail"},
        {"negative tail", [](CMurCore& c) { return c.SetTailSize(-1); }, "dTailSize", "RecSizeTail"},
        {"infinite pause", [&](CMurCore& c) { return c.SetPauseSize(inf); }, "dPauseSize", "SBSizePause"},
        {"negative noise", [](CMurCore& c) { return c.SetNoiseLevel(-0.5); }, "dNoiseLevel", "SBNoiseLevel"},
        {"NaN tolerance", [&](CMurCore& c) { return c.SetToneTolerance(nan); }, "dTolerance", "DTTolerance"},
        {"negative tone", [](CMurCore& c) { return c.SetToneSize(-2); }, "dToneSize", "DTSizeTone"},
        {"-inf step", [&](CMurCore& c) { return c.SetStepValue(-inf); }, "dStepValue", "ViewStepValue"},
        {"negative frequency", [](CMurCore& c) { return c.SetToneFreq1(-350); }, "iFreq1", "DTFreq1"},
        {"negative frequency 2", [](CMurCore& c) { return c.SetToneFreq2(-1); }, "iFreq2", "DTFreq2"},
        {"negative minimum", [](CMurCore& c) { return c.SetMinSize(-1); }, "iMinSize", "ASMinSize"},
        {"negative abandon", [](CMurCore& c) { return c.SetAbandonTime(-5); }, "iAbandonTime",
         "ASAbandonTime"},
        {"no temp folder",
         [&](CMurCore& c) {
             BSTR b = dict::com::ToBstr(root.File("missing"));
             HRESULT hr = c.SetTempFolder(b);
             SysFreeString(b);
             return hr;
         },
         "sFolder", "FoldTemp"},
        {"empty temp folder", [](CMurCore& c) { return c.SetTempFolder(nullptr); }, "sFolder", "FoldTemp"},
        {"NaN position", [&](CMurCore& c) { return c.put_Position(nan); }, "dPosition", nullptr},
    };
    // Each round first plants another error, so a refusal that forgot to store its own text would
    // be noticed. None of these options has been set yet in this test, so a null node proves that
    // nothing was stored. The accepted edge values must therefore come after the loop, since
    // SetTailSize(0) creates the RecSizeTail node.
    for (auto& c : cases) {
        core().SetErrInfo("earlier failure", "earlier details");
        EXPECT_EQ(c.call(core()), E_INVALIDARG) << c.what;
        EXPECT_EQ(Err(), "The parameter '" + std::string(c.param) + "' is not valid.") << c.what;
        if (c.option) {
            EXPECT_EQ(Node(c.option), nullptr) << c.what;
        }
    }
    // the edges that are values: zero, and a position before the start (the view moves to 0)
    EXPECT_EQ(core().SetTailSize(0), S_OK);
    EXPECT_EQ(core().SetToneFreq2(0), S_OK);
    EXPECT_EQ(core().put_Position(-3), S_OK);
    BSTR folder = dict::com::ToBstr(root.Path());
    EXPECT_EQ(core().SetTempFolder(folder), S_OK);
    SysFreeString(folder);
}

TEST_F(MurCoreTest, ModeSettersRefuseOutOfRangeValuesAndStoreNothing) {
    struct Case {
        LONG n;
        LONG create, when, event;
    } modes[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {2, 1, 0, 8}, {3, 1, 1, 64}};
    // One mode number sets three options. The low bit of the number gives ASWhenPause and the next
    // bit BookCreateBMA: mode 2 gives create 1, when 0 and event 8, while mode 3 gives create 1,
    // when 1 and event 64. The two modes without create also reset the event to 0, so nothing
    // remains from an earlier mode.
    for (auto& c : modes) {
        EXPECT_EQ(core().SetPauseMode(c.n), S_OK);
        EXPECT_EQ(Int("BookCreateBMA"), c.create);
        EXPECT_EQ(Int("ASWhenPause"), c.when);
        EXPECT_EQ(Int("BookEventBMA"), c.event);
    }
    // 4 and -1 lie just outside the range 0 to 3. The event value must still be the 64 left by
    // mode 3, the last one accepted, so the check has to come before the first write.
    for (LONG bad : {4, -1}) {
        EXPECT_EQ(core().SetPauseMode(bad), E_INVALIDARG);
        EXPECT_EQ(Int("BookEventBMA"), 64);
        EXPECT_EQ(Err(), "E_INVALIDARG");
    }
    // Mode 1 is set first on purpose: the 1 found in RecModeIns afterwards is what mode 1 left
    // there. What the options hold after mode 0 thus depends on the calls before it.
    EXPECT_EQ(core().SetRecMode(1), S_OK);
    EXPECT_EQ(core().SetRecMode(0), S_OK);
    EXPECT_EQ(Int("RecModeApp"), 1);
    EXPECT_EQ(Int("RecModeIns"), 1); // only RecModeApp written by mode 0
    EXPECT_EQ(core().SetRecMode(3), E_INVALIDARG);
    EXPECT_EQ(core().SetAutoSaveNaming(2), E_INVALIDARG);
    EXPECT_EQ(Node("ASWhereTypeGen"), nullptr);
    EXPECT_EQ(core().SetAutoSaveNaming(1), S_OK);
    EXPECT_EQ(Int("ASWhereTypeGen"), 1);
}

TEST_F(MurCoreTest, FormatArgumentsMustBeByteArraysHoldingAWholeFormat) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT hr;
    } cases[] = {
        {"PCM, 18 bytes", Fmt(1, 0, 18), S_OK},
        {"PCM ignores cbSize", Fmt(1, 500, 18), S_OK},
        {"short header", Fmt(1, 0, 17), E_INVALIDARG},
        {"ADPCM with its extra bytes", Fmt(2, 32, 50), S_OK},
        {"ADPCM missing extra bytes", Fmt(2, 32, 49), E_INVALIDARG},
        {"ADPCM claiming 65535 extra", Fmt(2, 0xFFFF, 18), E_INVALIDARG},
    };
    // A PCM tag needs 18 bytes whatever cbSize says, while another tag needs 18 + cbSize. With
    // cbSize 32 that makes 50, so 50 bytes pass and 49 do not; with cbSize 65535 an 18-byte block
    // is far too short.
    for (auto& c : cases) {
        VARIANT v = Bytes(c.bytes);
        EXPECT_EQ(core().SetWaveFormat(&v), c.hr) << c.what;
        VariantClear(&v);
    }
    const BushNode* n = Node("OleWaveFmt");
    ASSERT_TRUE(n);
    // Three formats were accepted, yet one entry remains: each replaces the one before. The two
    // refused after the 50-byte format must not have touched it.
    ASSERT_EQ(n->Bins().size(), 1u);
    EXPECT_EQ(n->Bins()[0].bytes.size(), 50u); // the last accepted one

    // an empty array keeps the earlier format; a single byte or a text array is refused
    VARIANT empty = Bytes({});
    EXPECT_EQ(core().SetWaveFormat(&empty), S_OK);
    EXPECT_EQ(Node("OleWaveFmt")->Bins()[0].bytes.size(), 50u);
    VariantClear(&empty);
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_UI1;
    one.bVal = 1;
    EXPECT_EQ(core().SetWaveFormat(&one), E_INVALIDARG);
    VARIANT texts;
    VariantInit(&texts);
    texts.vt = VT_ARRAY | VT_BSTR;
    // The array has 18 elements, enough for a PCM header if they were bytes, so its element type
    // alone must lead to the refusal.
    texts.parray = SafeArrayCreateVector(VT_BSTR, 0, 18);
    EXPECT_EQ(core().SetWaveFormat(&texts), E_INVALIDARG);
    VariantClear(&texts);
    EXPECT_EQ(core().SetWaveFormat(nullptr), E_INVALIDARG);
    VARIANT omitted;
    VariantInit(&omitted);
    EXPECT_EQ(core().SetWaveFormat(&omitted), E_INVALIDARG);

    // the name queries: nothing for an omitted format, a refusal for broken bytes
    BSTR name = nullptr;
    // VT_ERROR with DISP_E_PARAMNOTFOUND is how automation passes an optional argument that was
    // left out. The name query answers it with an empty text, whereas SetWaveFormat above refuses
    // a plain empty VARIANT.
    omitted.vt = VT_ERROR;
    omitted.scode = DISP_E_PARAMNOTFOUND;
    EXPECT_EQ(core().GetFormatName(&omitted, &name), S_OK);
    EXPECT_EQ(dict::com::FromBstr(name), "");
    SysFreeString(name);
    // The block claims 32 extra bytes and so needs 50, but has 20.
    VARIANT broken = Bytes(Fmt(2, 32, 20));
    EXPECT_EQ(core().GetFormatTagName(&broken, &name), E_INVALIDARG);
    VariantClear(&broken);
}

TEST_F(MurCoreTest, ErrorTextsStayUntilTheNextFailure) {
    EXPECT_EQ(core().SetRecMode(9), E_INVALIDARG);
    EXPECT_EQ(core().SetRecMode(0), S_OK);
    EXPECT_EQ(Err(), "E_INVALIDARG");
    core().SetErrInfo("other", nullptr);
    // This call fails for its null pointer and, like any refused call here, stores its own text.
    // That is why "other" is gone on the next read.
    EXPECT_EQ(core().GetErrInfo(nullptr), E_INVALIDARG);
    EXPECT_EQ(Err(), "E_INVALIDARG");
    BSTR d = nullptr;
    EXPECT_EQ(core().GetErrInfoExt(&d), S_OK);
    EXPECT_EQ(dict::com::FromBstr(d), "");
    SysFreeString(d);

    // an exception that escapes a method: E_ABORT with the server's text and the dumps
    view.throwOnRead = true;
    // OpenFile asks the view whether it is recording, and that question throws. The exception must
    // end as an HRESULT, and the count of calls in progress must return to 0 on this path too.
    EXPECT_EQ(core().OpenFile(nullptr, VARIANT_FALSE), E_ABORT);
    EXPECT_EQ(Err(), kServerExceptionText);
    EXPECT_EQ(holder.GetCallsInProgress(), 0);
    EXPECT_FALSE(core().GetErrDetails().IsEmpty());
}

TEST_F(MurCoreTest, RequestsReachTheViewWithTheirArgumentsAndResults) {
    // open: refused while recording, the exclusive flag untouched
    view.recording = true;
    BSTR path = dict::com::ToBstr(root.File("a.wav"));
    // The recording check has to come before everything else in OpenFile: the exclusive flag is
    // still -1 and no message has reached the view.
    EXPECT_EQ(core().OpenFile(path, VARIANT_TRUE), E_INVALIDARG);
    EXPECT_EQ(Err(), "This record already exists.");
    EXPECT_EQ(view.exclusive, -1);
    EXPECT_TRUE(view.msgs.empty());
    view.recording = false;
    view.answer = E_ACCESSDENIED;
    EXPECT_EQ(core().OpenFile(path, VARIANT_TRUE), E_ACCESSDENIED); // the handler's result
    EXPECT_EQ(view.exclusive, TRUE);
    EXPECT_EQ(view.paths.back(), root.File("a.wav"));

    // the moves answer S_OK whatever the view says
    EXPECT_EQ(core().put_Position(3.5), S_OK);
    EXPECT_EQ(core().MoveBegin(), S_OK);
    EXPECT_EQ(core().StepForward(), S_OK);
    view.answer = S_OK;

    // save without a sound or without a path
    EXPECT_EQ(core().SaveFile(), E_FAIL);
    EXPECT_EQ(Err(), "No file is open.");
    // This sound has no file opened, so there is now a sound but no path to save to, and SaveFile
    // must still fail.
    CWaveFile sound;
    view.sound = &sound;
    EXPECT_EQ(core().SaveFile(), E_FAIL);
    BSTR empty = dict::com::ToBstr("");
    EXPECT_EQ(core().SaveAs(empty, VARIANT_FALSE), E_INVALIDARG);

    // save as onto another existing file without overwrite: refused; with it, saved and reopened
    std::ofstream(root.File("other.wav")) << "x";
    BSTR other = dict::com::ToBstr(root.File("other.wav"));
    view.msgs.clear();
    EXPECT_EQ(core().SaveAs(other, VARIANT_FALSE), E_ABORT);
    EXPECT_EQ(Err(), "E_ABORT");
    EXPECT_TRUE(view.msgs.empty());
    EXPECT_EQ(core().SaveAs(other, VARIANT_TRUE), S_OK);
    // The order is part of the check: the file is saved first and then opened under its new name.
    EXPECT_EQ(view.msgs, (std::vector<UINT>{WM_OLESAVEAS, WM_OLEOPENFILE}));
    view.msgs.clear();
    view.saveAnswer = E_FAIL;
    EXPECT_EQ(core().SaveAs(other, VARIANT_TRUE), E_FAIL); // no reopen after a failed save
    EXPECT_EQ(view.msgs, (std::vector<UINT>{WM_OLESAVEAS}));

    // append: an empty source is refused before the view, the result left alone
    LONG result = 77;
    EXPECT_EQ(core().AppendFile(empty, 0, 0, 0, &result), E_INVALIDARG);
    EXPECT_EQ(result, 77);
    EXPECT_EQ(Err(), "The parameter 'sFileSrc' is not valid.");

    // new file sends its name even when empty, close sends none
    view.msgs.clear();
    view.paths.clear();
    EXPECT_EQ(core().NewFile(empty), S_OK);
    EXPECT_EQ(core().CloseFile(), S_OK);
    // NewFile and CloseFile send the same message and differ in the path alone. The single empty
    // entry comes from NewFile; CloseFile passes a null pointer, which DoubleProc does not record.
    EXPECT_EQ(view.paths, (std::vector<std::string>{""}));
    EXPECT_EQ(view.msgs, (std::vector<UINT>{WM_OLENEWFILE, WM_OLENEWFILE}));
    view.sound = nullptr;
    for (BSTR b : {path, empty, other})
        SysFreeString(b);
}

// Letter case alone never makes two names one file; a second name of the file itself does.
TEST_F(MurCoreTest, SaveAsWithoutOverwriteAsksTheFileSystemWhichFileAPathNames) {
    wavtest::Bytes c;
    wavtest::AddChunk(c, "fmt ", wavtest::PcmFmt(1, 8000, 16));
    wavtest::AddChunk(c, "data", wavtest::Bytes(1600, 0));
    // Two separate files with the same content whose names differ in letter case alone. This needs
    // a file system that tells them apart; otherwise the second write would replace the first.
    wavtest::WriteFile(root.File("rec.wav"), wavtest::Riff(c));
    wavtest::WriteFile(root.File("REC.wav"), wavtest::Riff(c));
    // The link gives the open recording a second name. Comparing path texts would take it for
    // another existing file and refuse it, so the decision must rest on the file behind the name.
    ASSERT_EQ(::symlink(root.File("rec.wav").c_str(), root.File("alias.wav").c_str()), 0);
    CWaveFile sound;
    ASSERT_EQ(sound.OpenWFile(root.File("rec.wav").c_str()), 1);
    view.sound = &sound;
    struct Case {
        const char* name;
        HRESULT hr;
    } cases[] = {{"REC.wav", E_ABORT}, {"alias.wav", S_OK}, {"rec.wav", S_OK}};
    for (auto& k : cases) {
        view.msgs.clear();
        BSTR b = dict::com::ToBstr(root.File(k.name));
        EXPECT_EQ(core().SaveAs(b, VARIANT_FALSE), k.hr) << k.name;
        SysFreeString(b);
        // Ties the two outcomes together: a refused save must have sent nothing, and an accepted
        // one must have sent something.
        EXPECT_EQ(view.msgs.empty(), k.hr != S_OK) << k.name;
    }
    view.sound = nullptr;
}

TEST_F(MurCoreTest, RecordCopiesThePauseSizeOnlyFromTheClientsOwnValues) {
    EXPECT_EQ(core().SetPauseSize(3), S_OK);
    // The pause size is copied when recording starts, not when it is set, so each step below
    // changes an option and then starts again. SetPauseMode(1) is what writes ASWhenPause.
    EXPECT_EQ(core().put_Record(VARIANT_TRUE), S_OK);
    EXPECT_EQ(Node("ASPauseSize"), nullptr); // ASWhenPause not set by the client
    EXPECT_EQ(core().SetPauseMode(1), S_OK);
    EXPECT_EQ(core().put_Record(VARIANT_TRUE), S_OK);
    EXPECT_EQ(Str("ASPauseSize"), "3.00");
    EXPECT_EQ(core().SetToneSize(2), S_OK);
    EXPECT_EQ(core().put_Record(VARIANT_TRUE), S_OK);
    EXPECT_EQ(Str("ASPauseSize"), "2.00"); // the tone size wins
    view.msgs.clear();
    EXPECT_EQ(core().put_Record(VARIANT_FALSE), S_OK);
    EXPECT_EQ(view.msgs, (std::vector<UINT>{WM_OLESTOPREC}));
}

TEST_F(MurCoreTest, RecordingTimesAsSixTexts) {
    VARIANT out;
    VariantInit(&out);
    // The array has two dimensions, with the text number first and a single column 0.
    // SafeArrayGetElement hands out a copy of the BSTR, which is freed here and does not affect
    // the array.
    auto element = [&](LONG k) {
        LONG idx[2] = {k, 0};
        BSTR s = nullptr;
        SafeArrayGetElement(out.parray, idx, &s);
        std::string t = dict::com::FromBstr(s);
        SysFreeString(s);
        return t;
    };
    ASSERT_EQ(core().GetRecTimes(&out), S_OK); // without a sound all empty
    ASSERT_EQ(out.vt, VT_ARRAY | VT_BSTR);
    LONG ub = 0;
    SafeArrayGetUBound(out.parray, 1, &ub);
    EXPECT_EQ(ub, 5);
    for (LONG k = 0; k < 6; ++k)
        EXPECT_EQ(element(k), "");
    VariantClear(&out);

    CWaveFile sound;
    // FILETIME counts units of 100 nanoseconds, so one second is 10,000,000 of them. The stop lies
    // 65 seconds after the start, which must read as "0:01:05". Each value is then split into its
    // low and high 32 bits.
    ULONGLONG start = 133000000000000000ull, stop = start + 65ull * 10000000ull;
    sound.SetStartTime(FILETIME{static_cast<DWORD>(start), static_cast<DWORD>(start >> 32)});
    sound.SetStopTime(FILETIME{static_cast<DWORD>(stop), static_cast<DWORD>(stop >> 32)});
    view.sound = &sound;
    ASSERT_EQ(core().GetRecTimes(&out), S_OK);
    EXPECT_NE(element(0), "");
    EXPECT_NE(element(1), "");
    EXPECT_EQ(element(4), "0:01:05");
    EXPECT_EQ(element(5), ""); // part count 0
    VariantClear(&out);
    sound.SetPartCount(3);
    ASSERT_EQ(core().GetRecTimes(&out), S_OK);
    EXPECT_EQ(element(5), "3");
    VariantClear(&out);
    view.sound = nullptr;
    EXPECT_EQ(core().GetRecTimes(nullptr), E_INVALIDARG);
}

// A sink that counts its events, can fail, and can take another sink away during its call.
struct CountingSink final : dict::com::test::RecordingSink {
    IConnectionPoint* cp = nullptr;
    // The cookie of the sink to disconnect, or 0 for none. It is cleared after use, so a second
    // event does not try to disconnect the same sink again.
    DWORD unadviseOnCall = 0;
    CountingSink() : RecordingSink(DIID__IMurCoreEvents) {
        // The handler captures this, so the sink has to stay at its address while it is connected;
        // a copy would still act on the original.
        onEvent = [this](DISPID) {
            if (unadviseOnCall && cp) {
                cp->Unadvise(unadviseOnCall);
                unadviseOnCall = 0;
            }
        };
    }
};

TEST_F(MurCoreTest, EventsReachEverySinkDespiteFailuresAndDisconnects) {
    IConnectionPoint* cp = nullptr;
    ASSERT_EQ(core().FindConnectionPoint(DIID__IMurCoreEvents, &cp), S_OK);
    EXPECT_EQ(core().FindConnectionPoint(IID_IDispatch, &cp), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(core().FindConnectionPoint(DIID__IMurCoreEvents, &cp), S_OK);
    CountingSink first, second, third;
    DWORD c1 = 0, c2 = 0, c3 = 0;
    ASSERT_EQ(cp->Advise(&first, &c1), S_OK);
    ASSERT_EQ(cp->Advise(&second, &c2), S_OK);
    ASSERT_EQ(cp->Advise(&third, &c3), S_OK);
    first.answer = E_FAIL; // a failing sink does not stop the others
    first.cp = cp;
    // Because the second sink was connected after the first, it is removed while the event is
    // still on its way to it. FireEvent must notice this and skip it, yet still go on to the
    // third.
    first.unadviseOnCall = c2; // the second leaves while the first is called
    core().FireEvent(DISPID_OnErrorEvent);
    core().FireEvent(DISPID_OnStopPlayEvent);
    EXPECT_EQ(first.got, (std::vector<DISPID>{1, 2}));
    EXPECT_EQ(second.got, (std::vector<DISPID>{}));
    EXPECT_EQ(third.got, (std::vector<DISPID>{1, 2}));
    // The disconnected sink must have no references left, even though the removal took place in
    // the middle of an event.
    EXPECT_EQ(second.Refs(), 0u);
    cp->Release();
    // The sinks live on the stack and are not freed by their last Release, so the core has to let
    // go of them before the test ends. After this call the test no longer uses core().
    holder.DestroyObject(); // releases the remaining sinks
    EXPECT_EQ(first.Refs(), 0u);
    EXPECT_EQ(third.Refs(), 0u);
}

} // namespace

namespace {

TEST_F(MurCoreTest, OwnerWindowsTravelAsTheirNumberAndAreMappedBack) {
    double level = 1.0;
    // The three refusals each break one argument: a valid window without a place for the level, no
    // window, and a number that names no window. The empty message list below shows that each was
    // stopped before the view.
    EXPECT_EQ(core().RunStandWiz(MurCoreWindowId(view.wnd), nullptr), E_INVALIDARG);
    EXPECT_EQ(core().RunStandWiz(0, &level), E_INVALIDARG);
    EXPECT_EQ(core().RunStandWiz(0x7ffffff0, &level), E_INVALIDARG); // no such window
    EXPECT_EQ(Err(), "E_INVALIDARG");
    EXPECT_TRUE(view.msgs.empty());
    // A window crosses the interface as a number, and the mapping back must give the very same
    // handle. The call after it uses that number with a valid level and does reach the view.
    EXPECT_EQ(WindowFromOwnerId(MurCoreWindowId(view.wnd)), view.wnd);
    EXPECT_EQ(core().RunStandWiz(MurCoreWindowId(view.wnd), &level), S_OK);
    EXPECT_EQ(view.msgs, (std::vector<UINT>{WM_OLESTANDWIZ}));
    VARIANT in, out;
    VariantInit(&in);
    EXPECT_EQ(core().ChooseWaveFormat(0, &in, &out), E_INVALIDARG);
}

} // namespace
