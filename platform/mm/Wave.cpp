// waveIn / waveOut: one device object per open handle with a thread of its own that moves the
// queued buffers through the backend's PCM stream, and returns them in queue order.

#include "MmBackend.h"
#include "MmCallback.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

namespace dict::mm {
namespace {

// One open handle's state. Client calls and the device's thread meet in m_queue, guarded by
// m_lock; m_notify keeps the taking back of a buffer and its message together. Where both are
// needed, m_notify is taken first. m_lock is not held while a message is delivered, because a
// callback may call back into the device and m_lock is not recursive.
class WaveDevice {
public:
    WaveDevice(bool capture, UINT id, const WAVEFORMATEX& f, Callback cb, std::unique_ptr<PcmStream> s)
        : m_capture(capture), m_id(id), m_format(f), m_cb(cb), m_stream(std::move(s)) {
        DWORD frame = std::max<DWORD>(1, f.nBlockAlign);
        const DWORD period = capture ? m_stream->PeriodMs() : 20;
        // One period of sound, cut to whole frames but at least one frame. 11025 Hz 16-bit mono at
        // 20 ms gives 22050 * 20 / 1000 = 441 bytes, so 440. The product is taken in 64 bits
        // because it can pass 32.
        m_chunk = std::max<DWORD>(frame, static_cast<DWORD>(static_cast<ULONGLONG>(f.nAvgBytesPerSec) *
                                                            period / 1000 / frame * frame));
        m_running = !capture; // playback runs at once, capture after waveInStart
    }

    // The thread holds the device, so that a device closed from its own callback outlives the close.
    void StartThread(void* handle, std::shared_ptr<WaveDevice> self) {
        // Set before the thread starts, since the thread passes it along with each message.
        m_handle = handle;
        m_thread = std::thread([this, self] { Run(); });
    }

    // Ends the thread; the queue must be empty.
    void Stop() {
        {
            // Set under the lock, so that the thread cannot miss it between its test of m_quit and
            // its wait.
            std::lock_guard<std::mutex> g(m_lock);
            m_quit = true;
        }
        m_cv.notify_all();
        // Another thread's close may find the device thread inside a stream call, which the join
        // would otherwise have to wait out. On the device's own thread no such call is under way.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_stream->Interrupt();
        if (m_thread.joinable()) {
            // a function callback that closes its own device runs on the device's thread
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach();
            else
                m_thread.join();
        }
        if (!m_capture)
            m_stream->Drain();
        // After a close from the callback, Run comes back to a device without a stream. It sees
        // m_quit and leaves its loop before it would use the stream again.
        m_stream.reset();
    }

    // Hands a prepared buffer to the device, which owns it until MarkDone. The in-queue flag is
    // tested and set under m_lock, so that the same header cannot get into the queue twice.
    MMRESULT Queue(LPWAVEHDR h) {
        if (!(h->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (h->dwFlags & WHDR_INQUEUE)
                return WAVERR_STILLPLAYING;
            h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
            h->lpNext = nullptr;
            if (m_capture)
                h->dwBytesRecorded = 0;
            m_queue.push_back(h);
            // The queue was empty, so this buffer is the front one, and m_offset must not carry
            // over from an earlier buffer.
            if (m_queue.size() == 1)
                m_offset = 0;
        }
        m_cv.notify_all();
        return MMSYSERR_NOERROR;
    }

    // Lets Close refuse while the device still holds client buffers.
    bool HasQueued() {
        std::lock_guard<std::mutex> g(m_lock);
        return !m_queue.empty();
    }

    // Start, pause and restart. A pause lets the chunk under way finish and keeps the queue and
    // m_offset, so that a restart goes on with the next chunk of the same buffer.
    void SetRunning(bool on) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_running = on;
        }
        m_cv.notify_all();
    }

    // Capture stop: the buffer being filled goes back when it holds data; the others stay queued.
    void StopCapture() {
        // Must come before m_notify is taken: the device thread may have to return full buffers
        // during the hand-over, and FinishFront needs m_notify for that. Holding it here would
        // leave both threads waiting.
        HandOverRead();
        std::lock_guard<std::recursive_mutex> n(m_notify);
        LPWAVEHDR done = nullptr;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_running = false;
            // Tells a read still under way that its bytes no longer belong to any buffer. The
            // position is kept, unlike in Reset.
            ++m_generation;
            if (!m_queue.empty() && m_queue.front()->dwBytesRecorded > 0) {
                done = m_queue.front();
                m_queue.pop_front();
                MarkDone(done);
            }
            m_offset = 0;
        }
        m_cv.notify_all();
        if (done)
            Notify(m_capture ? WIM_DATA : WOM_DONE, done);
    }

