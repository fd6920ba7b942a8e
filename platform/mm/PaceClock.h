#pragma once
// The clock that keeps a simulated sound stream to real time: a device that produces or consumes
// blocks without hardware behind it (the virtual devices, the voice modems' wave devices) passes
// each block through it and is held back until the block's time has come.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace dict::mm {

class PaceClock {
public:
    // bytesPerSec: the stream's rate; speed: how much faster than real time it runs (0: no waiting).
    PaceClock(double bytesPerSec, double speed);
    PaceClock(const PaceClock&) = delete;
    PaceClock& operator=(const PaceClock&) = delete;

    // Counts bytes more of the stream and waits until they are due. A stream that fell more than
    // 200 ms behind (its client was late) starts its count afresh instead of racing to catch up.
    void Pass(std::size_t bytes);
    // As Pass, but a cut (Cut) ends the wait early: then only the bytes due by now are counted
    // (whole multiples of align, perhaps none). Returns the bytes counted.
    std::size_t Await(std::size_t bytes, std::size_t align);
    // Ends the wait of Await now, or that of the next Await when none waits, until Uncut. Any thread
    // may call it.
    void Cut();
    void Uncut();
    // Counts bytes given ahead of their time (a stop's hand-over), without waiting: the bytes after
    // them wait that much longer.
    void Count(std::size_t bytes);
    // Lets the next bytes pass without waiting: a stream that opens with data already waiting
    // (what a modem kept of the line before it opened) gives it at once. Any thread may call it.
    void Credit(std::size_t bytes);
    // Ends the wait of Pass now and from now on (the device closes).
    void Interrupt();

private:
    using Clock = std::chrono::steady_clock;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_interrupted = false;
    bool m_cut = false; // under m_wakeLock
    double m_rate;
    Clock::time_point m_start;
    unsigned long long m_bytes = 0;
    unsigned long long m_credit = 0; // under m_wakeLock
};

} // namespace dict::mm
