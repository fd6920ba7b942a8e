// The simple sound player: one sound at a time on the first playback device that is enabled.

#include "MmBackend.h"
#include "WavImage.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace dict::mm {
namespace {
// The lock is held for the whole of Play, so a synchronous sound keeps other callers waiting until
// it ends. The stop flag is shared with the thread, which holds its own reference to it.
struct Player {
    std::mutex lock;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop;
};
// Allocated and not freed: destroying a std::thread that is still joinable at exit would end the
// process through std::terminate.
Player& ThePlayer() {
    static auto* p = new Player;
    return *p;
}

// Plays the image to its end (or until stop is set); false when it cannot be played.
bool PlayImage(const std::vector<BYTE>& image, bool loop, const std::atomic<bool>& stop) {
    WavView v;
    if (!ParseWav(image.data(), image.size(), v) || !IsPlainPcm(*v.Format()))
        return false;
    WAVEFORMATEX f = *v.Format();
    f.cbSize = 0;
    HWAVEOUT h = nullptr;
    if (waveOutOpen(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        return false;
    WAVEHDR hdr{};
    std::vector<BYTE> data(v.data, v.data + v.dataLength);
    hdr.lpData = reinterpret_cast<LPSTR>(data.data());
    // Cut down to whole frames: 1001 bytes of 4-byte frames play as 1000.
    hdr.dwBufferLength = static_cast<DWORD>(data.size() - data.size() % std::max<WORD>(1, f.nBlockAlign));
    bool ok = waveOutPrepareHeader(h, &hdr, sizeof hdr) == MMSYSERR_NOERROR;
    do {
        if (!ok || hdr.dwBufferLength == 0 || waveOutWrite(h, &hdr, sizeof hdr) != MMSYSERR_NOERROR)
            break;
        // CALLBACK_NULL brings no notification, so the done flag is polled every 5 ms, together
        // with the stop.
        while (!(std::atomic_ref<DWORD>(hdr.dwFlags).load(std::memory_order_acquire) & WHDR_DONE) && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (loop && !stop);
    // After a stop the buffer may still be queued; the reset hands it back before it is unprepared
    // and data is freed.
    waveOutReset(h);
    waveOutUnprepareHeader(h, &hdr, sizeof hdr);
    waveOutClose(h);
    return ok;
}

// The flag must be set before the join, or the join would last as long as the sound, and without
// end for a looping one.
void StopCurrent(Player& p) {
    if (p.stop)
        *p.stop = true;
    if (p.thread.joinable())
        p.thread.join();
    p.stop.reset();
}

BOOL Play(LPCSTR sound, bool memory, DWORD flags) {
    Player& p = ThePlayer();
    std::lock_guard<std::mutex> g(p.lock);
    if (!sound) {
        StopCurrent(p);
        return TRUE;
    }
    std::vector<BYTE> image;
    if (memory) {
        // the image's own RIFF size says how long it is; nothing past it is read
        const BYTE* b = reinterpret_cast<const BYTE*>(sound);
        if (b[0] != 'R' || b[1] != 'I' || b[2] != 'F' || b[3] != 'F')
            return FALSE;
        DWORD riff = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<DWORD>(b[7]) << 24);
        if (riff > 0x7FFFFFF0u)
            return FALSE;
        // The RIFF size leaves out the 8 bytes of the id and of the size itself. The copy lets the
        // caller reuse its memory while an asynchronous sound plays.
        image.assign(b, b + 8 + riff);
    } else if (!LoadFile(sound, image)) {
        return FALSE;
    }
    if ((flags & SND_NOSTOP) && p.thread.joinable() && p.stop && !*p.stop)
        return FALSE;
    // A sound that could not be loaded has returned by now and left the current one playing.
    StopCurrent(p);
    if (!(flags & SND_ASYNC)) {
        // Nothing could end a loop here, since the caller itself is waiting, so SND_LOOP is
        // ignored.
        std::atomic<bool> never{false};
        return PlayImage(image, false, never) ? TRUE : FALSE;
    }
    WavView v;
    // Checked before the thread starts, because the thread has no way to report a bad image to the
    // caller.
    if (!ParseWav(image.data(), image.size(), v) || !IsPlainPcm(*v.Format()))
        return FALSE;
    p.stop = std::make_shared<std::atomic<bool>>(false);
    auto stop = p.stop;
    bool loop = (flags & SND_LOOP) != 0;
    p.thread = std::thread([img = std::move(image), loop, stop] { PlayImage(img, loop, *stop); });
    return TRUE;
}
} // namespace
} // namespace dict::mm

BOOL sndPlaySound(LPCSTR pszSound, UINT fuSound) {
    return dict::mm::Play(pszSound, (fuSound & SND_MEMORY) != 0, fuSound);
}

BOOL PlaySound(LPCSTR pszSound, HMODULE, DWORD fdwSound) {
    // SND_RESOURCE contains the SND_MEMORY bit; without the mask every memory sound would be
    // refused as a resource.
    if (fdwSound & (SND_ALIAS | (SND_RESOURCE & ~SND_MEMORY)))
        return FALSE; // no sound aliases or resources here
    return dict::mm::Play(pszSound, (fdwSound & SND_MEMORY) != 0, fdwSound);
}
