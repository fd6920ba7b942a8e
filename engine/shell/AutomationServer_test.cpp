// The automation server in real processes: the registration run writes and removes the
// class's rows; clients activate engines from them (one process per object), call them by
// slot and by name, read error texts, receive events in order, and end them by releasing
// them or by dying. The engine here is the test engine, whose main view is a stand-in that
// answers the view's requests without a sound engine.

#include "MurCore.h"
#include "RegServer.h"

#include "ChildProcess.h"
#include "ComPump.h"
#include "Handle.h"
#include "engine/shell/testsupport/MurCoreServerTest.h"
#include "MyRegKey.h"
#include "Process.h"
#include "RecordingSink.h"
#include "platform/com/testsupport/ServerClient.h"
#include "Registry.h"
#include "TestRoot.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

using dict::com::test::Pump;
using dict::test::Ended;
using dict::test::WaitEnded;

namespace {

std::string ServerPath() {
    return dict::test::ProgramBeside("corvane_automation_test_server");
}

DWORD RunServer(const std::vector<std::string>& args) {
    return dict::test::RunProgram(ServerPath(), args);
}

std::string Text(BSTR s) {
    std::string t = dict::com::FromBstr(s);
    SysFreeString(s);
    return t;
}

std::string ErrText(IMurCore* c) {
    BSTR s = nullptr;
    EXPECT_EQ(c->GetErrInfo(&s), S_OK);
    return Text(s);
}

// An event sink that records the DISPIDs it receives and whether a call of its own ran then.
struct Sink final : dict::com::test::RecordingSink {
    Sink() : RecordingSink(DIID__IMurCoreEvents) {}
};

VARIANT Bytes(const std::vector<BYTE>& b) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(b.size()));
    if (!b.empty())
        std::memcpy(v.parray->pvData, b.data(), b.size());
    return v;
}

// 8 kHz mono 16-bit PCM, 18 bytes.
const std::vector<BYTE> kPcm = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};

class AutomationServer : public dict::test::MurCoreServerTest {
protected:
    AutomationServer() : MurCoreServerTest(ServerPath()) {}
};

