/*
 * Holds a stream to its rate by counting bytes: a block is due at the start time plus the bytes
 * counted so far and its own, divided by the rate, and the caller sleeps until then. Credited
 * bytes go first and stay out of that count. One mutex guards the counters and flags, and the
 * condition variable lets Cut and Interrupt wake the sleeper from another thread.
 */
#include "PaceClock.h"

#include <algorithm>

namespace dict::mm {

PaceClock::PaceClock(double bytesPerSec, double speed) : m_rate(bytesPerSec * speed), m_start(Clock::now()) {}

// An align of 0 makes the wait deaf to Cut, so that just Interrupt can end it early.
void PaceClock::Pass(std::size_t bytes) {
    Await(bytes, 0);
}

std::size_t PaceClock::Await(std::size_t bytes, std::size_t align) {
    if (m_rate <= 0)
        return bytes;
    std::unique_lock<std::mutex> g(m_wakeLock);
    const auto free = static_cast<std::size_t>(std::min<unsigned long long>(m_credit, bytes));
    m_credit -= free;
    std::size_t paced = bytes - free;
    if (paced == 0)
        return bytes;
    // At 8000 bytes a second with 8000 counted, 800 more are due 1.1 s after the start.
    const auto due = m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                   static_cast<double>(m_bytes + paced) / m_rate));
    const auto now = Clock::now();
    if (due > now) {
        const bool cuttable = align > 0;
        m_wake.wait_until(g, due, [&] { return m_interrupted || (cuttable && m_cut); });
        if (cuttable && m_cut && !m_interrupted && Clock::now() < due) {
            // only what the time since the start has brought
            const double passed = std::chrono::duration<double>(Clock::now() - m_start).count() * m_rate;
            const double fresh =
                std::clamp(passed - static_cast<double>(m_bytes), 0.0, static_cast<double>(paced));
            paced = static_cast<std::size_t>(fresh) / align * align;
        }
        m_bytes += paced;
    } else if (now - due > std::chrono::milliseconds(200)) {
        // The late block stays uncounted, so the next is due its own length from now.
        m_start = now;
        m_bytes = 0;
    } else {
        m_bytes += paced;
    }
    return free + paced;
}

void PaceClock::Cut() {
    {
        std::lock_guard<std::mutex> g(m_wakeLock);
        m_cut = true;
    }
    m_wake.notify_all();
}

void PaceClock::Uncut() {
    std::lock_guard<std::mutex> g(m_wakeLock);
    m_cut = false;
}

void PaceClock::Count(std::size_t bytes) {
    std::lock_guard<std::mutex> g(m_wakeLock);
    m_bytes += bytes;
}

void PaceClock::Credit(std::size_t bytes) {
    std::lock_guard<std::mutex> g(m_wakeLock);
    m_credit += bytes;
}

void PaceClock::Interrupt() {
    {
        std::lock_guard<std::mutex> g(m_wakeLock);
        m_interrupted = true;
    }
    m_wake.notify_all();
}

} // namespace dict::mm