    // Every queued buffer goes back, in queue order, marked done; the device stops (capture) or
    // waits for new buffers (playback, which is no longer paused); the position goes to 0.
    void Reset() {
        if (m_capture)
            HandOverRead();
        std::lock_guard<std::recursive_mutex> n(m_notify);
        std::deque<LPWAVEHDR> all;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // A transfer under way when the queue is emptied sees the new number and touches
            // neither the returned buffers nor the position.
            ++m_generation;
            all.swap(m_queue);
            for (LPWAVEHDR h : all)
                MarkDone(h);
            m_offset = 0;
            m_position = 0;
            m_running = !m_capture;
        }
        m_cv.notify_all();
        // The messages go out after m_lock is free but still under m_notify, so that the device
        // thread cannot slip a message of its own between them.
        for (LPWAVEHDR h : all)
            Notify(m_capture ? WIM_DATA : WOM_DONE, h);
    }

    // Bytes moved through the stream since the open or the last reset. Playback counts a chunk
    // once its Write has returned. The count is a DWORD and wraps at 4 GB.
    DWORD Position() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_position;
    }

    void Notify(UINT msg, LPWAVEHDR h) { m_cb.Deliver(m_handle, msg, reinterpret_cast<DWORD_PTR>(h), 0); }

    // These three do not change after construction, so the functions outside the class read them
    // without a lock.
    const bool m_capture;
    const UINT m_id;
    const WAVEFORMATEX m_format;
    Callback m_cb;

