// Automation between processes, on the real engine (corvane -Embedding, registered in a private
// root folder with virtual sound devices): the cost of activating an engine (CoCreateInstance, the
// first answered call, the last Release and the end of the engine's process) and the round trip
// of a method with two arguments (a format in, its name out), called through its vtable slot, and
// of a one-argument method by slot and by DISPID. Beside them, in the same run, the floors the
// layer stands on: starting a program and waiting for its end (fork and exec of a program that
// does nothing), and a bare round trip over a Unix socket pair between two processes carrying the
// bytes of the two-argument call and of its reply. The ratios come last.

#include "IMurCore.h"
#include "ComWire.h"
#include "Root.h"

#include "Handle.h"
#include "Process.h"
#include "TestRoot.h"
#include "WinUser.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds per iteration of each benchmark's last run, for the ratios at the end.
std::map<std::string, double>& Measured() {
    static std::map<std::string, double> m;
    return m;
}
void Measure(const char* name, Clock::duration total, benchmark::IterationCount n) {
    if (n > 0)
        Measured()[name] = std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(n);
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Waits until the process ends (it need not be our child). True when it did within the time.
bool WaitProcessEnd(int pidfd, int ms) {
    if (pidfd < 0)
        return true; // already gone before it could be watched
    pollfd p{pidfd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

int OpenPidFd(DWORD pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

IMurCore* Create() {
    IMurCore* c = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MurCore, nullptr, CLSCTX_LOCAL_SERVER, IID_IMurCore,
                                  reinterpret_cast<void**>(&c));
    return SUCCEEDED(hr) ? c : nullptr;
}

// CoCreateInstance, the first call answered, the last Release, the engine's process gone.
void BM_Activation(benchmark::State& state) {
    double create = 0, first = 0, end = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        IMurCore* core = Create();
        if (!core) {
            state.SkipWithError("CoCreateInstance failed");
            return;
        }
        auto t1 = Clock::now();
        LONG bytes = -1;
        HRESULT hr = core->GetRecBytes(&bytes);
        auto t2 = Clock::now();
        int pidfd = OpenPidFd(dict::com::ServerProcessId(core));
        core->Release();
        bool ended = WaitProcessEnd(pidfd, 10000);
        auto t3 = Clock::now();
        if (pidfd >= 0)
            ::close(pidfd);
        if (hr != S_OK || bytes != 0 || !ended) {
            state.SkipWithError(!ended ? "the engine did not end" : "the first call failed");
            return;
        }
        create += Seconds(t1 - t0);
        first += Seconds(t2 - t1);
        end += Seconds(t3 - t2);
        state.SetIterationTime(Seconds(t3 - t0));
    }
    auto avg = [](double v) { return benchmark::Counter(v * 1e3, benchmark::Counter::kAvgIterations); };
    state.counters["create_ms"] = avg(create);
    state.counters["first_call_ms"] = avg(first);
    state.counters["release_to_end_ms"] = avg(end);
    state.counters["to_first_answer_ms"] = avg(create + first);
    Measured()["activation_ms"] = (create + first) * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Activation)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The reference: a program that does nothing, started and waited for.
void BM_Reference_StartAndEndOfAProgram(benchmark::State& state) {
    for (auto _ : state) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/true", "true", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("/bin/true did not run");
            return;
        }
    }
}
BENCHMARK(BM_Reference_StartAndEndOfAProgram)->UseRealTime()->Unit(benchmark::kMillisecond);

// One engine for the round trips, created once and ended with the fixture.
class Engine : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        core = Create();
        // the engine finishes its start-up (its windows, its devices) before the round trips count
        LONG bytes = 0;
        for (int i = 0; core && i < 100; ++i)
            core->GetRecBytes(&bytes);
        ::usleep(200000);
    }
    void TearDown(const benchmark::State&) override {
        if (core)
            core->Release();
        core = nullptr;
    }
    IMurCore* core = nullptr;
};

