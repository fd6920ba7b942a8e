/*
 * Creates a window whose static procedure finds the live object through a static slot and routes
 * each message from there. Posted errors and the two local notices are recorded and end here;
 * timers are noted and offered to LinesHandleTimer; the rest goes to LinesHandleMessage and then
 * to the default procedure. Tests read the public fields, which fill only as messages reach the
 * window, so the queue has to be pumped first.
 */
#pragma once
// Test stand-in for the main frame, which lives in the application above the lines: a hidden
// window that receives the lines' messages and owns their timers, hands them to the lines as the
// frame does, and keeps the error records posted to it.

#include "phone/data/ErrorRecords.h"
#include "phone/lines/Messages.h"
#include "platform/ui/WinUser.h"

#include <functional>
#include <string>
#include <vector>

namespace dict::test {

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
        // Set before the window exists, because CreateWindow already sends messages to Proc. There
        // is one slot, so only one object may live at a time.
        Self() = this;
        WNDCLASS wc{};
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = "LinesTestFrame";
        ::RegisterClass(&wc);
        m_hwnd = ::CreateWindow("LinesTestFrame", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetErrorWindow(m_hwnd);
    }
    ~LineFrameStandIn() {
        // Errors are unhooked before their window goes. The slot is cleared last, since
        // DestroyWindow still sends messages through Proc.
        SetErrorWindow(nullptr);
        ::DestroyWindow(m_hwnd);
        Self() = nullptr;
    }
    LineFrameStandIn(const LineFrameStandIn&) = delete;
    LineFrameStandIn& operator=(const LineFrameStandIn&) = delete;
    HWND Wnd() const { return m_hwnd; }
    // Looks for a case-sensitive part of the point or the text; the details are not searched.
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
            // A message without a record adds nothing to the list but still counts as handled.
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
            // Noted before the lines see it, so a timer they do not claim is recorded too; that
            // one goes on to LinesHandleMessage.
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
