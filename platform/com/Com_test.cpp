// The component layer against real server processes: activation from HKCR, calls by slot
// and by DISPID, events, lifetime across processes; and the byte-level pieces (wire, type
// library text, SAFEARRAY).

#include "ComTestItf.h"
#include "ComWire.h"
#include "ConnectionPoint.h"
#include "RecordingSink.h"
#include "platform/com/testsupport/ServerClient.h"

#include "ChildProcess.h"
#include "ComPump.h"
#include "Handle.h"
#include "Process.h"
#include "Registry.h"
#include "TestRoot.h"
#include "Thread.h"
#include "WinUser.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using dict::com::test::Pump;
using dict::test::Ended;
using dict::test::WaitEnded;

namespace {

using namespace dict::com;

// Creates the key under HKCR if it is missing and writes one string into it, replacing what was
// there. The size passed counts the terminating zero, as REG_SZ data must. ASSERT_EQ in a helper
// leaves only the helper: the calling test records the failure but goes on.
void SetSz(const std::string& key, const std::string& value) {
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueEx(h, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                    static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(h);
}

// The test server is built beside this test program.
std::string ServerPath() {
    char buf[4096];
    // readlink writes no terminating zero, so the returned length alone bounds the string. On
    // failure n is -1, the text stays empty and the result is just "/com_test_server", which then
    // fails to start.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    return self.substr(0, self.rfind('/')) + "/com_test_server";
}

// An event sink that records the DISPIDs it receives and whether a call was running then.
struct Sink final : dict::com::test::RecordingSink {
    Sink() : RecordingSink(DIID_ITestEvents) {}
};

// Gives each test a registered server, a type library file and an initialised thread. The
// registration has to be in place before the first Create, since activation finds the server
// through HKCR.
class ComTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The quotes keep a path with blanks together as one program name.
        SetSz("CLSID\\" + GuidText(CLSID_TestCalc) + "\\LocalServer32", "\"" + ServerPath() + "\"");
        std::string tlb = root.File("testcalc.tlb");
        ASSERT_TRUE(WriteTypeLibFile(TestCalcTypeLib(), tlb));
        SetSz("TypeLib\\" + GuidText(LIBID_TestCalc) + "\\1.0\\0\\win32", tlb);
        // SUCCEEDED lets S_FALSE pass too, which CoInitialize returns on a thread that is already
        // initialised.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ITestCalc_Marshal::Register();
        RegisterDispinterface(DIID_ITestEvents);
    }
    void TearDown() override { CoUninitialize(); }

    // Starts a new object and returns it with one reference that the test must release. A failure
    // is only recorded here and yields null, so callers assert the pointer before using it.
    ITestCalc* Create() {
        ITestCalc* c = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestCalc,
                                   reinterpret_cast<void**>(&c)),
                  S_OK);
        return c;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the files in it
    // outlast CoUninitialize.
    dict::test::TestRoot root;
};