BENCHMARK_DEFINE_F(Engine, CallBySlot)(benchmark::State& state) {
    if (!core) {
        state.SkipWithError("CoCreateInstance failed");
        return;
    }
    for (auto _ : state) {
        LONG bytes = -1;
        if (core->GetRecBytes(&bytes) != S_OK || bytes != 0) {
            state.SkipWithError("GetRecBytes failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_REGISTER_F(Engine, CallBySlot)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The format a two-argument call carries: 8 kHz 16-bit mono PCM as its 18 bytes.
VARIANT PcmFormat() {
    // tag, channels, rate, bytes per second, block align, bits, extra size (little-endian)
    const std::uint8_t f[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, 18);
    std::memcpy(v.parray->pvData, f, sizeof f);
    return v;
}

BENCHMARK_DEFINE_F(Engine, CallTwoArguments)(benchmark::State& state) {
    if (!core) {
        state.SkipWithError("CoCreateInstance failed");
        return;
    }
    VARIANT format = PcmFormat();
    const auto t0 = Clock::now();
    for (auto _ : state) {
        BSTR name = nullptr;
        if (core->GetFormatTagName(&format, &name) != S_OK || !name || SysStringLen(name) == 0) {
            state.SkipWithError("GetFormatTagName failed");
            SysFreeString(name);
            break;
        }
        SysFreeString(name);
    }
    Measure("call_two_arguments_us", Clock::now() - t0, state.iterations());
    VariantClear(&format);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_REGISTER_F(Engine, CallTwoArguments)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_DEFINE_F(Engine, CallByDispid)(benchmark::State& state) {
    if (!core) {
        state.SkipWithError("CoCreateInstance failed");
        return;
    }
    std::u16string name = u"GetRecBytes";
    LPOLESTR names[1] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    if (core->GetIDsOfNames(IID_NULL, names, 1, 0, &id) != S_OK) {
        state.SkipWithError("GetIDsOfNames failed");
        return;
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    for (auto _ : state) {
        VARIANT r;
        VariantInit(&r);
        HRESULT hr = core->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr);
        if (hr != S_OK || r.vt != VT_I4 || r.lVal != 0) {
            state.SkipWithError("Invoke failed");
            return;
        }
        VariantClear(&r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_REGISTER_F(Engine, CallByDispid)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The frames of the two-argument call and of its reply, as the layer sends them.
std::vector<std::uint8_t> Frame(const dict::com::WireMessage& m) {
    std::vector<std::uint8_t> body = dict::com::EncodeMessage(m), f(4);
    for (int i = 0; i < 4; ++i)
        f[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(body.size() >> (8 * i));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}
void TwoArgumentFrames(std::vector<std::uint8_t>& call, std::vector<std::uint8_t>& reply) {
    using dict::com::WireMessage;
    using dict::com::WireValue;
    WireMessage q;
    q.type = WireMessage::Call;
    q.callId = 1;
    q.object = 1;
    q.iid = IID_IMurCore;
    q.method = 12;
    q.causality = 1;
    q.values.resize(2);
    q.values[0].vt = VT_ARRAY | VT_UI1;
    q.values[0].dims = {{18u, 0}};
    q.values[0].raw.assign(18, 1);
    q.values[1].vt = VT_BSTR;
    q.values[1].nullString = true;
    WireMessage r;
    r.type = WireMessage::Reply;
    r.callId = 1;
    r.values.resize(2);
    r.values[1].vt = VT_BSTR;
    r.values[1].str = u"PCM";
    call = Frame(q);
    reply = Frame(r);
}

bool ReadAll(int fd, std::uint8_t* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, p + got, n - got, 0);
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// The reference: the call's bytes to another process over a socket pair and the reply's back.
void BM_Reference_SocketRoundTrip(benchmark::State& state) {
    std::vector<std::uint8_t> call, reply;
    TwoArgumentFrames(call, reply);
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(sv[0]);
        std::vector<std::uint8_t> in(call.size());
        while (ReadAll(sv[1], in.data(), in.size()))
            if (::send(sv[1], reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size()))
                break;
        ::_exit(0);
    }
    ::close(sv[1]);
    std::vector<std::uint8_t> back(reply.size());
    const auto t0 = Clock::now();
    for (auto _ : state) {
        if (::send(sv[0], call.data(), call.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(call.size()) ||
            !ReadAll(sv[0], back.data(), back.size())) {
            state.SkipWithError("the echo failed");
            break;
        }
    }
    Measure("socket_round_trip_us", Clock::now() - t0, state.iterations());
    ::close(sv[0]);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    state.counters["call_bytes"] = static_cast<double>(call.size());
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reference_SocketRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    dict::test::TestRoot root;
    // the engine's sound devices are virtual: no sound card is touched
    std::ofstream(dict::ConfigDir() + "/sound.conf") << "backend = virtual\nspeed = 1\n"
                                                        "[wavein \"Line In\"]\nsource = silence\n"
                                                        "[waveout \"Speakers\"]\nfile = played.wav\n";
    HANDLE reg = dict::StartProcess(DICT_ENGINE, {"/RegServer"});
    DWORD code = 999;
    if (reg) {
        ::WaitForSingleObject(reg, 30000);
        ::GetExitCodeProcess(reg, &code);
        ::CloseHandle(reg);
    }
    if (code != 0) {
        std::fprintf(stderr, "the engine could not be registered (%s)\n", DICT_ENGINE);
        return 1;
    }
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    RegisterMurCoreMarshalers();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& m = Measured();
    if (m.count("activation_ms"))
        std::printf("activation to the first answer: %.1f ms (goal < 100 ms)\n", m["activation_ms"]);
    if (m.count("call_two_arguments_us") && m.count("socket_round_trip_us"))
        std::printf(
            "two-argument call %.1f us, socket-pair echo of its bytes %.1f us: ratio %.2f (goal < 50 us, "
            "ratio < 2)\n",
            m["call_two_arguments_us"], m["socket_round_trip_us"],
            m["call_two_arguments_us"] / m["socket_round_trip_us"]);
    CoUninitialize();
    return 0;
}
