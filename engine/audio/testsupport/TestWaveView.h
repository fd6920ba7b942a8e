#pragma once
// Views the sound tests give a sound file: one that answers every question as an idle view with
// nothing selected, and one that also collects the ends of background operations.

#include "engine/audio/WaveView.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dict::test {
// Not exclusive, nothing selected, not recording, no automatic save; progress goes nowhere.
class QuietWaveView : public CWaveView {
public:
    BOOL IsExclusiveOpen() const override { return FALSE; }
    void GetSelection(DWORD& start, DWORD& end) const override { start = end = 0; }
    BOOL IsRecording() const override { return FALSE; }
    CString GetAutoSaveFile() override { return CString(); }
    void ProgressAddSteps(int) override {}
    void ProgressNextStep() override {}
    void ProgressSet(int) override {}
    void PostWaitThreadEnd(BOOL) override {}
};

// A quiet view that keeps the result of every ended background operation, from whatever thread.
class EndsWaveView : public QuietWaveView {
public:
    void PostWaitThreadEnd(BOOL result) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_ends.push_back(result);
        m_cv.notify_all();
    }
    // The results of the ended operations, waiting up to timeout for the first; a little longer
    // after it, since a second one would come now.
    std::vector<BOOL> WaitEnd(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait_for(g, timeout, [&] { return !m_ends.empty(); });
        g.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g.lock();
        return m_ends;
    }
    size_t EndCount() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_ends.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<BOOL> m_ends;
};
} // namespace dict::test
