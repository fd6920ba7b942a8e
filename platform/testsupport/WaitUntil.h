#pragma once
// Waiting, bounded, for a state another thread or process settles (a device's buffer done, a
// flag set by a handler, a file written), on a thread that runs no message loop. The bound is
// meant for a busy machine: seconds, counted on the clock, not in rounds of the loop (a round
// takes longer than its sleep when the machine is loaded). Threads with windows wait with the
// window layer's test helpers instead, which go on dispatching messages meanwhile.

#include <chrono>
#include <functional>
#include <thread>

namespace dict::test {
// Checks done() every few milliseconds until it holds or ms milliseconds have passed; gives
// done()'s last answer.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
} // namespace dict::test
