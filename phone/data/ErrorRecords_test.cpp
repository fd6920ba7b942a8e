/*
 * Checks the life of an error record from creation to receipt, and the texts and dumps that go
 * with it. Posting needs no real window: a hook stores each message and returns a result the test
 * chooses, after which the test takes ownership as a receiver would. The hook, the error window
 * and the last internet response live outside the tests, so a test sets what it needs first, and
 * the posting test clears the hook and window when it is done.
 */
#include "ErrorRecords.h"

#include "PostHook.h"
#include "Utils.h"
#include "WinInet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
TEST(ErrorRecords, NewRecordReplacesAndStampsAndDefaultsItsText) {
    ErrorSlot slot;
    NewErrorRecord(slot, "CDataFile::SaveFile_2", 5, "Access is denied.", "d1", 0x30);
    ASSERT_TRUE(slot);
    EXPECT_EQ(CString("CDataFile::SaveFile_2"), slot->GetPoint());
    EXPECT_EQ(5u, slot->GetCode());
    EXPECT_EQ(CString("d1"), slot->GetDetails());
    EXPECT_EQ(0x30u, slot->GetFlags());
    const FILETIME t = slot->GetTime();
    EXPECT_TRUE(t.dwHighDateTime != 0 || t.dwLowDateTime != 0);

    // Goes into the occupied slot on purpose, with an empty text and null details to reach both
    // defaults.
    NewErrorRecord(slot, "Other_1", 7, "", nullptr);
    EXPECT_EQ(CString("Other_1"), slot->GetPoint());
    EXPECT_EQ(CString("Unknown error."), slot->GetText());
    EXPECT_EQ(CString(), slot->GetDetails());
}

TEST(ErrorRecords, CallersPutTheirTagsInFrontAndEmptySlotsStayEmpty) {
    ErrorSlot empty;
    AddErrorPoint(empty, "Outer_1", "x");
    AddErrorDetails(empty, "y");
    // The cast selects the overload for a raw pointer, so its null check is also reached without a
    // slot.
    AddErrorPoint(static_cast<ErrorRecord*>(nullptr), "Outer_1");
    EXPECT_FALSE(empty);

    ErrorSlot slot;
    NewErrorRecord(slot, "Inner_3", 2, "t", "a");
    // Tags are added from the inside out, so the last one added stands first in the point. Details
    // grow the other way: "a" from the record, then "b" and "c", while this call gives none.
    AddErrorPoint(slot, ErrPoint("Middle_", 2));
    AddErrorPoint(slot, "Outer_1", "b");
    AddErrorDetails(slot, "c");
    EXPECT_EQ(CString("Outer_1:Middle_2:Inner_3"), slot->GetPoint());
    EXPECT_EQ(CString("abc"), slot->GetDetails());
}

// Holds the message parameters as plain numbers and owns nothing, so whoever reads a successful
// post must also take its objects.
struct Posted {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// The hook function has no context argument, so it reaches its log and its result through globals.
std::vector<Posted> g_posted;
BOOL g_postResult = TRUE;
BOOL RecordPost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    g_posted.push_back({hwnd, msg, wParam, lParam});
    // Stands for the outcome of the post. With FALSE the message is still logged, although the
    // sender sees a failure.
    return g_postResult;
}

TEST(ErrorRecords, PostingHandsRecordAndTraceToTheWindowAndEmptiesTheSlot) {
    g_posted.clear();
    g_postResult = TRUE;
    dict::SetPostMessageHook(&RecordPost);
    // An arbitrary handle value that is only compared.
    const HWND main = reinterpret_cast<HWND>(0x1234);
    SetErrorWindow(main);

    ErrorSlot slot;
    EXPECT_FALSE(PostErrorRecord(slot, "trace"));
    EXPECT_TRUE(g_posted.empty());

    NewErrorRecord(slot, "TD::Answer_4", 9, "t", "");
    // The address is noted before the post empties the slot, to show later that the same object
    // arrives and not a copy.
    ErrorRecord* raw = slot.get();
    ASSERT_TRUE(PostErrorRecord(slot, "09:05:03.007  Connect\r\n"));
    EXPECT_FALSE(slot);
    ASSERT_EQ(1u, g_posted.size());
    EXPECT_EQ(main, g_posted[0].hwnd);
    EXPECT_EQ(static_cast<UINT>(0x0400 + 1), g_posted[0].msg);
    // Taking the objects also frees them at the end of the test.
    PostedError taken = TakePostedError(g_posted[0].wParam, g_posted[0].lParam);
    EXPECT_EQ(raw, taken.record.get());
    ASSERT_TRUE(taken.trace);
    EXPECT_EQ(CString("09:05:03.007  Connect\r\n"), *taken.trace);

    // Without a trace lParam is 0; a failed post frees the record here (the slot is empty either way).
    g_postResult = FALSE;
    NewErrorRecord(slot, "X_1", 1, "t", "");
    EXPECT_FALSE(PostErrorRecord(slot));
    EXPECT_FALSE(slot);
    // Only lParam is looked at, because the wParam logged for a failed post points to a record
    // that is already freed.
    EXPECT_EQ(0, g_posted.back().lParam);
    dict::SetPostMessageHook(nullptr);
    SetErrorWindow(nullptr);
}

