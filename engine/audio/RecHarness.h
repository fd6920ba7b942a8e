#pragma once
// Test support for the recording pipeline: a stand-in for the main view that answers the
// pipeline's messages as the view does, an option store, and audio patterns of sound and silence.

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "MmTestSupport.h"
#include "RecFmt.h"
#include "RecView.h"
#include "Time.h"
#include "WaveFile.h"
#include "WaveFileRec.h"
#include "WaveView.h"
#include "WavFixture.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rectest {
using wavtest::Bytes;

struct Msg {
    UINT msg;
    WPARAM w;
    LPARAM l;
};

class Harness : public CWaveView, public CRecView {
public:
    explicit Harness(const std::string& folder) : m_folder(folder) {
        m_fmt = dict::mm::test::Pcm(8000, 16, 1);
        opts.SetProduct("EDITION_DOMSE", "mur");
        opts.SetStr("FoldTemp", folder.c_str(), FALSE);
        opts.SetBool("RecModeApp", TRUE, FALSE);
        dict::audio::SetOptions(&opts);
        dict::audio::SetFilePrefix("mur");
    }
    ~Harness() override { dict::audio::SetOptions(nullptr); }

    // --- CWaveView ---
    BOOL IsExclusiveOpen() const override { return FALSE; }
    void GetSelection(DWORD& a, DWORD& b) const override { a = b = 0xFFFFFFFFu; }
    BOOL IsRecording() const override { return TRUE; }
    CString GetAutoSaveFile() override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_autoName;
    }
    void ProgressAddSteps(int) override {}
    void ProgressNextStep() override {}
    void ProgressSet(int) override {}
    void PostWaitThreadEnd(BOOL) override {}
    CRecView* GetRecView() override { return this; }

    // --- CRecView ---
    RecViewShared& RecShared() override { return shared; }
    void PostToView(UINT m, WPARAM w, LPARAM l) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_view.push_back({m, w, l});
        if (m == WM_RECTHREADEND)
            failed = true;
    }
    void SendToView(UINT m, WPARAM w, LPARAM l) override { PostToView(m, w, l); }
    void PostToFrame(UINT m, WPARAM w, LPARAM l) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_frame.push_back({m, w, l});
    }
    int GetRecDevice() override { return device; }
    CString GetRecDeviceName() override { return "Mic"; }
    const WAVEFORMATEX* GetRecFormat() override { return &m_fmt; }
    CMapRecFmts* GetRecFmtMap() override { return &m_map; }
    BOOL GetAutoSaveName() override {
        std::lock_guard<std::mutex> g(m_lock);
        if (noMoreNames)
            return FALSE;
        ++m_counter;
        const bool bad = badFolderFrom && m_counter >= badFolderFrom;
        m_autoName = FormatStr("%s%s/part%06d.wav", m_folder.c_str(), bad ? "/missing" : "", m_counter);
        return TRUE;
    }
    void SaveNameCounter() override { m_saved = m_counter; }
    void RestoreNameCounter() override { m_counter = m_saved; }
    void ClearAutoSaveName() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_autoName = "";
    }
    void AddRecentFile(const char*) override {}
    void RemoveRecentFile(const char*) override {}
    void SetTitleText(const char*, int) override {}
    void RefreshBookList() override {}
    void BeginProgress(BOOL on, UINT) override { progressShown += on ? 1 : 0; }
    void SetProgress(int percent) override { lastPercent = percent; }
    void PushUndo(std::unique_ptr<UndoRec> r) override { undo.push_back(std::move(r)); }
    void SetPos(DWORD p, BOOL, BOOL) override { pos = p; }

    std::vector<Msg> ViewMessages() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_view;
    }
    std::vector<Msg> FrameMessages() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_frame;
    }
    // The automation events posted, in order.
    std::vector<int> Events() {
        std::vector<int> out;
        for (const Msg& m : ViewMessages())
            if (m.msg == WM_RECOLEEVENT)
                out.push_back(static_cast<int>(m.w));
        return out;
    }
    int Count(UINT msg, WPARAM w) {
        int n = 0;
        for (const Msg& m : ViewMessages())
            if (m.msg == msg && m.w == w)
                ++n;
        return n;
    }
    void SetFormat(const WAVEFORMATEX& f) { m_fmt = f; }

    CAppOptProf opts;
    RecViewShared shared;
    std::atomic<bool> failed{false};
    std::atomic<bool> noMoreNames{false};
    // From this part number on the names lie in a folder that does not exist (0: never).
    std::atomic<int> badFolderFrom{0};
    int device = 0;
    int progressShown = 0;
    int lastPercent = -1;
    DWORD pos = 0;
    std::vector<std::unique_ptr<UndoRec>> undo;

