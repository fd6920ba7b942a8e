/*
 * Checks the record's rules for accepting, labelling and copying errors, and the texts and dumps
 * made from codes and data. Most record tests use a local object, so they start from a known
 * state. Those that use the shared record clear it before setting an error, because its contents
 * outlast a test. The lookup tests run from one table that pairs codes with texts, including codes
 * that must find none.
 */
#include "ErrorRecord.h"

#include "TextHelpers.h"
#include "Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {
// The expected result for a code without a text, whether it lies outside the ranges or its string
// is absent.
const std::string kUnknown = "Unknown error.";

// Reads the same clock as Set, as one number, so that two readings can bracket a recorded time.
ULONGLONG Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return dict::FileTimeToU64(ft);
}
} // namespace

// A new record starts as if a Set had been refused, so a caller's tag cannot turn it into an
// error.
TEST(ErrorRecord, FreshRecordIgnoresAddPointAndSetText) {
    ErrorRecord r;
    EXPECT_FALSE(r.IsSet());
    EXPECT_EQ(r.GetSetRefused(), 1);
    EXPECT_EQ(r.GetKeepFirst(), 0);
    r.AddPoint("Outer_1");
    r.SetText("text");
    EXPECT_FALSE(r.IsSet());
    EXPECT_EQ(r.GetPoint().str(), "");
    EXPECT_EQ(r.GetText().str(), "");
    EXPECT_EQ(dict::FileTimeToU64(r.GetTime()), 0u);
}

TEST(ErrorRecord, SetAndTheCallChain) {
    ErrorRecord r;
    // Taken before Set: the recorded time must lie between this reading and a later one.
    const ULONGLONG before = Now();
    r.Set("COptProf::WriteRegOpt_1", 5, "Access is denied.", "details", MB_ICONEXCLAMATION);
    // Tags arrive from the inside out, as calls return, and the finished chain reads from the
    // outside in.
    r.AddPoint("COpt::OnApply_1");
    r.AddPoint("Top_1");
    EXPECT_TRUE(r.IsSet());
    EXPECT_EQ(r.GetPoint().str(), "Top_1:COpt::OnApply_1:COptProf::WriteRegOpt_1");
    EXPECT_EQ(r.GetCode(), 5u);
    EXPECT_EQ(r.GetText().str(), "Access is denied.");
    EXPECT_EQ(r.GetDetails().str(), "details");
    EXPECT_EQ(r.GetFlags(), static_cast<DWORD>(MB_ICONEXCLAMATION));
    const ULONGLONG t = dict::FileTimeToU64(r.GetTime());
    EXPECT_GE(t, before);
    EXPECT_LE(t, Now());
    r.SetText("general text");
    r.AddDetails(" more");
    EXPECT_EQ(r.GetText().str(), "general text");
    EXPECT_EQ(r.GetDetails().str(), "details more");
    // a second Set without keep-first replaces the first
    r.Set("Other_1", 7, "", "", 0);
    EXPECT_EQ(r.GetPoint().str(), "Other_1");
    EXPECT_EQ(r.GetCode(), 7u);
}

TEST(ErrorRecord, KeepFirstRefusesAndSilencesTheWayUp) {
    ErrorRecord r;
    r.PushKeepFirst(1);
    r.Set("First_1", 1, "first", "d1", 0); // an empty record accepts
    EXPECT_EQ(r.GetPoint().str(), "First_1");
    // Refused, because an error is held and the mode is on. The refusal also silences the next two
    // calls, whose tag and text belong to the second error.
    r.Set("Second_1", 2, "second", "d2", 0x30);
    r.AddPoint("Caller_1");
    r.SetText("replaced");
    // Details are the exception: they still grow after a refusal, giving "d1+extra".
    r.AddDetails("+extra");
    EXPECT_EQ(r.GetPoint().str(), "First_1");
    EXPECT_EQ(r.GetCode(), 1u);
    EXPECT_EQ(r.GetText().str(), "first");
    EXPECT_EQ(r.GetFlags(), 0u);
    EXPECT_EQ(r.GetDetails().str(), "d1+extra");
    EXPECT_EQ(r.GetSetRefused(), 1);
}

