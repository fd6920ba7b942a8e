#pragma once
// For the pedal tests: a real window that records the pedal events and free-device notices
// it receives, and a map set up as the main view sets it up.

#include "FootMap.h"
#include "UiTest.h"
#include "WinUser.h"

#include <deque>
#include <utility>
#include <vector>

namespace pedaltest {
using Event = std::pair<int, int>; // (wParam, lParam)

struct Recorder {
    std::vector<Event> events;
    int freed = 0;
    int handOver = 0; // WM_USER + 12, the hot keys handed over by another copy
};

inline Recorder& Rec(HWND h) {
    static std::deque<std::pair<HWND, Recorder>> all; // references stay valid as it grows
    for (auto& r : all)
        if (r.first == h)
            return r.second;
    all.emplace_back(h, Recorder{});
    return all.back().second;
}

inline LRESULT ClientProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_FCPEDAL) {
        Rec(h).events.emplace_back(static_cast<int>(w), static_cast<int>(l));
        return 0;
    }
    if (m == WM_FCFREEDEV) {
        ++Rec(h).freed;
        return 0;
    }
    if (m == WM_USER + 12) {
        ++Rec(h).handOver;
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

constexpr const char* kMainClass = "DictPedalTestMain";

inline HWND MakeClient(const char* cls = kMainClass) {
    WNDCLASS wc{};
    wc.lpfnWndProc = ClientProc;
    wc.lpszClassName = cls;
    RegisterClass(&wc);
    HWND h = CreateWindowEx(0, cls, "client", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                            nullptr);
    Rec(h).events.clear();
    return h;
}

inline CFootMapParam Param(HWND mainWnd, int mask = 0, BOOL noMutex = FALSE, int scan = 10) {
    CFootMapParam p;
    p.nMaskSupp = mask;
    p.nClientMsg = WM_FCPEDAL;
    p.nFreeDevMsg = WM_FCFREEDEV;
    p.strMainClass = kMainClass;
    p.hMainWnd = mainWnd;
    p.bNoMutex = noMutex;
    p.nTimeScan = scan;
    p.nTimeCloseCOM = 0;
    return p;
}

// Pumps until the window has n events (or the time is up); gives its events.
inline const std::vector<Event>& WaitEvents(HWND h, size_t n, int ms = 10000) {
    dict::ui::test::WaitFor([&] { return Rec(h).events.size() >= n; }, ms);
    return Rec(h).events;
}
} // namespace pedaltest