TEST_F(ComTest, TwoObjectsLiveInTwoProcessesAndAnswerBySlot) {
    ITestCalc* a = Create();
    ITestCalc* b = Create();
    ASSERT_TRUE(a && b);
    // The process ids are read while the proxies are alive; after the last Release only these
    // numbers are left to wait on.
    DWORD pa = ServerProcessId(a), pb = ServerProcessId(b);
    EXPECT_NE(pa, pb);
    LONG pid = 0;
    ASSERT_EQ(a->get_Pid(&pid), S_OK);
    // The number the object reports from inside its own process must match what the client side
    // knows about the connection.
    EXPECT_EQ(static_cast<DWORD>(pid), pa);

    LONG sum = 0;
    EXPECT_EQ(a->Add(40, 2, &sum), S_OK);
    EXPECT_EQ(sum, 42);

    // Text beyond ASCII shows that the conversion to UTF-16 and back loses nothing. Both strings
    // belong to the caller, who frees them below.
    BSTR in = ToBstr("Grüße"), out = nullptr;
    EXPECT_EQ(b->Echo(in, &out), S_OK);
    EXPECT_EQ(FromBstr(out), "Grüße!");
    SysFreeString(in);
    SysFreeString(out);

    // a 2-D text array keeps its shape and element order
    VARIANT t;
    VariantInit(&t);
    // Three rows of two columns are expected: with a lower bound of 0 the upper bounds are 2 and
    // 1.
    ASSERT_EQ(a->Table(3, &t), S_OK);
    ASSERT_EQ(t.vt, VT_ARRAY | VT_BSTR);
    ASSERT_EQ(SafeArrayGetDim(t.parray), 2u);
    LONG ub1, ub2, lb1;
    SafeArrayGetUBound(t.parray, 1, &ub1);
    SafeArrayGetUBound(t.parray, 2, &ub2);
    SafeArrayGetLBound(t.parray, 1, &lb1);
    EXPECT_EQ(lb1, 0);
    EXPECT_EQ(ub1, 2);
    EXPECT_EQ(ub2, 1);
    // The first dimension comes first in the index, so {2, 1} is row 2, column 1, the last element
    // of the table.
    LONG idx[2] = {2, 1};
    BSTR e = nullptr;
    SafeArrayGetElement(t.parray, idx, &e);
    EXPECT_EQ(FromBstr(e), "r2c1");
    // GetElement hands out a copy of the string, so it is freed apart from the array that
    // VariantClear destroys.
    SysFreeString(e);
    VariantClear(&t);

    // a 1-D byte array goes in
    VARIANT bytes;
    VariantInit(&bytes);
    bytes.vt = VT_ARRAY | VT_UI1;
    bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 300);
    for (int i = 0; i < 300; ++i)
        static_cast<BYTE*>(bytes.parray->pvData)[i] = static_cast<BYTE>(i % 7);
    LONG bs = 0;
    EXPECT_EQ(b->ByteSum(&bytes, &bs), S_OK);
    // The sum is worked out here as well: 42 full runs of 0 to 6 give 42 * 21 = 882, the last six
    // elements add 0 to 5 = 15, together 897. Neither the count of 300 nor the sum fits in one
    // byte, so a size cut short would show.
    LONG expect = 0;
    for (int i = 0; i < 300; ++i)
        expect += i % 7;
    EXPECT_EQ(bs, expect);
    VariantClear(&bytes);

    // an out value the server does not write keeps the caller's value; a null one is refused
    LONG keep = 77;
    EXPECT_EQ(a->KeepIfUnset(&keep), S_OK);
    EXPECT_EQ(keep, 77);
    EXPECT_EQ(a->Add(1, 2, nullptr), RPC_X_NULL_REF_POINTER);

    // an extra reference keeps the process; the last release ends it, the other one stays
    a->AddRef();
    a->Release();
    // Pumping gives a release sent too early time to take effect; without it the check below could
    // pass before the server had a chance to end.
    Pump(100);
    EXPECT_FALSE(Ended(pa));
    a->Release();
    EXPECT_TRUE(WaitEnded(pa));
    EXPECT_EQ(b->Add(1, 1, &sum), S_OK);
    EXPECT_EQ(sum, 2);
    b->Release();
    EXPECT_TRUE(WaitEnded(pb));
}

TEST_F(ComTest, DispatchSideServesNamesAndDispidsFromTheTypeLibrary) {
    ITestCalc* a = Create();
    ASSERT_TRUE(a);
    std::u16string name = u"add";
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(a->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);

    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    // DISPPARAMS holds the arguments in reverse: args[1] is the first one, 5, and args[0] the
    // second, "7". The text has to become 7 for the sum to be 12.
    args[1].vt = VT_I4;  // first argument last
    args[1].lVal = 5;
    args[0].vt = VT_BSTR;  // coerced to LONG
    args[0].bstrVal = ToBstr("7");
    DISPPARAMS dp{args, nullptr, 2, 0};
    VARIANT r;
    VariantInit(&r);
    ASSERT_EQ(a->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, &r, nullptr, nullptr), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 12);
    // Only this argument owns memory. It is VT_EMPTY from here on, and the failure cases below
    // pass it in that state.
    VariantClear(&args[0]);

    // the property by its own name
    std::u16string pidName = u"Pid";
    names[0] = pidName.data();
    ASSERT_EQ(a->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(a->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), S_OK);
    EXPECT_EQ(static_cast<DWORD>(r.lVal), ServerProcessId(a));

    // Each row must fail for its own reason: a DISPID nobody has, the method called above with one
    // argument instead of two, and a property put that member 3 does not offer.
    struct Case {
        DISPID id;
        WORD flags;
        UINT args;
        HRESULT hr;
    } cases[] = {
        {99, DISPATCH_METHOD, 0, DISP_E_MEMBERNOTFOUND},
        {1, DISPATCH_METHOD, 1, DISP_E_BADPARAMCOUNT},
        {3, DISPATCH_PROPERTYPUT, 1, DISP_E_MEMBERNOTFOUND},
    };
    for (auto& c : cases) {
        DISPPARAMS p{args, nullptr, c.args, 0};
        EXPECT_EQ(a->Invoke(c.id, IID_NULL, 0, c.flags, &p, &r, nullptr, nullptr), c.hr) << c.id;
    }
    std::u16string unknown = u"Nope";
    names[0] = unknown.data();
    EXPECT_EQ(a->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    a->Release();
}

