#pragma once
// The other end of the simulated telephone lines: a caller who dials a modem, hears what it
// plays, speaks into it, types keys and hangs up; the simulator's control commands; and, for
// tests, the simulator program started as a child process for the time of a test.
//
// Audio on the line is 16-bit mono PCM at 8000 Hz.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace dict::linesim {

constexpr int kLineRate = 8000;

// What a caller hears of its call (the simulator's caller events).
enum class CallEvent : uint32_t {
    Ringing = 1,
    Connected = 2,
    Busy = 3,
    NoAnswer = 4,
    HungUp = 5,
    Unknown = 6
};
const char* CallEventName(CallEvent e);

class Caller {
public:
    Caller();
    ~Caller(); // hangs up and leaves
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Reaches the simulator; false when none serves the layer's root.
    bool Connect();
    // Dials a modem by its name (or its number, counted from 1).
    bool Dial(const std::string& modem);
    // Waits until the event has come (it stays seen once it came); false after timeoutMs.
    bool WaitFor(CallEvent e, int timeoutMs);
    // Waits for the next event not yet taken; false after timeoutMs.
    bool NextEvent(CallEvent& e, int timeoutMs);
    bool Seen(CallEvent e) const;
    int Rings() const;
    // Types keys ("0"-"9", "*", "#", "A"-"D"), one every gapMs.
    bool Type(const std::string& keys, int gapMs = 0);
    // Speaks: sends the samples at the line's pace times speed (0: at once), in 20 ms pieces;
    // blocks until sent.
    bool Speak(const std::vector<int16_t>& samples, double speed = 1.0);
    bool HangUp();
    // Everything the caller heard so far, and a way to start afresh.
    std::vector<int16_t> Heard() const;
    // What the caller heard from the sample at from on, and how many samples he heard in all: a
    // caller who listens as it goes copies only what is new, so that the arriving sound is never
    // held up behind copies of all that came before.
    std::vector<int16_t> HeardFrom(size_t from) const;
    size_t HeardCount() const;
    void ClearHeard();
    bool Connected() const;

private:
    void ReadLoop();
    bool Send(uint16_t type, const std::vector<uint8_t>& payload);

    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::mutex m_sendLock;
    std::condition_variable m_cv;
    std::deque<CallEvent> m_events;
    std::vector<bool> m_seen = std::vector<bool>(8, false);
    int m_rings = 0;
    bool m_closed = false;
    std::vector<int16_t> m_heard;
};

// Sends one control command to the simulator ("status", "close <modem>", "remove <modem>",
// "fault <key> <value> <modem>", "quit"); false when it failed or no simulator answered.
bool Control(const std::string& command, std::string* reply = nullptr);

// The simulator program as a child process: writes the settings to the layer's configuration
// folder ("linesim.conf"), starts the program and waits until it serves; the destructor ends it.
class SimProcess {
public:
    // program: the linesim program; empty: <DICT_TEST_BINARY_DIR>/tools/linesim/linesim.
    explicit SimProcess(const std::string& settings, const std::string& program = "");
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    bool Running() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }
    // Ends the simulator now (as if it crashed: no goodbye to its peers).
    void Kill();
    // Stops the simulator for ms milliseconds, as a loaded machine may, and lets it go on.
    void Hold(int ms);

private:
    pid_t m_pid = -1;
    std::string m_error;
};

// A tone of the given frequency, amplitude (0..32767) and length at the line's rate.
std::vector<int16_t> Tone(double hz, int amplitude, int ms);
// The root mean square of count samples from from (all of them by default).
double Rms(const std::vector<int16_t>& s, size_t from = 0, size_t count = SIZE_MAX);
} // namespace dict::linesim
