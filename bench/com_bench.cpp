// Automation between processes: the cost of activating an engine (CoCreateInstance, the first
// answered call, the last Release and the end of the engine's process) and the round trip of a
// simple method, called through its vtable slot and by DISPID. Beside them, in the same run, the
// floors the layer stands on: starting a program and waiting for its end (fork and exec of a
// program that does nothing), and a bare message round trip over a Unix socket pair between two
// processes.
//
// The engine is the test engine, registered in a private root folder (DICTSUITE_ROOT in a temp
// folder), as the tests do.

#include "IMurCore.h"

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
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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
    void SetUp(const benchmark::State&) override { core = Create(); }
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

// The reference: 64 bytes to another process over a socket pair and 64 bytes back.
void BM_Reference_SocketRoundTrip(benchmark::State& state) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(sv[0]);
        char buf[64];
        for (;;) {
            std::size_t got = 0;
            while (got < sizeof buf) {
                ssize_t n = ::recv(sv[1], buf + got, sizeof buf - got, 0);
                if (n <= 0)
                    ::_exit(0);
                got += static_cast<std::size_t>(n);
            }
            if (::send(sv[1], buf, sizeof buf, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof buf))
                ::_exit(0);
        }
    }
    ::close(sv[1]);
    char buf[64] = {};
    for (auto _ : state) {
        if (::send(sv[0], buf, sizeof buf, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof buf)) {
            state.SkipWithError("send failed");
            break;
        }
        std::size_t got = 0;
        while (got < sizeof buf) {
            ssize_t n = ::recv(sv[0], buf + got, sizeof buf - got, 0);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(sv[0]);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reference_SocketRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    dict::test::TestRoot root;
    HANDLE reg = dict::StartProcess(DICT_AUTOMATION_SERVER, {"/RegServer"});
    DWORD code = 999;
    if (reg) {
        ::WaitForSingleObject(reg, 30000);
        ::GetExitCodeProcess(reg, &code);
        ::CloseHandle(reg);
    }
    if (code != 0) {
        std::fprintf(stderr, "the engine could not be registered (%s)\n", DICT_AUTOMATION_SERVER);
        return 1;
    }
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    RegisterMurCoreMarshalers();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
