#pragma once
// Test stand-in for the main frame, which lives in the application above this library: a
// hidden window that receives the lines' messages and owns their timers, hands them to the
// lines as the frame does, and keeps the error records posted to it. Also: registering the
// engine program under the test root, pumping messages, espeak-ng prompt fixtures.

#include "ErrorRecords.h"
#include "CString.h"
#include "Messages.h"
#include "MmSystem.h"

#include "ChildProcess.h"
#include "IMurCore.h"
#include "Handle.h"
#include "Process.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace dict::test {

inline bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// The engine program: the real engine of the build. The test engine (which answers every
// request but plays and records nothing) only where a test says so, or for every test with
// DICT_LINES_ENGINE=test.
inline std::string TestEnginePath() {
    return BinaryDir() + "/engine/shell/corvane_automation_test_server";
}

inline std::string EnginePath(bool* real = nullptr) {
    const std::string corvane = BinaryDir() + "/engine/app/corvane";
    const char* choice = std::getenv("DICT_LINES_ENGINE");
    const bool isReal = !(choice && std::string(choice) == "test");
    if (real)
        *real = isReal;
    return isReal ? corvane : TestEnginePath();
}

// Registers the engine class in the test root's registry ("/RegServer").
inline bool RegisterServer(const std::string& program) {
    HANDLE h = dict::StartProcess(program, {"/RegServer"});
    if (!h)
        return false;
    ::WaitForSingleObject(h, 30000);
    DWORD code = 999;
    ::GetExitCodeProcess(h, &code);
    ::CloseHandle(h);
    return code == 0;
}

inline bool RegisterEngine(bool* real = nullptr) {
    return RegisterServer(EnginePath(real));
}

// The test engine registered in place of the real one: for tests that need an engine that
// accepts what the real one refuses or fails on purpose.
inline bool RegisterTestEngine() {
    return RegisterServer(TestEnginePath());
}

inline void Pump(int ms, const std::function<bool()>& done = nullptr) {
    dict::ui::test::Pump(ms, done);
}

// The names of the system's wave input and output devices (the test engine lists none).
inline void SystemWaveDeviceNames(std::vector<CString>& in, std::vector<CString>& out) {
    for (UINT i = 0; i < ::waveInGetNumDevs(); ++i) {
        WAVEINCAPS c{};
        if (::waveInGetDevCaps(i, &c, sizeof c) == MMSYSERR_NOERROR)
            in.emplace_back(c.szPname);
    }
    for (UINT i = 0; i < ::waveOutGetNumDevs(); ++i) {
        WAVEOUTCAPS c{};
        if (::waveOutGetDevCaps(i, &c, sizeof c) == MMSYSERR_NOERROR)
            out.emplace_back(c.szPname);
    }
}

// Whether a process has ended (gone or a zombie).
inline bool ProcessEnded(DWORD pid) {
    return dict::test::Ended(pid);
}

// A spoken prompt at the lines' rate (8 kHz, 16-bit, mono).
inline bool SpeakWav(const std::string& text, const std::string& wav) {
    const std::string raw = wav + ".raw.wav";
    const std::string cmd = "espeak-ng -s 170 -w '" + raw + "' '" + text + "' >/dev/null 2>&1 && sox '" +
                            raw + "' -r 8000 -b 16 -c 1 '" + wav + "' >/dev/null 2>&1";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::remove(raw.c_str());
    return ok && Exists(wav);
}

// A tone at the lines' rate (8 kHz, 16-bit, mono) of the given seconds.
inline bool ToneWav(const std::string& wav, double seconds, int hz = 440) {
    const std::string cmd = "sox -n -r 8000 -b 16 -c 1 '" + wav + "' synth " +
                            FormatStr("%g", seconds).str() + " sine " + std::to_string(hz) +
                            " vol 0.5 >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && Exists(wav);
}

// The seconds of sound in a PCM WAV file (its data chunk over its byte rate); -1 when unreadable.
inline double WavSeconds(const std::string& wav) {
    std::ifstream f(wav, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 44)
        return -1;
    auto u32 = [&](size_t o) {
        return static_cast<uint32_t>(static_cast<unsigned char>(b[o])) |
               static_cast<uint32_t>(static_cast<unsigned char>(b[o + 1])) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(b[o + 2])) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(b[o + 3])) << 24;
    };
    uint32_t rate = 0;
    for (size_t o = 12; o + 8 <= b.size();) {
        const uint32_t len = u32(o + 4);
        if (std::string(&b[o], 4) == "fmt " && o + 16 <= b.size())
            rate = u32(o + 16);
        if (std::string(&b[o], 4) == "data")
            return rate ? static_cast<double>(len) / rate : -1;
        o += 8 + len + (len & 1);
    }
    return -1;
}

// The frame's stand-in.
class LineFrameStandIn {
public:
    struct Posted {
        std::string point;
        DWORD code = 0;
        std::string text;
        std::string details;
        bool withTrace = false;
    };
    std::vector<Posted> errors;
    int locStopPlay = 0;
    int locError = 0;
    std::vector<UINT_PTR> timersFired;
    std::function<void(UINT)> onLocal; // WM_MESS_LOC_STOPPLAY / WM_MESS_LOC_ERROR

    LineFrameStandIn() {
        Self() = this;
        WNDCLASS wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = "LinesTestFrame";
        ::RegisterClass(&wc);
        m_hwnd = ::CreateWindow("LinesTestFrame", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetErrorWindow(m_hwnd);
    }
    ~LineFrameStandIn() {
        SetErrorWindow(nullptr);
        ::DestroyWindow(m_hwnd);
        Self() = nullptr;
    }
    LineFrameStandIn(const LineFrameStandIn&) = delete;
    LineFrameStandIn& operator=(const LineFrameStandIn&) = delete;
    HWND Wnd() const { return m_hwnd; }
    bool HasError(const std::string& text) const {
        for (const Posted& p : errors)
            if (p.point.find(text) != std::string::npos || p.text.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string ErrorList() const {
        std::string s;
        for (const Posted& p : errors)
            s += p.point + " | " + p.text + "\n";
        return s;
    }

private:
    static LineFrameStandIn*& Self() {
        static LineFrameStandIn* s = nullptr;
        return s;
    }
    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        LineFrameStandIn* self = Self();
        if (!self)
            return ::DefWindowProc(hwnd, msg, wParam, lParam);
        if (msg == WM_MESS_ERROR) {
            PostedError e = TakePostedError(wParam, lParam);
            if (e.record)
                self->errors.push_back({e.record->GetPoint().GetString(), e.record->GetCode(),
                                        e.record->GetText().GetString(), e.record->GetDetails().GetString(),
                                        e.trace != nullptr});
            return 0;
        }
        if (msg == WM_MESS_LOC_STOPPLAY || msg == WM_MESS_LOC_ERROR) {
            (msg == WM_MESS_LOC_STOPPLAY ? self->locStopPlay : self->locError)++;
            if (self->onLocal)
                self->onLocal(msg);
            return 0;
        }
        if (msg == WM_TIMER) {
            self->timersFired.push_back(wParam);
            if (LinesHandleTimer(wParam))
                return 0;
        }
        if (LinesHandleMessage(msg, wParam, lParam))
            return 0;
        return ::DefWindowProc(hwnd, msg, wParam, lParam);
    }
    HWND m_hwnd = nullptr;
};

} // namespace dict::test
