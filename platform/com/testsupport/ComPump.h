#pragma once
// The message pump a component test waits with: calls and events from other processes reach the
// test's thread as messages of its apartment window.

#include "WinUser.h"

#include <chrono>
#include <functional>
#include <thread>

namespace dict::com::test {
// Dispatches the thread's messages for ms milliseconds, or until done() (checked between rounds);
// what is queued already is dispatched even when the time is up before the first round (a busy
// machine may run the test late).
inline void Pump(
    int ms, const std::function<bool()>& done = [] { return false; }) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        MSG m;
        while (::PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessage(&m);
        if (std::chrono::steady_clock::now() >= end)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
} // namespace dict::com::test