// The first push saves 0 and the second overwrites that with 1, so both pops restore 1. The later
// push of 0 saves 1 again, and its pop brings that back.
TEST(ErrorRecord, KeepFirstHasOneSavedLevel) {
    ErrorRecord r;
    r.PushKeepFirst(1);
    r.PushKeepFirst(1);
    r.PopKeepFirst();
    r.PopKeepFirst();
    EXPECT_EQ(r.GetKeepFirst(), 1);
    r.PushKeepFirst(0);
    EXPECT_EQ(r.GetKeepFirst(), 0);
    r.PopKeepFirst();
    EXPECT_EQ(r.GetKeepFirst(), 1);
}

TEST(ErrorRecord, ClearSilencesAddPointUntilTheNextSet) {
    ErrorRecord r;
    // Keep-first is on to show that Clear leaves the mode alone and still makes room: B_1 is
    // accepted below because the record is empty.
    r.PushKeepFirst(1);
    r.Set("A_1", 3, "t", "d", 0x30);
    EXPECT_EQ(r.Clear(), 0);
    EXPECT_FALSE(r.IsSet());
    EXPECT_EQ(r.GetCode(), 0u);
    EXPECT_EQ(r.GetFlags(), 0u);
    EXPECT_EQ(dict::FileTimeToU64(r.GetTime()), 0u);
    EXPECT_EQ(r.GetKeepFirst(), 1); // the mode stays
    // no phantom error made of a lone tag and code 0
    r.AddPoint("Caller_1");
    r.SetText("x");
    EXPECT_FALSE(r.IsSet());
    EXPECT_EQ(r.GetText().str(), "");
    r.Set("B_1", 4, "", "", 0);
    // The accepted Set lowered the refused flag, so tags count again.
    r.AddPoint("Caller_1");
    EXPECT_EQ(r.GetPoint().str(), "Caller_1:B_1");
}

TEST(ErrorRecord, CopyFromAndCopyTo) {
    ErrorRecord device;
    device.Set("CPedal::Open_1", 2, "No device.", "dump", 0);

    ErrorRecord page;
    EXPECT_TRUE(page.CopyFrom(device));
    EXPECT_EQ(page.GetPoint().str(), "CPedal::Open_1");
    EXPECT_EQ(page.GetCode(), 2u);
    // The time is copied, not taken anew, so the page reports when the device failed.
    EXPECT_EQ(dict::FileTimeToU64(page.GetTime()), dict::FileTimeToU64(device.GetTime()));
    page.AddPoint("COptPedal::OnTest_1"); // the copy is live: SetRefused became 0
    EXPECT_EQ(page.GetPoint().str(), "COptPedal::OnTest_1:CPedal::Open_1");

    // Copying an empty record returns FALSE and leaves the fresh record's refused flag at 1, so
    // the tag that follows is dropped.
    ErrorRecord empty, fresh;
    EXPECT_FALSE(fresh.CopyFrom(empty));
    fresh.AddPoint("X_1");
    EXPECT_FALSE(fresh.IsSet());

    // Its mode and refused flag differ from the page's (1 and 1 against 0 and 0), so a copy of
    // those would show.
    ErrorRecord target;
    target.PushKeepFirst(1);
    page.CopyTo(target);
    EXPECT_EQ(target.GetPoint().str(), "COptPedal::OnTest_1:CPedal::Open_1");
    EXPECT_EQ(target.GetText().str(), "No device.");
    EXPECT_EQ(target.GetDetails().str(), "dump");
    EXPECT_EQ(target.GetKeepFirst(), 1);
    EXPECT_EQ(target.GetSetRefused(), 1); // CopyTo leaves the target's modes alone
}

TEST(ErrorRecord, TheGlobalRecordIsOne) {
    EXPECT_EQ(&theLastError, &TheLastErrorRecord());
    // Earlier tests may have left an error in the shared record.
    theLastError.Clear();
    theLastError.Set("Global_1", 1, "", "", 0);
    EXPECT_EQ(TheLastErrorRecord().GetPoint().str(), "Global_1");
}