TEST_F(AutomationServer, RegistrationWritesEveryRowAndUnregistrationRemovesThemAlsoWhenSomeAreMissing) {
    auto substs = RegServerSubsts(CString(ServerPath().c_str()));
    ASSERT_EQ(RegServerTable().size(), 30u);
    for (const RegServerRow& row : RegServerTable()) {
        CString key = ExpandRegText(row.key, substs);
        ASSERT_TRUE(dict::test::ClassesKeyExists(key)) << key.GetString();
        if (!row.valueName)
            continue;
        CMyRegKey k;
        ASSERT_EQ(k.Open(HKEY_CLASSES_ROOT, key, KEY_READ).error, ERROR_SUCCESS);
        CString value;
        ASSERT_EQ(k.QueryStr(ExpandRegText(row.valueName, substs), value).error, ERROR_SUCCESS)
            << key.GetString();
        EXPECT_STREQ(value, ExpandRegText(row.data, substs)) << key.GetString();
    }
    // the server path is quoted; the names come out as the client expects them
    CMyRegKey k;
    CString clsid(dict::com::GuidText(CLSID_MurCore).c_str());
    ASSERT_EQ(k.Open(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\LocalServer32", KEY_READ).error,
              ERROR_SUCCESS);
    CString server;
    k.QueryStr("", server);
    EXPECT_EQ(std::string(server.GetString()), "\"" + ServerPath() + "\"");
    ASSERT_EQ(k.Open(HKEY_CLASSES_ROOT, "Quillstep.MurCore\\CurVer", KEY_READ).error, ERROR_SUCCESS);
    CString curVer;
    k.QueryStr("", curVer);
    EXPECT_STREQ(curVer, "Quillstep.MurCore.1");
    k.Close();

    // some keys gone already: the removal still ends well and leaves none
    RegDeleteKeyTree(HKEY_CLASSES_ROOT, "Quillstep.MurCore");
    RegDeleteKeyTree(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\ProgID");
    EXPECT_EQ(RunServer({"/UnregServer"}), 0u);
    for (const RegServerRow& row : RegServerTable())
        EXPECT_FALSE(dict::test::ClassesKeyExists(ExpandRegText(row.key, substs))) << row.key;
    EXPECT_EQ(RunServer({"/UnregServer"}), 0u);
}

TEST_F(AutomationServer, TwoEnginesTwoProcessesCallsBySlotErrorTextsAndEventsInOrder) {
    IMurCore* a = Create();
    IMurCore* b = Create();
    ASSERT_TRUE(a && b);
    DWORD pa = dict::com::ServerProcessId(a), pb = dict::com::ServerProcessId(b);
    EXPECT_NE(pa, pb);

    // arguments checked in the engine, their texts read back
    EXPECT_EQ(b->SetPauseMode(4), E_INVALIDARG);
    EXPECT_EQ(ErrText(b), "E_INVALIDARG");
    EXPECT_EQ(b->put_Record(VARIANT_TRUE), E_INVALIDARG);
    EXPECT_EQ(ErrText(b), "The wave format is not specified.");
    EXPECT_EQ(b->SetPauseMode(3), S_OK);
    EXPECT_EQ(ErrText(b), "The wave format is not specified."); // a success leaves the last error
    EXPECT_EQ(ErrText(a), "");                                  // the other engine has its own
    VARIANT shortFmt = Bytes({1, 0, 1, 0});
    EXPECT_EQ(a->SetWaveFormat(&shortFmt), E_INVALIDARG);
    VariantClear(&shortFmt);
    BSTR missing = dict::com::ToBstr(root.File("missing.wav"));
    EXPECT_EQ(a->OpenFile(missing, VARIANT_FALSE), E_INVALIDARG);
    SysFreeString(missing);
    EXPECT_EQ(ErrText(a), "The file '" + root.File("missing.wav") + "' is not found.");

    // the events of a record, a stop and a play request arrive in order, after the calls
    IConnectionPointContainer* cpc = nullptr;
    ASSERT_EQ(a->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
    IConnectionPoint* cp = nullptr;
    ASSERT_EQ(cpc->FindConnectionPoint(DIID__IMurCoreEvents, &cp), S_OK);
    Sink sink;
    DWORD cookie = 0;
    ASSERT_EQ(cp->Advise(&sink, &cookie), S_OK);
    VARIANT fmt = Bytes(kPcm);
    sink.inCall = true;
    EXPECT_EQ(a->SetWaveFormat(&fmt), S_OK);
    EXPECT_EQ(a->put_Record(VARIANT_TRUE), S_OK);
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(a->get_Record(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    LONG seconds = 0;
    EXPECT_EQ(a->GetRecSeconds(&seconds), S_OK);
    EXPECT_EQ(seconds, 1); // 1.5 truncated
    EXPECT_EQ(a->put_Record(VARIANT_FALSE), S_OK);
    EXPECT_EQ(a->put_Play(VARIANT_TRUE), S_OK);
    sink.inCall = false;
    VariantClear(&fmt);
    Pump(10000, [&] { return sink.got.size() >= 3; });
    EXPECT_EQ(sink.got,
              (std::vector<DISPID>{DISPID_OnStartRecEvent, DISPID_OnStopRecEvent, DISPID_OnStopPlayEvent}));
    EXPECT_EQ(sink.duringCall, 0);

    // the tray requests go to the main frame
    EXPECT_EQ(a->put_TrayIcon(VARIANT_TRUE), S_OK);
    EXPECT_EQ(a->get_TrayIcon(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);

    // the dispatch side serves the same methods by name from the registered type library
    std::u16string name = u"GetErrInfo";
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(b->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 36);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT r;
    VariantInit(&r);
    ASSERT_EQ(b->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr), S_OK);
    ASSERT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(dict::com::FromBstr(r.bstrVal), "The wave format is not specified.");
    VariantClear(&r);

    EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    cp->Release();
    cpc->Release();

    // an extra reference keeps the engine; its last release ends it, the other one stays
    a->AddRef();
    a->Release();
    Pump(100, [] { return false; });
    EXPECT_FALSE(Ended(pa));
    a->Release();
    EXPECT_TRUE(WaitEnded(pa));
    EXPECT_EQ(b->SetRecMode(1), S_OK);
    b->Release();
    EXPECT_TRUE(WaitEnded(pb));
}

TEST_F(AutomationServer, AKilledClientEndsItsEngine) {
    dict::com::test::ServerClient c(ServerPath(), root.File("engine.pid"));
    ASSERT_TRUE(c.process);
    const DWORD engine = c.server;
    ASSERT_NE(engine, 0u);
    // an engine of this process stays while the client's goes
    IMurCore* mine = Create();
    ASSERT_TRUE(mine);
    DWORD minePid = dict::com::ServerProcessId(mine);
    EXPECT_FALSE(Ended(engine));
    ::kill(static_cast<pid_t>(c.client), SIGKILL);
    EXPECT_TRUE(WaitEnded(engine));
    EXPECT_FALSE(Ended(minePid));
    EXPECT_EQ(mine->SetSkipEnd(VARIANT_TRUE), S_OK);
    mine->Release();
    EXPECT_TRUE(WaitEnded(minePid));
}

} // namespace