TEST_F(ComTest, EventsArriveInOrderAfterTheCallAndCallbacksInsideIt) {
    ITestCalc* a = Create();
    ASSERT_TRUE(a);
    IConnectionPointContainer* cpc = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
    IConnectionPoint* cp = nullptr;
    ASSERT_EQ(cpc->FindConnectionPoint(DIID_ITestEvents, &cp), S_OK);
    IID iid{};
    EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_ITestEvents);
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
    // The sink lives on the stack while the connection holds references to it, so they must all be
    // back before the test returns; the check after Unadvise proves that.
    EXPECT_GT(sink.Refs(), 0u);

    IEnumConnections* en = nullptr;
    ASSERT_EQ(cp->EnumConnections(&en), S_OK);
    CONNECTDATA cd[2]{};
    ULONG fetched = 0;
    // Two are asked for and one sink is connected, so Next fills one entry and says S_FALSE. The
    // entry carries its own reference, which is released below.
    EXPECT_EQ(en->Next(2, cd, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(cd[0].dwCookie, cookie);
    cd[0].pUnk->Release();
    en->Release();

    // the events are posted in the server; a call made meanwhile does not see them
    sink.inCall = true;
    EXPECT_EQ(a->FireEvents(3), S_OK);
    LONG sum;
    for (int i = 0; i < 5; ++i)
        a->Add(i, i, &sum);
    sink.inCall = false;
    // The pump stops as soon as three events are there; the number is only the upper limit of the
    // wait.
    Pump(10000, [&] { return sink.got.size() >= 3; });
    EXPECT_EQ(sink.got, (std::vector<DISPID>{1, 2, 3}));
    EXPECT_EQ(sink.duringCall, 0);

    // a callback from inside the server's method is served while the client waits
    sink.got.clear();
    // There is no Pump between this call and the check, so the event can only have been delivered
    // while CallBack was waiting for its reply.
    EXPECT_EQ(a->CallBack(7), S_OK);
    EXPECT_EQ(sink.got, (std::vector<DISPID>{7}));

    EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    // A cookie is good for one Unadvise; the second finds nothing.
    EXPECT_EQ(cp->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    sink.got.clear();
    a->FireEvents(1);
    // A stray event would need time to arrive, so an immediate check for an empty list would prove
    // little.
    Pump(300);
    EXPECT_TRUE(sink.got.empty());
    EXPECT_EQ(sink.Refs(), 0u);
    cp->Release();
    cpc->Release();
    DWORD pid = ServerProcessId(a);
    a->Release();
    EXPECT_TRUE(WaitEnded(pid));
}

TEST_F(ComTest, AKilledClientEndsItsServer) {
    // SIGKILL gives the client no chance to release anything, so the server must end by noticing
    // the loss of its client alone.
    dict::com::test::ServerClient c(ServerPath(), root.File("server.pid"));
    ASSERT_TRUE(c.process);
    ASSERT_NE(c.server, 0u);
    EXPECT_FALSE(Ended(c.server));
    ::kill(static_cast<pid_t>(c.client), SIGKILL);
    EXPECT_TRUE(WaitEnded(c.server));
}

// A window that only collects what is posted to it.
LRESULT NoteProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

HWND MakeNoteWindow() {
    // A window class can be registered once per process under one name. The static initialiser
    // runs on the first call only, so several tests can share the class.
    static bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = NoteProc;
        wc.lpszClassName = "ComGoneNoteTest";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowEx(0, "ComGoneNoteTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                          nullptr);
}

TEST_F(ComTest, AClientIsToldWhenItsServerDiesButNotWhenItLetsGoItself) {
    constexpr UINT kGone = WM_USER + 77;
    HWND note = MakeNoteWindow();
    ASSERT_NE(note, nullptr);
    std::vector<std::pair<WPARAM, LPARAM>> got;
    // Takes only this message for this window out of the queue. It returns false so that a Pump
    // given it as its condition runs its full time, which the last check of this test relies on.
    auto collect = [&] {
        MSG m;
        while (::PeekMessage(&m, note, kGone, kGone, PM_REMOVE))
            got.emplace_back(m.wParam, m.lParam);
        return false;
    };
    ITestCalc* killed = Create();
    ITestCalc* released = Create();
    ASSERT_TRUE(killed && released);
    const DWORD pk = ServerProcessId(killed), pr = ServerProcessId(released);
    // The last two arguments come back as wParam and lParam of the message; the tags 1 and 2 tell
    // the two servers apart.
    EXPECT_TRUE(NotifyServerGone(killed, note, kGone, 1, static_cast<LPARAM>(pk)));
    EXPECT_TRUE(NotifyServerGone(released, note, kGone, 2, static_cast<LPARAM>(pr)));
    Sink local;
    // An object in this process has no server behind it, so no note can be asked for, and below it
    // never counts as gone.
    EXPECT_FALSE(NotifyServerGone(&local, note, kGone, 3, 0));

    EXPECT_FALSE(ServerGone(killed));
    EXPECT_FALSE(ServerGone(&local));
    ::kill(static_cast<pid_t>(pk), SIGKILL);
    EXPECT_TRUE(WaitEnded(pk));
    // known before any call or message has met the end
    dict::test::WaitUntil([&] { return ServerGone(killed) != FALSE; });
    EXPECT_TRUE(ServerGone(killed));
    EXPECT_FALSE(ServerGone(released));
    // The comma runs collect for its effect and then decides by the list, so this wait ends at the
    // first message.
    Pump(10000, [&] { return collect(), !got.empty(); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 1u);
    EXPECT_EQ(got[0].second, static_cast<LPARAM>(pk));
    LONG r = 0;
    // A call on a proxy whose server has died must fail with this code instead of waiting for a
    // reply that cannot come.
    EXPECT_EQ(killed->Add(1, 2, &r), RPC_E_DISCONNECTED);
    // a note asked for after the end is posted at once
    EXPECT_TRUE(NotifyServerGone(killed, note, kGone, 4, 0));
    Pump(10000, [&] { return collect(), got.size() >= 2; });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first, 4u);
    // The reference is still owed although the server is dead; the proxy itself lives in this
    // process.
    killed->Release();

    released->Release();
    EXPECT_TRUE(WaitEnded(pr));
    Pump(500, collect);
    EXPECT_EQ(got.size(), 2u) << "a client that lets go is not told";
    ::DestroyWindow(note);
}

// A call begun without waiting: the client goes on while the server is held; the reply's message
// comes once the server answers, and calls made meanwhile are answered after it. A begun call
// whose server dies is told so; one finished by waiting posts nothing.
TEST_F(ComTest, ACallBegunWithoutWaitingIsAnsweredByAMessage) {
    constexpr UINT kDone = WM_USER + 78;
    HWND note = MakeNoteWindow();
    ASSERT_NE(note, nullptr);
    std::vector<std::pair<WPARAM, LPARAM>> got;
    // Returns true once anything has arrived, so a Pump given it ends at the first message. Where
    // silence is expected, it runs its full time.
    auto collect = [&] {
        MSG m;
        while (::PeekMessage(&m, note, kDone, kDone, PM_REMOVE))
            got.emplace_back(m.wParam, m.lParam);
        return !got.empty();
    };
    ITestCalc* a = Create();
    ASSERT_TRUE(a);
    const auto pid = static_cast<pid_t>(ServerProcessId(a));
    // Starts FireEvents with a count of 0, so the reply is the only thing the server sends. The
    // tag comes back as wParam and the call number written to no as lParam.
    auto begin = [&](WPARAM tag, std::uint32_t* no) {
        CallArgs args(1);
        args[0].v.vt = VT_I4;
        args[0].v.lVal = 0; // no events
        return BeginCall(a, IID_ITestCalc, ITestCalc_Slots::Slot_FireEvents, args, note, kDone, tag, no);
    };

    ::kill(pid, SIGSTOP);
    // SIGSTOP holds the server without ending it: the connection stays open, so the call must
    // remain pending and not be reported as disconnected.
    std::uint32_t first = 0;
    ASSERT_EQ(begin(1, &first), S_OK);
    EXPECT_NE(first, 0u);
    Pump(300, collect);
    EXPECT_TRUE(got.empty()) << "no answer while the server is held";
    // Without waiting, an unanswered call gives E_PENDING and is not used up: the same number is
    // finished with S_OK below.
    EXPECT_EQ(FinishCall(a, first, false), E_PENDING);
    ::kill(pid, SIGCONT);
    LONG sum = 0;
    // Add blocks until its own reply is in. The server answers in order, so the reply to the first
    // call has arrived by then.
    EXPECT_EQ(a->Add(2, 3, &sum), S_OK) << "a call made later is answered after it";
    EXPECT_EQ(sum, 5);
    Pump(10000, collect);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::pair<WPARAM, LPARAM>{1, static_cast<LPARAM>(first)}));
    EXPECT_EQ(FinishCall(a, first, false), S_OK);
    // A call number is spent once its result has been fetched.
    EXPECT_EQ(FinishCall(a, first, false), E_UNEXPECTED) << "finished once";

    // finished by waiting: its message is not posted
    got.clear();
    std::uint32_t second = 0;
    ASSERT_EQ(begin(2, &second), S_OK);
    // Waiting here takes the result directly, and the message that would announce it must not turn
    // up later; the pump below gives it time to.
    EXPECT_EQ(FinishCall(a, second, true), S_OK);
    Pump(300, collect);
    EXPECT_TRUE(got.empty());

    // the server dies before it answers: the message comes all the same, the result says why
    ::kill(pid, SIGSTOP);
    // The server is stopped before the call begins, so it cannot answer before the kill. SIGKILL
    // also ends a stopped process.
    std::uint32_t third = 0;
    ASSERT_EQ(begin(3, &third), S_OK);
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(WaitEnded(static_cast<DWORD>(pid)));
    Pump(10000, collect);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 3u);
    EXPECT_EQ(FinishCall(a, third, false), RPC_E_DISCONNECTED);
    // Once the end is known, a new call fails at the start and not through a message.
    std::uint32_t late = 0;
    EXPECT_EQ(begin(4, &late), RPC_E_DISCONNECTED);
    a->Release();
    ::DestroyWindow(note);
}

