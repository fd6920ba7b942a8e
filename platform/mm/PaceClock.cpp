#include "PaceClock.h"

#include <algorithm>

namespace dict::mm {

PaceClock::PaceClock(double bytesPerSec, double speed) : m_rate(bytesPerSec * speed), m_start(Clock::now()) {}

void PaceClock::Pass(std::size_t bytes) {
    if (m_rate <= 0)
        return;
    {
        std::lock_guard<std::mutex> g(m_wakeLock);
        const unsigned long long free = std::min<unsigned long long>(m_credit, bytes);
        m_credit -= free;
        bytes -= static_cast<std::size_t>(free);
    }
    if (bytes == 0)
        return;
    m_bytes += bytes;
    const auto due = m_start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(static_cast<double>(m_bytes) / m_rate));
    const auto now = Clock::now();
    if (due > now) {
        std::unique_lock<std::mutex> g(m_wakeLock);
        m_wake.wait_until(g, due, [this] { return m_interrupted; });
    } else if (now - due > std::chrono::milliseconds(200)) {
        m_start = now;
        m_bytes = 0;
    }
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
