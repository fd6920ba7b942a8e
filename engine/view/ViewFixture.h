#pragma once
// Test support for the main view: the view made in a plain frame on the offscreen platform, the
// virtual sound devices, an option store, WAV files of known samples, and a pump that waits for
// the view's events.

#include "MainView.h"
#include "CString.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FrameWnd.h"
#include "MmTestSupport.h"
#include "OleMessages.h"
#include "Thread.h"
#include "UiTest.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace viewtest {
using wavtest::Bytes;

// 16-bit mono samples that differ from each other (a slow sawtooth with a step).
inline Bytes Samples(size_t count, int seed = 1) {
    Bytes out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const int v = static_cast<int>(((i * 37 + static_cast<size_t>(seed) * 1013) % 50000)) - 25000;
        out.push_back(static_cast<BYTE>(v & 0xFF));
        out.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    }
    return out;
}

inline Bytes Wav(const Bytes& data, DWORD rate = 8000) {
    Bytes chunks;
    wavtest::AddChunk(chunks, "fmt ", wavtest::PcmFmt(1, rate, 16, 16));
    wavtest::AddChunk(chunks, "data", data);
    return wavtest::Riff(chunks);
}

// The audio bytes of a WAV file on disk (empty without a data chunk).
inline Bytes WavData(const std::string& path) {
    Bytes f = wavtest::ReadFile(path);
    size_t d = wavtest::FindChunk(f, "data");
    if (d == std::string::npos || d + 8 > f.size())
        return {};
    DWORD size = GetLE32(&f[d + 4]);
    size = static_cast<DWORD>(std::min<size_t>(size, f.size() - d - 8));
    return Bytes(f.begin() + static_cast<long>(d) + 8, f.begin() + static_cast<long>(d) + 8 + size);
}

// The whole open sound's audio bytes, as the engine reads them.
inline Bytes SoundOf(CMainView* v) {
    CWaveFile* w = v->GetSound();
    Bytes out(w ? w->GetLength() : 0);
    if (out.empty())
        return out;
    w->SeekWave(0, 0);
    out.resize(w->ReadWave(out.data(), static_cast<DWORD>(out.size())));
    return out;
}

// A virtual configuration: a capture device "Mic" reading source.wav (then silence) and a
// playback device "Speakers" writing played.wav, both at 8000 Hz 16-bit mono, run `speed`
// times faster than real time.
inline std::string Conf(double speed, const std::string& extra = "") {
    return "backend = virtual\nspeed = " + FormatStr("%g", speed).str() +
           "\n[wavein \"Mic\"]\nsource = file source.wav\nrates = 8000\nbits = 16\nchannels = 1\n"
           "[waveout \"Speakers\"]\nfile = played.wav\nrates = 8000\nbits = 16\nchannels = 1\n" +
           extra;
}

class Fixture {
public:
    explicit Fixture(const Bytes& source, double speed = 20, const char* edition = "EDITION_LUNT",
                     const std::string& extra = "")
        : m_sound(Conf(speed, extra)) {
        wavtest::WriteFile(m_sound.File("source.wav"), Wav(source));
        opts.SetProduct(edition, "mur");
        opts.SetStr("FoldTemp", Folder().c_str(), FALSE);
        opts.SetStr("ASWhereFold", Folder().c_str(), FALSE);
        opts.SetDouble("ViewStepValue", 1.0, FALSE);
        dict::audio::SetOptions(&opts);
        dict::audio::SetFilePrefix("mur");
        theLastError.Clear();
    }
    ~Fixture() {
        if (frame && ::IsWindow(frame->m_hWnd))
            frame->DestroyWindow();
        dict::ui::test::Pump(10);
        dict::audio::SetOptions(nullptr);
    }

    std::string Folder() const {
        std::string f = m_sound.File("x");
        return f.substr(0, f.size() - 2);
    }
    std::string File(const std::string& name) const { return m_sound.File(name); }

    // The view in a plain frame, after its initial update.
    CMainView* Make(const CRuntimeClass* viewClass = RUNTIME_CLASS(CMainView)) {
        frame = new CFrameWnd;
        CCreateContext ctx;
        ctx.m_pNewViewClass = viewClass;
        if (!frame->Create(nullptr, "view test", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr,
                           nullptr, 0, &ctx))
            return nullptr;
        frame->InitialUpdateFrame(nullptr, FALSE);
        view = dynamic_cast<CMainView*>(
            CWnd::FromHandlePermanent(::GetDlgItem(frame->m_hWnd, AFX_IDW_PANE_FIRST)));
        dict::ui::test::Pump(10);
        return view;
    }

    // Opens a WAV file of the samples in the view.
    bool Open(const Bytes& samples, const std::string& name = "open.wav") {
        wavtest::WriteFile(File(name), Wav(samples));
        return view->OpenFile(1, File(name).c_str()) != FALSE;
    }

    // Makes the recording device set and scheme point at "Mic" with 8000 Hz 16-bit mono.
    void RecordFromMic() {
        WAVEFORMATEX f = dict::mm::test::Pcm(8000, 16, 1);
        CWSchem& s = view->GetScheme();
        s.DeviceName = "Mic";
        s.m_waveId = 0;
        s.LineID = -1;
        s.SetWFmt(&f);
        CWDevSet& d = view->GetRecDevSet();
        d.Clear();
        d.WDevName = "Mic";
        d.m_waveId = 0;
    }

    // Pumps until done() or ms have passed; false on the time-out.
    bool Until(const std::function<bool()>& done, int ms = 10000) {
        const DWORD start = ::GetTickCount();
        while (!done()) {
            if (::GetTickCount() - start > static_cast<DWORD>(ms))
                return false;
            dict::ui::test::Pump(5);
        }
        return true;
    }
    // Pumps until the view fired that event.
    bool UntilEvent(int dispid, int ms = 10000) {
        return Until(
            [&] {
                const auto& log = view->GetEventLog();
                return std::find(log.begin(), log.end(), dispid) != log.end();
            },
            ms);
    }
    // Pumps for a while and gives the events fired.
    std::vector<int> Events(int settleMs = 50) {
        dict::ui::test::Pump(settleMs);
        return view->GetEventLog();
    }

    CAppOptProf opts;
    CFrameWnd* frame = nullptr;
    CMainView* view = nullptr;

private:
    dict::mm::test::SoundRoot m_sound;
};
// A host of the view whose open dialog answers with one file (the file to insert).
struct InsertFileHost : IMainViewHost {
    std::string insert;
    BOOL IsPlayerOnly() override { return FALSE; }
    BOOL DoOpenFileDlg(CString& path, UINT) override {
        path = insert.c_str();
        return TRUE;
    }
};

// Records until at least `bytes` reached the sound's writer, then stops.
inline void RecordFor(Fixture& f, DWORD bytes) {
    CMainView* v = f.view;
    ASSERT_TRUE(v->StartRecView(FALSE)) << theLastError.GetPoint() << " " << theLastError.GetText();
    ASSERT_TRUE(f.Until([&] { return static_cast<DWORD>(v->RecShared().recBytes.load()) >= bytes; }))
        << "no sound arrived";
    v->StopRecView();
}

// The source as the device delivers it: its samples, then silence.
inline Bytes Captured(const Bytes& source, size_t n) {
    Bytes out(source.begin(), source.begin() + static_cast<long>(std::min(n, source.size())));
    out.resize(n, 0);
    return out;
}
} // namespace viewtest