TEST_F(ComTest, ActivationFailuresAreReported) {
    ITestCalc* c = nullptr;
    GUID unknown = CLSID_TestCalc;
    // Flipping one bit gives a class id that differs from the registered one and has no key in
    // HKCR.
    unknown.Data1 ^= 1;
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestCalc, reinterpret_cast<void**>(&c)),
              REGDB_E_CLASSNOTREG);
    // Replaces the path written by SetUp with a file that does not exist, so the class is found
    // but its program is not.
    SetSz("CLSID\\" + GuidText(CLSID_TestCalc) + "\\LocalServer32", root.File("missing"));
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestCalc,
                               reinterpret_cast<void**>(&c)),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // This program starts and exits at once without ever acting as a server, which must be told
    // apart from a program that cannot be started.
    SetSz("CLSID\\" + GuidText(CLSID_TestCalc) + "\\LocalServer32", "/bin/true");
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestCalc,
                               reinterpret_cast<void**>(&c)),
              CO_E_SERVER_EXEC_FAILURE);
    // None of the failed activations may leave anything in the out pointer.
    EXPECT_EQ(c, nullptr);
    // Any non-null outer pointer asks for aggregation. The address of c is no real object, so the
    // request has to be refused before the pointer is called through.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, reinterpret_cast<IUnknown*>(&c), CLSCTX_LOCAL_SERVER, IID_ITestCalc,
                               reinterpret_cast<void**>(&c)),
              CLASS_E_NOAGGREGATION);
}