// Four threads write while the main thread takes snapshots. Every field of an error is derived
// from its code, so a snapshot mixing two errors shows up as a mismatch.
TEST(ErrorRecord, ConcurrentUseKeepsTheFieldsConsistent) {
    ErrorRecord r;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&r, &stop, w] {
            for (int i = 0; !stop.load(); ++i) {
                // The writer's number is the millions part: writer 2 at step 5 uses 2000005, with
                // point "T2000005" and text "text2000005".
                const DWORD code = static_cast<DWORD>(w * 1000000 + i);
                const std::string n = std::to_string(code);
                r.Set(("T" + n).c_str(), code, ("text" + n).c_str(), ("details" + n).c_str(), code);
                // Another writer may have replaced the error since this thread's Set, so the tag
                // can land on that one. The reader therefore accepts any number of tags.
                r.AddPoint("Up_1");
                if (i % 7 == 0)
                    r.Clear();
                // At multiples of 11 the mode becomes 1 for odd steps and 0 for even ones, so both
                // accepted and refused calls occur.
                if (i % 11 == 0)
                    r.PushKeepFirst(i % 2);
            }
        });
    }
    for (int i = 0; i < 20000; ++i) {
        ErrorRecord snapshot;
        // One call copies the fields under one lock. Separate getters on r could straddle a write
        // and report a false mismatch.
        r.CopyTo(snapshot);
        // A snapshot taken before the first Set or just after a Clear holds nothing to compare.
        if (!snapshot.IsSet())
            continue;
        const std::string point = snapshot.GetPoint().str();
        const std::string n = std::to_string(snapshot.GetCode());
        // The failing routine's own tag follows the last colon; without a colon the whole point is
        // that tag.
        const size_t last = point.rfind(':');
        const std::string failurePoint = last == std::string::npos ? point : point.substr(last + 1);
        if (failurePoint != "T" + n || snapshot.GetText().str() != "text" + n ||
            snapshot.GetDetails().str() != "details" + n || snapshot.GetFlags() != snapshot.GetCode())
            ++bad;
        // every tag in front is a caller's
        for (size_t p = 0; p < (last == std::string::npos ? 0 : last); p += 5)
            if (point.compare(p, 5, "Up_1:") != 0)
                ++bad;
    }
    // The writers loop until this is set. They must be joined before r and stop, which they use by
    // reference, go out of scope.
    stop = true;
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(ErrorTexts, BySource) {
    struct Case {
        DWORD code;
        std::string text;
    };
    // Each source pairs a lookup with codes inside, between and beyond its ranges. A code can lie
    // in a range and still find no string, as 12 and 66 do for "mm"; that must give the unknown
    // text too.
    const struct Source {
        const char* name;
        CString (*lookup)(DWORD);
        std::vector<Case> cases;
    } sources[] = {
        {"mm",
         GetMMErrText,
         {
             {0, kUnknown},
             {12, kUnknown},
             {100, kUnknown},
             {300, kUnknown},
             {1, "Undefined external error."},
             {11, "One or more parameters are invalid."},
             {32, "This waveform-audio format is unsupported by your audio driver."},
             {64, "The header pointed has not been prepared."},
             {66, kUnknown},
             {165, "The specified joystick device identifier is invalid."},
             {161, kUnknown},
             {515, "The user chose the Cancel button to close the dialog box."},
             {1026, "The value reference is invalid."},
             // codes no source defines do not borrow another source's text
             {48, kUnknown},
             {176, kUnknown},
             {1857, kUnknown},
         }},
        {"mapi",
         GetMapiErrText,
         {
             {1, "User abort."},
             {26, "Not supported."},
             {7, kUnknown},
             {27, kUnknown},
             {0, kUnknown},
         }},
        {"tapi",
         GetTapiErrText,
         {
             {0x80000001, "The line cannot be opened due to a persistent condition."},
             {0x8000000A, "The dialable address parameter contains dialing control characters that are not "
                          "processed by the service provider. "},
             {0x80000053, "The specified address is blocked from being dialed on the specified call. "},
             {0x8000005C, "Use of the \":\" dial modifier is not supported."},
             {0x80000004, kUnknown},
             {0x80000031, kUnknown},
             {0x8000005D, kUnknown},
             {0, kUnknown},
         }},
        {"dss",
         GetDssErrText,
         {
             {80, "The file has the erasure lock attribute set in the DSS file header."},
             {14, "The file has the erasure lock attribute set in the DSS file header."},
             {256, "Invalid second sector."},
             {527, "DSS_ERR_NOTDELETED"},
             {35, "Recording has lasted 100 hours."},
             {9, kUnknown},
             {48, kUnknown},
             {0, kUnknown},
         }},
        {"win",
         GetWinErrText,
         {
             {0, kUnknown},
             {2, "The file was not found. "},
             {99999, kUnknown},
         }},
    };
    // The source's name and the code are added to a failure, since all cases share this one check.
    for (const Source& source : sources)
        for (const Case& c : source.cases)
            EXPECT_EQ(source.lookup(c.code).str(), c.text) << source.name << " " << c.code;
    // Both codes map to index 19, where the two runs of codes meet.
    EXPECT_EQ(GetDssErrText(260).str(), GetDssErrText(512).str());
    EXPECT_EQ(GetDssErrText(260).str(), "A second sector header defined by a non-OLYMPUS maker.");
}

