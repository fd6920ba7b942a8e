#pragma once
// Test and benchmark helpers for driving the telephone server from outside: child processes,
// the caller's speech, what the caller hears, the recordings' lengths and the engines of a root.

#include "ChildProcess.h"
#include "LineSim.h"
#include "CString.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dict::test {
namespace fs = std::filesystem;
using dict::linesim::Caller;
using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}
inline void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

inline std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The samples of a 16-bit PCM WAV file's data chunk, and its length in seconds.
inline bool ReadWav(const std::string& path, std::vector<int16_t>* samples, double* seconds) {
    const std::string b = ReadAll(path);
    auto u32 = [&](size_t o) {
        return static_cast<uint32_t>(static_cast<unsigned char>(b[o])) |
               static_cast<uint32_t>(static_cast<unsigned char>(b[o + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(b[o + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(b[o + 3])) << 24;
    };
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0)
        return false;
    uint32_t rate = 0;
    for (size_t o = 12; o + 8 <= b.size();) {
        const uint32_t len = u32(o + 4);
        if (b.compare(o, 4, "fmt ") == 0 && o + 16 <= b.size())
            rate = u32(o + 16); // bytes a second (the recordings are compressed)
        if (b.compare(o, 4, "data") == 0) {
            const size_t n = std::min<size_t>(len, b.size() - o - 8);
            if (samples) {
                samples->resize(n / 2);
                std::memcpy(samples->data(), b.data() + o + 8, samples->size() * 2);
            }
            if (seconds)
                *seconds = rate ? static_cast<double>(len) / rate : -1;
            return rate != 0;
        }
        o += 8 + len + (len & 1);
    }
    return false;
}

// Speech of the given length at the line's rate: espeak-ng's voice, resampled by sox and repeated
// or cut to length.
inline std::vector<int16_t> Speech(const std::string& folder, const std::string& text, double seconds) {
    const std::string raw = folder + "/speech.raw.wav", wav = folder + "/speech.wav";
    const std::string cmd = "espeak-ng -s 160 -w '" + raw + "' '" + text + "' >/dev/null 2>&1 && sox '" +
                            raw + "' -r 8000 -b 16 -c 1 '" + wav + "' repeat 30 trim 0 " +
                            FormatStr("%g", seconds).str() + " >/dev/null 2>&1";
    std::vector<int16_t> samples;
    if (std::system(cmd.c_str()) != 0 || !ReadWav(wav, &samples, nullptr))
        samples.clear();
    return samples;
}


inline int RunProgram(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The processes of the engine program that serve this test's root (the server starts them).
inline std::vector<pid_t> EnginesOfRoot(const std::string& root, const std::string& program) {
    std::vector<pid_t> found;
    const std::string want = std::string("DICTSUITE_ROOT=") + root;
    const std::string engine = fs::weakly_canonical(program).string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        // a program rebuilt while it runs shows its old file as deleted
        std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
        if (exe.size() > 10 && exe.compare(exe.size() - 10, 10, " (deleted)") == 0)
            exe.resize(exe.size() - 10);
        if (exe != engine || ec)
            continue;
        const std::string env = ReadAll(entry.path() / "environ");
        size_t at = 0;
        while (at < env.size()) {
            const size_t end = env.find('\0', at);
            if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, want) == 0) {
                found.push_back(std::stoi(name));
                break;
            }
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    return found;
}

// True once `lines` modems of the exchange each have a line open that hears them ring: the server
// has started and answers calls; the exchange's status is left in `status`. An open line alone is
// not enough: the server opens each line once to look at it and closes it again before it opens it
// for calls.
inline bool LinesListening(int lines, std::string* status = nullptr) {
    std::string s;
    if (!dict::linesim::Control("status", &s))
        return false;
    int n = 0;
    for (size_t at = s.find("listening="); at != std::string::npos; at = s.find("listening=", at + 1))
        n += std::atoi(s.c_str() + at + 10) > 0 ? 1 : 0;
    if (status)
        *status = s;
    return n == lines;
}

// True once no modem of the exchange has a call: the server has dropped and released its last
// call, so that the next caller is not told the line is busy (a busy server may still be saving
// the last recording when its caller has already hung up); the exchange's status is left in
// `status`.
inline bool LinesOnHook(std::string* status = nullptr) {
    std::string s;
    const bool onHook = dict::linesim::Control("status", &s) && s.find(" call=") == std::string::npos;
    if (status)
        *status = s;
    return onHook;
}

// What a caller hears, followed as it comes: a prompt (or playback) has ended when sound came and
// then quiet lasted quietMs.
#ifdef DICT_SMTP_SERVER
// The SMTP server of the alert-mail tests (aiosmtpd) on a free port; its mails land in a folder.
class SmtpServer {
public:
    explicit SmtpServer(const std::string& outdir) {
        fs::create_directories(outdir);
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execl("/usr/bin/python3", "/usr/bin/python3", DICT_SMTP_SERVER, "aiosmtpd", outdir.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_out = ::fdopen(fds[0], "r");
        char line[64] = {};
        if (m_out && std::fgets(line, sizeof line, m_out))
            std::sscanf(line, "PORT %d", &m_port);
    }
    ~SmtpServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            std::fclose(m_out);
    }
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
    FILE* m_out = nullptr;
};
#endif

class Ear {
public:
    // idle(ms) passes the time between looks; a sleep, unless the test's thread runs the server's
    // windows and must go on dispatching their messages meanwhile.
    explicit Ear(Caller& c, std::function<void(int)> idle = nullptr) : m_caller(c), m_idle(std::move(idle)) {}
    // Forgets what was heard so far.
    void Mark() { m_from = m_caller.HeardCount(); }
    // Waits for sound and then quietMs of quiet; the seconds of sound heard, -1 on timeout.
    double WaitQuiet(int quietMs = 900, int timeoutMs = 30000) {
        const auto start = Clock::now();
        bool sound = false;
        auto lastLoud = Clock::now();
        size_t seen = m_from, loud = 0;
        while (Since(start) * 1000 < timeoutMs) {
            // only what came since the last look: the sound goes on arriving meanwhile
            const std::vector<int16_t> h = m_caller.HeardFrom(seen);
            for (size_t at = 0; at + 160 <= h.size(); at += 160, seen += 160)
                if (dict::linesim::Rms(h, at, 160) > 300) {
                    sound = true;
                    ++loud;
                    lastLoud = Clock::now();
                }
            if (sound && Since(lastLoud) * 1000 >= quietMs) {
                m_from = seen;
                return loud * 0.02;
            }
            if (!m_caller.Connected()) {
                m_from = seen;
                return sound ? loud * 0.02 : -1;
            }
            Idle(20);
        }
        m_from = seen;
        return -1;
    }

    // Waits until sound comes (a prompt has begun); false on timeout.
    bool WaitSound(int timeoutMs = 20000) {
        const auto start = Clock::now();
        size_t seen = m_from;
        while (Since(start) * 1000 < timeoutMs && m_caller.Connected()) {
            const std::vector<int16_t> h = m_caller.HeardFrom(seen);
            for (size_t at = 0; at + 160 <= h.size(); at += 160)
                if (dict::linesim::Rms(h, at, 160) > 300) {
                    m_from = seen + h.size();
                    return true;
                }
            seen += h.size() / 160 * 160;
            Idle(20);
        }
        m_from = seen;
        return false;
    }

private:
    void Idle(int ms) {
        if (m_idle)
            m_idle(ms);
        else
            Sleep(ms);
    }

    Caller& m_caller;
    std::function<void(int)> m_idle;
    size_t m_from = 0;
};

// The seconds of sound in samples, counted as the ear counts them.
inline double LoudSeconds(const std::vector<int16_t>& s) {
    size_t loud = 0;
    for (size_t at = 0; at + 160 <= s.size(); at += 160)
        if (dict::linesim::Rms(s, at, 160) > 300)
            ++loud;
    return loud * 0.02;
}
} // namespace dict::test
