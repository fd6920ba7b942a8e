#pragma once
// Test helper: the view side of playback, with the first virtual playback device ("Speakers", id 0)
// or a second one ("Off"), and the position the sound gives back after playing.

#include "engine/audio/testsupport/TestWaveView.h"

namespace wavtest {
class PlayView : public dict::test::QuietWaveView {
public:
    int GetPlayDevId() const override { return devId; }
    CString GetPlayDevName() const override { return devId ? "Off" : "Speakers"; }
    DWORD GetViewPos() const override { return pos; }
    void SetViewPos(DWORD p, BOOL, BOOL) override {
        pos = p;
        ++sets;
    }
    DWORD pos = 0;
    int sets = 0;
    int devId = 0;
};
} // namespace wavtest