TEST(ErrorTexts, FileException) {
    EXPECT_EQ(GetFileExcText(nullptr).str(), "");
    EXPECT_EQ(FileExcDetails(nullptr).str(), "");
    // Cause and OS error are both 2, which is why the first two expected dump lines are equal.
    CFileException e(CFileException::fileNotFound, 2, "/tmp/a.wav");
    const CString text = GetFileExcText(&e);
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_NE(text.Find("/tmp/a.wav"), -1);
    // The numbers appear low byte first. Hex digits and padding fill 27 columns before the
    // characters: 8 digits and 19 spaces here, 22 and 5 in the last line.
    EXPECT_EQ(FileExcDetails(&e).str(), "0000: 02000000" + std::string(1 + 16 + 2, ' ') + "....\r\n" +
                                            "0000: 02000000" + std::string(1 + 16 + 2, ' ') + "....\r\n" +
                                            "0000: 2F746D70 2F612E77 6176     /tmp/a.wav\r\n");

    // Reports success but leaves the message empty, so the fallback has to depend on the text and
    // not on the return value.
    class Silent : public CFileException {
    public:
        BOOL GetErrorMessage(char* buffer, UINT size, UINT*) const override {
            if (size)
                buffer[0] = '\0';
            return TRUE;
        }
    } silent;
    EXPECT_EQ(GetFileExcText(&silent).str(), kUnknown);
}

TEST(ErrorTexts, HexDumpText) {
    EXPECT_EQ(HexDumpText("x", 0).str(), "");
    EXPECT_EQ(HexDumpTextSz("").str(), "");
    // Thirteen characters need two lines. The first holds twelve, so the second starts at offset
    // 12, written 000C, and is padded to keep its column.
    EXPECT_EQ(HexDumpTextSz("abcdefghijklm").str(),
              "0000: 61626364 65666768 696A6B6C abcdefghijkl\r\n000C: 6D" + std::string(25, ' ') + "m\r\n");
}

namespace {
BOOL NamerThatFails(const WAVEFORMATEX*, CString& tag, CString& description) {
    // a codec look-up that fails records its own error: it must not replace the one reported
    theLastError.Set("CAcm::GetTagName_1", 99, "codec", "", 0);
    tag = "GSM 6.10";
    description = "8,000 Hz, Mono";
    return TRUE;
}
} // namespace

TEST(ErrorRecord, WFmtDetails) {
    // The null check comes before the namer is used, so the result is just the dump of the word.
    EXPECT_EQ(theLastError.WFmtDetails(nullptr).str(), HexDumpTextSz("NULL").str());

    WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 5};
    // a PCM format dumps exactly its 18 bytes, whatever its cbSize says
    EXPECT_EQ(theLastError.WFmtDetails(&pcm).str(), HexDumpText(&pcm, 18).str());

    // The two extra bytes directly follow the 18-byte structure, and cbSize is 2, so 20 bytes are
    // expected.
    struct {
        WAVEFORMATEX wfx;
        BYTE extra[2];
    } gsm{{0x31, 1, 8000, 1625, 65, 0, 2}, {0x40, 0x01}};
    EXPECT_EQ(theLastError.WFmtDetails(&gsm.wfx).str(), HexDumpText(&gsm, 20).str());

    theLastError.Clear();
    // Keep-first is switched off so that only the push inside WFmtDetails can protect the error
    // set next.
    theLastError.PushKeepFirst(0);
    theLastError.Set("CRec::Start_1", 32, "format", "", 0);
    dict::SetWaveFormatNamer(NamerThatFails);
    const CString details = theLastError.WFmtDetails(&gsm.wfx);
    // Removed before the checks, because the pointer is global and would affect later calls.
    dict::SetWaveFormatNamer(nullptr);
    EXPECT_EQ(details.str(),
              (HexDumpTextSz("GSM 6.10") + HexDumpTextSz("8,000 Hz, Mono") + HexDumpText(&gsm, 20)).str());
    // The namer's own Set was refused, and the mode returned to 0 afterwards.
    EXPECT_EQ(theLastError.GetPoint().str(), "CRec::Start_1");
    EXPECT_EQ(theLastError.GetKeepFirst(), 0);
}
