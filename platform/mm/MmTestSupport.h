#pragma once
// Shared by the sound layer's tests: a message queue that stands in for the window layer
// (the device callbacks post to it), and the configuration of the virtual devices.

#include "MmBackend.h"
#include "PcmFormat.h"
#include "PostHook.h"
#include "TestRoot.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

namespace dict::mm::test {
using dict::test::Pcm;

struct Posted {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Stands in for the window layer: what the devices post to a window lands in one queue.
class MessageQueue {
public:
    MessageQueue() {
        Instance() = this;
        SetPostMessageHook(&MessageQueue::Post);
    }
    ~MessageQueue() {
        SetPostMessageHook(nullptr);
        Instance() = nullptr;
    }
    // Waits up to ms for the next message; false when none came.
    bool Next(Posted& out, int ms = 5000) {
        std::unique_lock<std::mutex> g(m_lock);
        if (!m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return !m_queue.empty(); }))
            return false;
        out = m_queue.front();
        m_queue.pop_front();
        return true;
    }
    size_t Pending() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_queue.size();
    }

private:
    static MessageQueue*& Instance() {
        static MessageQueue* q = nullptr;
        return q;
    }
    static BOOL Post(HWND h, UINT m, WPARAM w, LPARAM l) {
        MessageQueue* q = Instance();
        if (!q)
            return FALSE;
        {
            std::lock_guard<std::mutex> g(q->m_lock);
            q->m_queue.push_back({h, m, w, l});
        }
        q->m_cv.notify_all();
        return TRUE;
    }
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Posted> m_queue;
};

// A private root with the given virtual sound configuration.
class SoundRoot {
public:
    explicit SoundRoot(const std::string& conf) {
        std::ofstream(m_root.File("sound.conf")) << conf;
        ::setenv("DICT_SOUND_CONF", m_root.File("sound.conf").c_str(), 1);
        ResetBackend();
    }
    ~SoundRoot() {
        ResetBackend();
        ::unsetenv("DICT_SOUND_CONF");
    }
    std::string File(const std::string& n) const { return m_root.File(n); }

private:
    dict::test::TestRoot m_root;
};

inline HWND TestWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
}
} // namespace dict::mm::test