private:
    // A stop or reset from another thread while the device's thread records into the queued buffers:
    // the read under way (or the next) ends at once and what it took goes into the buffers before
    // they go back (as many as it fills), so that the sound up to the stop is all there (a stream that
    // cannot cut its read drops it).
    void HandOverRead() {
        std::unique_lock<std::mutex> g(m_lock);
        // There is nothing to wait for when no read can be filling a buffer or another stop has
        // already asked for the cut. The device's own thread must not wait here, as it would be
        // waiting for itself.
        if (!m_running || m_queue.empty() || m_cutting || m_thread.get_id() == std::this_thread::get_id())
            return;
        if (!m_stream->Cut())
            return;
        m_cutting = true;
        // The wait compares a count and not m_cutting, since another stop could set that flag
        // again before this thread wakes.
        const unsigned long long handOvers = m_handOvers;
        m_handedOver.wait(g, [&] { return m_handOvers != handOvers; });
    }

    // The hand-over of a stop is complete (the last cut read left room in its buffer, or no buffer
    // is left to fill).
    void EndHandOver() {
        // Called with m_lock held; does nothing when no stop is waiting.
        if (!m_cutting)
            return;
        m_cutting = false;
        ++m_handOvers;
        m_handedOver.notify_all();
    }

    // A client may poll the done flag from another thread (waiting without a callback): the
    // flag is published after the buffer's data and length.
    static void MarkDone(LPWAVEHDR h) {
        // Called with m_lock held. A single store clears the in-queue flag and sets the done flag,
        // so a polling client does not see a moment with neither.
        std::atomic_ref<DWORD> flags(h->dwFlags);
        flags.store((flags.load(std::memory_order_relaxed) & ~WHDR_INQUEUE) | WHDR_DONE,
                    std::memory_order_release);
    }

    // The device thread's loop. m_lock is held while it decides and updates, and released around
    // stream calls, waits and messages. After each such gap the state may have changed, so the
    // loop starts over or compares m_generation and the front buffer before it goes on.
    void Run() {
        std::vector<BYTE> chunk(m_chunk);
        bool halted = true;
        std::unique_lock<std::mutex> g(m_lock);
        while (!m_quit) {
            bool haveWork = m_running && !m_queue.empty();
            if (!haveWork) {
                EndHandOver();
                if (m_capture && m_running && m_stream->RealTime()) {
                    // a running capture device goes on capturing; with no buffer the sound is lost
                    g.unlock();
                    m_stream->Read(chunk.data(), chunk.size());
                    g.lock();
                    continue;
                }
                // The stream is halted once when work runs out, not on every pass. The lock was
                // free meanwhile, so the state is looked at again before the wait; a buffer queued
                // during the halt would otherwise go unnoticed.
                if (!halted) {
                    g.unlock();
                    m_stream->Halt();
                    g.lock();
                    halted = true;
                    continue;
                }
                // Needs no condition of its own: the loop tests everything again, so a wake-up
                // without cause does no harm.
                m_cv.wait(g);
                continue;
            }
            halted = false;
            LPWAVEHDR h = m_queue.front();
            // Remembered before the lock is released, to find out afterwards whether a stop or
            // reset came in between.
            unsigned gen = m_generation;
            if (m_capture) {
                // Reads at most one chunk, at most the room left, and whole frames. With 2-byte
                // frames and a chunk of 882, a buffer of 2000 bytes is filled by reads of 882, 882
                // and 236.
                size_t want = std::min<size_t>(chunk.size(), h->dwBufferLength - h->dwBytesRecorded);
                want -= want % std::max<WORD>(1, m_format.nBlockAlign);
                // The buffer has no room for even one frame, so it goes back as it is; a read of 0
                // bytes would get nowhere.
                if (want == 0) {
                    FinishFront(g, h);
                    continue;
                }
                // Lifts the cut of an earlier stop. Both this and the Cut in HandOverRead happen
                // under m_lock, so a new request cannot be wiped out here.
                if (!m_cutting)
                    m_stream->Uncut();
                g.unlock();
                size_t got = m_stream->Read(chunk.data(), want);
                g.lock();
                const bool cut = m_cutting;
                // A cut read that comes back full may have left more behind, so reading goes on
                // until one falls short. The waiting stop needs m_lock to go on, so it sees the
                // buffer only after the bytes below are in it.
                if (cut && got < want)
                    EndHandOver();
                // Must come before the copy: a buffer that has gone back belongs to the client,
                // who may have freed it.
                if (gen != m_generation || m_queue.empty() || m_queue.front() != h)
                    continue; // reset or stopped meanwhile: the data is dropped
                std::memcpy(h->lpData + h->dwBytesRecorded, chunk.data(), got);
                h->dwBytesRecorded += static_cast<DWORD>(got);
                m_position += static_cast<DWORD>(got);
                // The buffer stays at the front, and the waiting stop decides whether it holds
                // enough to go back.
                if (got == 0 && cut)
                    continue; // cut with nothing more to give
                // Without a cut, an empty read returns the buffer with what it has. Otherwise it
                // is full once less than a frame fits: with 2-byte frames, a buffer of 1001 bytes
                // goes back holding 1000.
                if (got == 0 ||
                    h->dwBytesRecorded + std::max<WORD>(1, m_format.nBlockAlign) > h->dwBufferLength)
                    FinishFront(g, h);
            } else {
                size_t left = h->dwBufferLength - m_offset;
                size_t n = std::min<size_t>(chunk.size(), left);
                // A buffer of no length goes back at once, without a write.
                if (n == 0) {
                    FinishFront(g, h);
                    continue;
                }
                // Copied under the lock, because a reset during the write gives the buffer back to
                // the client while the stream is still reading the bytes.
                std::memcpy(chunk.data(), h->lpData + m_offset, n);
                m_offset += static_cast<DWORD>(n);
                bool last = m_offset >= h->dwBufferLength;
                g.unlock();
                m_stream->Write(chunk.data(), n);
                g.lock();
                // A reset has set the position to 0; these bytes must not be added to the new
                // count.
                if (gen != m_generation)
                    continue;
                m_position += static_cast<DWORD>(n);
                if (last && !m_queue.empty() && m_queue.front() == h)
                    FinishFront(g, h);
            }
        }
        // A stop still waiting for its hand-over must not be left behind when the thread ends.
        EndHandOver();
    }

    // Pops the front buffer and tells the client, in order with a reset from another thread.
    void FinishFront(std::unique_lock<std::mutex>& g, LPWAVEHDR h) {
        // Entered and left with m_lock held. It is let go first because m_notify comes before it
        // in the lock order. In that gap a reset or stop may take the buffer, so the front is
        // compared again, and only the side that removed the buffer sends its message.
        g.unlock();
        {
            std::lock_guard<std::recursive_mutex> n(m_notify);
            bool mine = false;
            {
                std::lock_guard<std::mutex> g2(m_lock);
                if (!m_queue.empty() && m_queue.front() == h) {
                    m_queue.pop_front();
                    MarkDone(h);
                    m_offset = 0;
                    mine = true;
                }
            }
            if (mine)
                Notify(m_capture ? WIM_DATA : WOM_DONE, h);
        }
        g.lock();
    }

    void* m_handle = nullptr;
    std::unique_ptr<PcmStream> m_stream;
    DWORD m_chunk;
    std::mutex m_lock;
    // Recursive, because a callback may stop or reset its own device while the message is being
    // delivered.
    std::recursive_mutex m_notify;
    std::condition_variable m_cv;
    std::condition_variable m_handedOver;
    bool m_cutting = false; // a stop waits for the sound up to it
    // Completed hand-overs; HandOverRead waits for a change.
    unsigned long long m_handOvers = 0;
    std::deque<LPWAVEHDR> m_queue;
    // Bytes of the front playback buffer already taken for the stream. Capture keeps its place in
    // dwBytesRecorded instead.
    DWORD m_offset = 0;
    DWORD m_position = 0;
    // Goes up with each stop of a capture and each reset.
    unsigned m_generation = 0;
    bool m_running;
    bool m_quit = false;
    std::thread m_thread;
};