private:
    std::string m_folder;
    WAVEFORMATEX m_fmt;
    CMapRecFmts m_map;
    mutable std::mutex m_lock;
    std::vector<Msg> m_view, m_frame;
    CString m_autoName;
    int m_counter = 0, m_saved = 0;
};

// 16-bit mono audio made of pieces of sound (loud noise), silence (faint noise) and tone.
struct Piece {
    char kind; // 's' sound, '-' silence, 't' tone
    double seconds;
    double freq = 0;
};
inline Bytes Pattern(const std::vector<Piece>& pieces, DWORD rate = 8000) {
    Bytes out;
    unsigned seed = 1;
    size_t n = 0;
    for (const Piece& p : pieces) {
        size_t count = static_cast<size_t>(p.seconds * rate + 0.5);
        for (size_t i = 0; i < count; ++i, ++n) {
            seed = seed * 1103515245u + 12345u;
            int noise = static_cast<int>((seed >> 16) & 0x7FFF) - 16384;
            int v;
            if (p.kind == 's')
                v = noise + static_cast<int>(6000 * std::sin(2 * M_PI * 1000.0 * n / rate));
            else if (p.kind == 't')
                v = static_cast<int>(12000 * std::sin(2 * M_PI * p.freq * n / rate)) + noise / 200;
            else
                v = noise / 400;
            v = std::max(-32768, std::min(32767, v));
            out.push_back(static_cast<BYTE>(v & 0xFF));
            out.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
        }
    }
    return out;
}

// Plays the view's part of a recording without a device: the capture buffers are handed to the
// pipeline in order, the first with the start event; a stage failure ends it as the view does.
inline void FeedDirect(CWaveFile& wf, Harness& h, const Bytes& audio, DWORD chunk = 0) {
    if (!chunk)
        chunk = wf.GetRecBufSize();
    const bool stand = wf.GetRecPipe() && wf.GetRecPipe()->runStand;
    for (size_t at = 0; at < audio.size() && !h.failed; at += chunk) {
        DWORD n = static_cast<DWORD>(std::min<size_t>(chunk, audio.size() - at));
        FILETIME now{}, times[8] = {};
        GetSystemTimeAsFileTime(&now);
        DWORD ev = at == 0 ? RECEV_START : 0;
        if (ev)
            times[0] = now;
        if (stand)
            wf.QueueStandBuf(audio.data() + at, n, ev, &now, times);
        else
            wf.QueueRecBuf(audio.data() + at, n, ev, &now, times);
    }
}

// Reads the sound through its edit list.
inline Bytes SoundBytes(CWaveFile& wf) {
    return wavtest::ReadAll(wf);
}

// The recordings' coded format: 8-bit mu-law at 8000 Hz, mono.
inline WFmtPtr MuLaw8k() {
    WFmtPtr f = AllocWFmt(18);
    f->wFormatTag = WAVE_FORMAT_MULAW;
    f->nChannels = 1;
    f->nSamplesPerSec = 8000;
    f->nAvgBytesPerSec = 8000;
    f->nBlockAlign = 1;
    f->wBitsPerSample = 8;
    return f;
}

// The audio of a WAV file on disk (empty when it has no data chunk).
inline Bytes WavData(const std::string& path) {
    Bytes f = wavtest::ReadFile(path);
    size_t d = wavtest::FindChunk(f, "data");
    if (d == std::string::npos)
        return {};
    DWORD size = GetLE32(&f[d + 4]);
    size = static_cast<DWORD>(std::min<size_t>(size, f.size() - d - 8));
    return Bytes(f.begin() + static_cast<long>(d) + 8, f.begin() + static_cast<long>(d) + 8 + size);
}
} // namespace rectest
