/*
 * Fills one wave-in buffer while an optional callback runs on a second thread, polling the
 * header's flags until it is full or time runs out.
 */
#include "ModemRecord.h"

#include <chrono>
#include <thread>

namespace dict::linesim {

std::vector<int16_t> RecordBlock(HWAVEIN wi, size_t samples, int timeoutMs,
                                 const std::function<void()>& during) {
    std::vector<int16_t> rec(samples);
    WAVEHDR ih{};
    ih.lpData = reinterpret_cast<LPSTR>(rec.data());
    ih.dwBufferLength = static_cast<DWORD>(rec.size() * sizeof(int16_t));
    bool done = false;
    if (waveInPrepareHeader(wi, &ih, sizeof ih) == MMSYSERR_NOERROR) {
        if (waveInAddBuffer(wi, &ih, sizeof ih) == MMSYSERR_NOERROR && waveInStart(wi) == MMSYSERR_NOERROR) {
            std::thread speaker;
            if (during)
                speaker = std::thread(during);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (!(ih.dwFlags & WHDR_DONE) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The time limit bounds only the polling: a callback still running is waited for,
            // however long it takes.
            if (speaker.joinable())
                speaker.join();
            // Read before waveInReset, which marks a pending buffer done as well; after it, a
            // timeout would pass for a full recording.
            done = (ih.dwFlags & WHDR_DONE) != 0;
        }
        waveInReset(wi);
        waveInUnprepareHeader(wi, &ih, sizeof ih);
    }
    waveInClose(wi);
    if (!done)
        rec.clear();
    return rec;
}
} // namespace dict::linesim