TEST(ErrorRecords, SocketTextsDependOnTheConnectFlagWhereTheyDiffer) {
    EXPECT_EQ(
        CString("The socket is marked as nonblocking and the connection cannot be completed immediately."),
        GetSockErrText(10035, TRUE));
    EXPECT_EQ(CString("The socket is marked as nonblocking and the Receive operation would block."),
              GetSockErrText(10035, FALSE));
    EXPECT_EQ(CString("Invalid host address. Maybe you are not connected to Internet."),
              GetSockErrText(10022, TRUE));
    EXPECT_EQ(CString("The socket has not been bound with Bind."), GetSockErrText(10022, FALSE));
    EXPECT_EQ(CString("The virtual circuit was reset by the remote side. "), GetSockErrText(10054, FALSE));
    EXPECT_EQ(CString("The attempt to connect was rejected."), GetSockErrText(10061, TRUE));
    // 10052 falls in a gap between listed codes, and 0 lies outside them altogether.
    EXPECT_EQ(CString("Unknown error."), GetSockErrText(10052, FALSE));
    EXPECT_EQ(CString("Unknown error."), GetSockErrText(0, TRUE));
}

TEST(ErrorRecords, InternetTextsComeFromTheTableWithUnknownForGaps) {
    EXPECT_EQ(CString("The request has timed out."), GetInetErrText(12002));
    EXPECT_EQ(CString("The server name could not be resolved."), GetInetErrText(12007));
    EXPECT_EQ(CString("The request to connect and log on to an FTP server could not be completed because the "
                      "supplied password is incorrect."),
              GetInetErrText(12014));
    EXPECT_EQ(CString("The FTP operation was not completed because the session was aborted."),
              GetInetErrText(12111));
    int present = 0;
    // The range holds 156 codes, of which 59 have a text and 97 are gaps. Adding or removing a
    // string in the table changes the expected count.
    for (DWORD code = 12001; code <= 12156; ++code)
        if (GetInetErrText(code) != CString("Unknown error."))
            ++present;
    EXPECT_EQ(59, present);
    // Covers gaps inside the range, both neighbours of its ends (12000 and 12157) and zero.
    for (DWORD code : {12034u, 12035u, 12044u, 12112u, 12000u, 12157u, 0u})
        EXPECT_EQ(CString("Unknown error."), GetInetErrText(code)) << code;
}

TEST(ErrorRecords, ExtendedInternetTextIsTheServersLastResponse) {
    dict::inet::SetLastResponse(550, "550 Permission denied.\r\n");
    // A response is waiting, yet any code but the extended error must ignore it.
    EXPECT_EQ(CString(), GetInetExtErrText(12002));
    EXPECT_EQ(CString("550 Permission denied.\r\n"), GetInetExtErrText(12003));
    dict::inet::SetLastResponse(0, "");
    // An empty response reports length zero, which ends the function before it needs a buffer.
    EXPECT_EQ(CString(), GetInetExtErrText(12003));
}

TEST(ErrorRecords, DetailsDumpStringsAndFormats) {
    EXPECT_EQ(HexDumpText("abc", 3), HexDumpTextStr("abc"));
    EXPECT_EQ(CString(), HexDumpTextStr(""));
    EXPECT_EQ(HexDumpTextStr("NULL"), WFmtDetails(nullptr));

    // The bytes dumped: 18 for PCM whatever cbSize says, 18 + cbSize for others.
    unsigned char block[24] = {0};
    // The block has 24 bytes, the 18 of the header plus the 6 that cbSize claims, so the longer
    // dump below stays inside it.
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(block);
    wfx->wFormatTag = WAVE_FORMAT_PCM;
    wfx->nChannels = 1;
    wfx->nSamplesPerSec = 8000;
    wfx->nAvgBytesPerSec = 16000;
    wfx->nBlockAlign = 2;
    wfx->wBitsPerSample = 16;
    wfx->cbSize = 6;
    EXPECT_FALSE(GetWFmtTagText(wfx).IsEmpty());
    EXPECT_EQ(HexDumpTextStr(GetWFmtTagText(wfx)) + HexDumpTextStr(GetWFmtText(wfx)) + HexDumpText(block, 18),
              WFmtDetails(wfx));
    // Only the tag changes: the same cbSize of 6 that was ignored for PCM now counts, giving 24
    // bytes.
    wfx->wFormatTag = 0x7777; // unknown to the codec manager: no names, just the bytes
    EXPECT_EQ(HexDumpText(block, 24), WFmtDetails(wfx));
}
} // namespace