// ---- bytes ----

TEST(ComWire, MessagesSurviveTheRoundTripAndLiesAreRefused) {
    WireMessage m;
    m.type = WireMessage::Call;
    m.callId = 9;
    m.object = 3;
    m.iid = IID_IDispatch;
    m.method = 7;
    m.causality = 5;
    WireValue s;
    s.vt = VT_BSTR;
    s.str = u"abc";
    WireValue arr;
    arr.vt = VT_ARRAY | VT_UI1;
    // One dimension of three elements from lower bound 0; the count has to agree with the three
    // bytes in raw.
    arr.dims = {{3, 0}};
    arr.raw = {1, 2, 3};
    WireValue obj;
    obj.vt = VT_UNKNOWN;
    obj.obj = {WireObjRef::SenderObject, 12, IID_IConnectionPoint};
    m.values = {s, arr, obj};
    auto bytes = EncodeMessage(m);
    WireMessage back;
    ASSERT_TRUE(DecodeMessage(bytes.data(), bytes.size(), back));
    // WireMessage has no comparison of its own, so equal encodings stand for equal messages.
    EXPECT_EQ(EncodeMessage(back), bytes);
    EXPECT_EQ(back.values[1].raw, arr.raw);
    EXPECT_EQ(back.values[2].obj.id, 12u);

    // every truncation is refused, and so is a trailing byte
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(DecodeMessage(bytes.data(), n, back)) << n;
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(DecodeMessage(longer.data(), longer.size(), back));

    // an array whose element count exceeds the bytes that follow
    WireMessage r;
    r.type = WireMessage::Reply;
    WireValue big;
    big.vt = VT_ARRAY | VT_BSTR;
    // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits. A decoder multiplying in that width
    // would take this for an empty array and accept it, as no elements follow.
    big.dims = {{0x10000, 0}, {0x10000, 0}};
    r.values = {big};
    auto rb = EncodeMessage(r);
    EXPECT_FALSE(DecodeMessage(rb.data(), rb.size(), back));

    // the frame cutter refuses a frame beyond the limit and waits for a partial one
    FrameReader fr;
    // Read as little-endian this is 0x7FFFFFFF, 2147483647 bytes, against a kMaxFrame of 32 << 20
    // = 33554432. The length alone is enough for the refusal; no body has to arrive.
    std::uint8_t head[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    fr.Feed(head, 4);
    std::vector<std::uint8_t> body;
    EXPECT_EQ(fr.Next(body), -1);
    FrameReader ok;
    // The length says 3 but only two bytes of the body follow. Next must keep them, so that the
    // single byte fed later completes the frame.
    std::uint8_t part[6] = {3, 0, 0, 0, 1, 2};
    ok.Feed(part, 6);
    EXPECT_EQ(ok.Next(body), 0);
    std::uint8_t rest = 3;
    ok.Feed(&rest, 1);
    EXPECT_EQ(ok.Next(body), 1);
    EXPECT_EQ(body, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(TypeLibText, ParsesWhatItWritesAndRefusesMalformedRecords) {
    TypeLibDesc d = TestCalcTypeLib();
    TypeLibDesc back;
    ASSERT_TRUE(ParseTypeLib(FormatTypeLib(d), back));
    ASSERT_EQ(back.interfaces.size(), 1u);
    EXPECT_EQ(back.interfaces[0].members.size(), 8u);
    EXPECT_EQ(back.interfaces[0].members[2].name, "Pid");
    EXPECT_EQ(back.interfaces[0].members[2].slot, 9);
    // Each text breaks one thing, among them the version in the first line, a member without a
    // library, an interface id that is no GUID and a negative slot.
    const char* bad[] = {
        "",
        "dicttlb 2\nlibrary {00000000-0000-0000-0000-000000000000} 1 0 L\n",
        "dicttlb 1\nmember 1 func 7 A i\n",
        "dicttlb 1\nlibrary {00000000-0000-0000-0000-000000000000} 1 0 L\ninterface {0-0} I dual\n",
        "dicttlb 1\nlibrary {00000000-0000-0000-0000-000000000000} 1 0 L\n"
        "interface {00000000-0000-0000-0000-000000000001} I dual\nmember 1 func 7 A ri\n",
        "dicttlb 1\nlibrary {00000000-0000-0000-0000-000000000000} 1 0 L\n"
        "interface {00000000-0000-0000-0000-000000000001} I dual\nmember 1 func -1 A -\n",
        // lines of blanks only (the fuzzer's crash): skipped, so these still lack their records
        " \n",
        "\t \r\n\ndicttlb 1\n  \n",
        "dicttlb 1\n \t\nmember 1 func 7 A i\n",
    };
    for (const char* t : bad)
        EXPECT_FALSE(ParseTypeLib(t, back)) << t;

    // blank lines anywhere in a library change nothing
    std::string spaced;
    // Puts a line of blanks before and after each line of the written form. Comparing the
    // formatted texts then covers the whole description.
    std::istringstream lines(FormatTypeLib(d));
    for (std::string line; std::getline(lines, line);)
        spaced += " \t\r\n" + line + "\n  \n";
    TypeLibDesc fromSpaced;
    ASSERT_TRUE(ParseTypeLib(spaced, fromSpaced));
    EXPECT_EQ(FormatTypeLib(fromSpaced), FormatTypeLib(d));
}

TEST(SafeArray, ElementsByIndexWithBoundsAndOwnership) {
    // Each bound is a count and a lower bound: the first index runs from 1 to 2, the second from
    // -1 to 1, six elements in all.
    SAFEARRAYBOUND b[2] = {{2, 1}, {3, -1}};
    SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, b);
    ASSERT_TRUE(psa);
    LONG idx[2] = {2, 1};
    BSTR s = ToBstr("x");
    EXPECT_EQ(SafeArrayPutElement(psa, idx, s), S_OK);
    SysFreeString(s);  // the array keeps its own copy
    // 3 lies just past the first dimension's upper bound of 2, while 0 is valid in the second.
    LONG outside[2] = {3, 0};
    EXPECT_EQ(SafeArrayPutElement(psa, outside, nullptr), DISP_E_BADINDEX);
    BSTR got = nullptr;
    EXPECT_EQ(SafeArrayGetElement(psa, idx, &got), S_OK);
    EXPECT_EQ(FromBstr(got), "x");
    SysFreeString(got);
    // the first dimension varies fastest: (2,1) is element 1 + 2 * 2 = 5
    EXPECT_EQ(FromBstr(static_cast<BSTR*>(psa->pvData)[5]), "x");
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // The original goes first, so the copy can only still read "x" if it has its own string.
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(FromBstr(static_cast<BSTR*>(copy->pvData)[5]), "x");
    SafeArrayLock(copy);
    // A refused destroy must leave the array whole: it is unlocked and destroyed properly right
    // after.
    EXPECT_EQ(SafeArrayDestroy(copy), DISP_E_ARRAYISLOCKED);
    SafeArrayUnlock(copy);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 1, nullptr), nullptr);
}

TEST(Variant, ChangeTypeCoercesAndRefusesOverflow) {
    VARIANT v, r;
    VariantInit(&v);
    VariantInit(&r);
    v.vt = VT_BSTR;
    v.bstrVal = ToBstr("300");
    EXPECT_EQ(VariantChangeType(&r, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(r.lVal, 300);
    // 300 fits a LONG but not a byte, whose largest value is 255; it must be refused rather than
    // cut to 44.
    EXPECT_EQ(VariantChangeType(&r, &v, 0, VT_UI1), DISP_E_OVERFLOW);
    // Frees the string before iVal is set, because both share the same storage in the VARIANT and
    // the pointer would be lost.
    VariantClear(&v);
    v.vt = VT_I2;
    v.iVal = 5;
    EXPECT_EQ(VariantChangeType(&r, &v, 0, VT_BOOL), S_OK);
    // Any nonzero number becomes VARIANT_TRUE, which is -1, so 5 must not be carried over as it
    // is.
    EXPECT_EQ(r.boolVal, VARIANT_TRUE);
    EXPECT_EQ(VariantChangeType(&r, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(FromBstr(r.bstrVal), "5");
    VariantClear(&r);
}

} // namespace