// Guards the table and g_next.
std::mutex g_tableLock;
std::map<void*, std::shared_ptr<WaveDevice>>& Table() {
    // Not deleted, so that the table can still be used while static objects are destroyed at exit.
    static auto* t = new std::map<void*, std::shared_ptr<WaveDevice>>;
    return *t;
}
// Handles are running numbers, not addresses: 0x5000, 0x5008 and so on. A closed handle's number
// is not given out again soon, so a late call with it finds nothing.
std::uintptr_t g_next = 0x5000;

// Gives a share in the device, which stays alive for the caller even if another thread closes the
// handle meanwhile. A handle of the other direction is not found.
std::shared_ptr<WaveDevice> Find(void* h, bool capture) {
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = Table().find(h);
    if (it == Table().end() || it->second->m_capture != capture)
        return nullptr;
    return it->second;
}

MMRESULT CheckFormat(const WAVEFORMATEX* f) {
    if (!f)
        return MMSYSERR_INVALPARAM;
    if (f->wFormatTag != WAVE_FORMAT_PCM || !IsPlainPcm(*f))
        return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

// Checks run from the device to the format to the output pointer. A format query ends before the
// pointer is looked at, so it needs none, and it opens no stream and creates no handle.
MMRESULT Open(bool capture, void** out, UINT id, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst,
              DWORD flags) {
    Backend& b = TheBackend();
    const auto& devs = b.Devices(capture);
    if (id == WAVE_MAPPER) {
        if (devs.empty())
            return MMSYSERR_BADDEVICEID;
        // the mapper takes the first device that is enabled
        id = 0;
        while (id < devs.size() && devs[id].capsError != MMSYSERR_NOERROR)
            ++id;
        if (id == devs.size())
            return MMSYSERR_NODRIVER;
    }
    if (id >= devs.size())
        return MMSYSERR_BADDEVICEID;
    if (!f)
        return MMSYSERR_INVALPARAM;
    if (devs[id].capsError == MMSYSERR_NOTENABLED)
        return MMSYSERR_NOTENABLED;
    if (MMRESULT r = CheckFormat(f))
        return r;
    if (flags & WAVE_FORMAT_QUERY)
        return b.Query(capture, id, *f);
    if (!out)
        return MMSYSERR_INVALPARAM;
    *out = nullptr;
    Callback c;
    // The callback is checked before the stream is opened, so that a bad one does not occupy the
    // device.
    if (MMRESULT r = c.Set(cb, inst, flags))
        return r;
    std::unique_ptr<PcmStream> s;
    if (MMRESULT r = b.Open(capture, id, *f, s))
        return r;
    auto dev = std::make_shared<WaveDevice>(capture, id, *f, c, std::move(s));
    void* h;
    {
        std::lock_guard<std::mutex> g(g_tableLock);
        h = reinterpret_cast<void*>(g_next);
        g_next += 8;
        // In the table before the thread starts and the open message goes out, so that a callback
        // can already use the handle.
        Table().emplace(h, dev);
    }
    dev->StartThread(h, dev);
    *out = h;
    dev->Notify(capture ? WIM_OPEN : WOM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
}

// Refuses while buffers are queued; the client resets first. The handle leaves the table before
// the thread is stopped, so new calls no longer find it, and the close message comes last, when
// the thread has ended or is the caller itself.
MMRESULT Close(bool capture, void* h) {
    auto d = Find(h, capture);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    if (d->HasQueued())
        return WAVERR_STILLPLAYING;
    {
        std::lock_guard<std::mutex> g(g_tableLock);
        Table().erase(h);
    }
    d->Stop();
    d->Notify(capture ? WIM_CLOSE : WOM_CLOSE, nullptr);
    return MMSYSERR_NOERROR;
}

// Only marks the header; nothing is locked or copied. Missing data is accepted when the length is
// 0, and preparing twice succeeds without a change.
MMRESULT Prepare(bool capture, void* h, LPWAVEHDR w, UINT cb) {
    if (!Find(h, capture))
        return MMSYSERR_INVALHANDLE;
    if (!w || cb < sizeof(WAVEHDR) || (!w->lpData && w->dwBufferLength))
        return MMSYSERR_INVALPARAM;
    if (w->dwFlags & WHDR_PREPARED)
        return MMSYSERR_NOERROR;
    w->dwFlags = (w->dwFlags & ~(WHDR_DONE | WHDR_INQUEUE)) | WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(bool capture, void* h, LPWAVEHDR w, UINT cb) {
    if (!Find(h, capture))
        return MMSYSERR_INVALHANDLE;
    if (!w || cb < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    if (w->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    w->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT Queue(bool capture, void* h, LPWAVEHDR w, UINT cb) {
    auto d = Find(h, capture);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    // Stricter than Prepare: here the data pointer must be set even for a length of 0.
    if (!w || cb < sizeof(WAVEHDR) || !w->lpData)
        return MMSYSERR_INVALPARAM;
    return d->Queue(w);
}

MMRESULT Position(bool capture, void* h, LPMMTIME t, UINT cb) {
    auto d = Find(h, capture);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    if (!t || cb < sizeof(MMTIME))
        return MMSYSERR_INVALPARAM;
    // At 44.1 kHz, 16-bit stereo, 176400 bytes are 44100 samples (whole frames) or 1000 ms. The
    // 64-bit product matters from about 4.3 million bytes on.
    DWORD bytes = d->Position();
    if (t->wType == TIME_SAMPLES) {
        t->u.sample = bytes / std::max<WORD>(1, d->m_format.nBlockAlign);
    } else if (t->wType == TIME_MS) {
        t->u.ms = static_cast<DWORD>(static_cast<ULONGLONG>(bytes) * 1000 /
                                     std::max<DWORD>(1, d->m_format.nAvgBytesPerSec));
    } else {
        // Any other unit is answered in bytes, and wType tells the caller so.
        t->wType = TIME_BYTES;
        t->u.cb = bytes;
    }
    return MMSYSERR_NOERROR;
}

template <typename Caps> MMRESULT GetCaps(bool capture, UINT_PTR id, Caps* caps, UINT cb) {
    if (!caps || cb < sizeof(Caps))
        return MMSYSERR_INVALPARAM;
    void* h = reinterpret_cast<void*>(id);
    // Handles begin at 0x5000, far above usual device numbers, so one parameter can carry either.
    if (auto d = Find(h, capture)) // a handle may stand for its device
        id = d->m_id;
    const auto& devs = TheBackend().Devices(capture);
    // The mapper may arrive as a 32-bit or a pointer-wide -1. It stands for device 0 here, whereas
    // Open looks for the first enabled device.
    if (id == WAVE_MAPPER || id == static_cast<UINT_PTR>(-1))
        id = 0;
    if (id >= devs.size())
        return MMSYSERR_BADDEVICEID;
    const WaveDeviceInfo& i = devs[id];
    if (i.capsError)
        return i.capsError;
    std::memset(caps, 0, sizeof(Caps));
    caps->wMid = 0xFF;
    caps->wPid = static_cast<WORD>(capture ? 1 : 2);
    caps->vDriverVersion = 0x0100;
    // The copy leaves out the last byte, which the memset has set to 0, so a long name is cut but
    // still ended.
    std::strncpy(caps->szPname, i.name.c_str(), MAXPNAMELEN - 1);
    caps->dwFormats = i.formats;
    caps->wChannels = i.channels;
    return MMSYSERR_NOERROR;
}

const char* ErrorText(MMRESULT r) {
    switch (r) {
    case MMSYSERR_NOERROR:
        return "The command completed successfully.";
    case MMSYSERR_ERROR:
        return "Undefined external error.";
    case MMSYSERR_BADDEVICEID:
        return "A device ID has been used that is out of range for your system.";
    case MMSYSERR_NOTENABLED:
        return "The driver was not enabled.";
    case MMSYSERR_ALLOCATED:
        return "The specified device is already in use. Wait until it is free, and then try again.";
    case MMSYSERR_INVALHANDLE:
        return "The specified device handle is invalid.";
    case MMSYSERR_NODRIVER:
        return "There is no driver installed on your system.";
    case MMSYSERR_NOMEM:
        return "There is not enough memory available for this task.";
    case MMSYSERR_NOTSUPPORTED:
        return "This function is not supported.";
    case MMSYSERR_BADERRNUM:
        return "An error number was specified that is not defined in the system.";
    case MMSYSERR_INVALFLAG:
        return "An invalid flag was passed to a system function.";
    case MMSYSERR_INVALPARAM:
        return "An invalid parameter was passed to a system function.";
    case MMSYSERR_HANDLEBUSY:
        return "The handle is being used simultaneously on another thread.";
    case MMSYSERR_READERROR:
        return "The device could not be read.";
    case MMSYSERR_WRITEERROR:
        return "The device could not be written.";
    case WAVERR_BADFORMAT:
        return "This waveform-audio format is unsupported by your audio driver.";
    case WAVERR_STILLPLAYING:
        return "Cannot perform this operation while media data is still playing.";
    case WAVERR_UNPREPARED:
        return "The wave header was not prepared.";
    case WAVERR_SYNC:
        return "Cannot open the device without using the WAVE_ALLOWSYNC flag.";
    default:
        return nullptr;
    }
}

// A text that is too long is cut to fit with its final zero: n = 5 gives "The " and the zero. An
// unknown code leaves an empty string.
MMRESULT GetErrorText(MMRESULT r, LPSTR p, UINT n) {
    if (!p || n == 0)
        return MMSYSERR_INVALPARAM;
    const char* t = ErrorText(r);
    if (!t) {
        p[0] = 0;
        return MMSYSERR_BADERRNUM;
    }
    std::strncpy(p, t, n - 1);
    p[n - 1] = 0;
    return MMSYSERR_NOERROR;
}
} // namespace

// Gives -1 when the handle is not open in that direction.
UINT WaveDeviceIdOf(void* handle, bool capture) {
    auto d = Find(handle, capture);
    return d ? d->m_id : static_cast<UINT>(-1);
}
} // namespace dict::mm

using namespace dict::mm;

UINT waveInGetNumDevs() {
    return static_cast<UINT>(TheBackend().Devices(true).size());
}
UINT waveOutGetNumDevs() {
    return static_cast<UINT>(TheBackend().Devices(false).size());
}
MMRESULT waveInGetDevCaps(UINT_PTR id, WAVEINCAPS* c, UINT cb) {
    return GetCaps(true, id, c, cb);
}
MMRESULT waveOutGetDevCaps(UINT_PTR id, WAVEOUTCAPS* c, UINT cb) {
    MMRESULT r = GetCaps(false, id, c, cb);
    // Only after success, since a refused c may be null.
    if (r == MMSYSERR_NOERROR)
        c->dwSupport = WAVECAPS_VOLUME | WAVECAPS_SAMPLEACCURATE;
    return r;
}

MMRESULT waveInOpen(LPHWAVEIN phwi, UINT id, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst,
                    DWORD flags) {
    void* h = nullptr;
    MMRESULT r = Open(true, phwi ? reinterpret_cast<void**>(&h) : nullptr, id, f, cb, inst, flags);
    // The client's variable is set after the open message has gone out, so a callback has to take
    // the handle from the message. A failed open stores null; a query leaves the variable alone.
    if (phwi && !(flags & WAVE_FORMAT_QUERY))
        *phwi = static_cast<HWAVEIN>(h);
    return r;
}
MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT id, const WAVEFORMATEX* f, DWORD_PTR cb, DWORD_PTR inst,
                     DWORD flags) {
    void* h = nullptr;
    MMRESULT r = Open(false, phwo ? reinterpret_cast<void**>(&h) : nullptr, id, f, cb, inst, flags);
    if (phwo && !(flags & WAVE_FORMAT_QUERY))
        *phwo = static_cast<HWAVEOUT>(h);
    return r;
}

MMRESULT waveInClose(HWAVEIN h) {
    return Close(true, h);
}
MMRESULT waveOutClose(HWAVEOUT h) {
    return Close(false, h);
}
MMRESULT waveInPrepareHeader(HWAVEIN h, LPWAVEHDR w, UINT cb) {
    return Prepare(true, h, w, cb);
}
MMRESULT waveOutPrepareHeader(HWAVEOUT h, LPWAVEHDR w, UINT cb) {
    return Prepare(false, h, w, cb);
}
MMRESULT waveInUnprepareHeader(HWAVEIN h, LPWAVEHDR w, UINT cb) {
    return Unprepare(true, h, w, cb);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, LPWAVEHDR w, UINT cb) {
    return Unprepare(false, h, w, cb);
}
MMRESULT waveInAddBuffer(HWAVEIN h, LPWAVEHDR w, UINT cb) {
    return Queue(true, h, w, cb);
}
// Returns once the buffer is queued; the sound is written later by the device's thread.
MMRESULT waveOutWrite(HWAVEOUT h, LPWAVEHDR w, UINT cb) {
    return Queue(false, h, w, cb);
}

// Buffers may be added before the start; they wait in the queue until then.
MMRESULT waveInStart(HWAVEIN h) {
    auto d = Find(h, true);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    d->SetRunning(true);
    return MMSYSERR_NOERROR;
}
MMRESULT waveInStop(HWAVEIN h) {
    auto d = Find(h, true);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    d->StopCapture();
    return MMSYSERR_NOERROR;
}
MMRESULT waveInReset(HWAVEIN h) {
    auto d = Find(h, true);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    d->Reset();
    return MMSYSERR_NOERROR;
}
MMRESULT waveOutPause(HWAVEOUT h) {
    auto d = Find(h, false);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    d->SetRunning(false);
    return MMSYSERR_NOERROR;
}
MMRESULT waveOutRestart(HWAVEOUT h) {
    auto d = Find(h, false);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    d->SetRunning(true);
    return MMSYSERR_NOERROR;
}
MMRESULT waveOutReset(HWAVEOUT h) {
    auto d = Find(h, false);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    d->Reset();
    return MMSYSERR_NOERROR;
}
MMRESULT waveInGetPosition(HWAVEIN h, LPMMTIME t, UINT cb) {
    return Position(true, h, t, cb);
}
MMRESULT waveOutGetPosition(HWAVEOUT h, LPMMTIME t, UINT cb) {
    return Position(false, h, t, cb);
}
MMRESULT waveInGetID(HWAVEIN h, UINT* id) {
    auto d = Find(h, true);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    if (!id)
        return MMSYSERR_INVALPARAM;
    *id = d->m_id;
    return MMSYSERR_NOERROR;
}
MMRESULT waveOutGetID(HWAVEOUT h, UINT* id) {
    auto d = Find(h, false);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    if (!id)
        return MMSYSERR_INVALPARAM;
    *id = d->m_id;
    return MMSYSERR_NOERROR;
}
MMRESULT waveInGetErrorText(MMRESULT r, LPSTR p, UINT n) {
    return GetErrorText(r, p, n);
}
MMRESULT waveOutGetErrorText(MMRESULT r, LPSTR p, UINT n) {
    return GetErrorText(r, p, n);
}
