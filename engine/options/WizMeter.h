#pragma once
// What the recording pages of the Audio and Sound Activation wizards share: the peak meter with
// its percent text, refreshed every 0.09 s of sound, the recording format they ask of the
// device's format chain, and the start of the capture.

#include "engine/ctrls/CtrlStateMap.h"
#include "engine/ctrls/LevelBmp.h"
#include "engine/audio/WaveFmtUtil.h"

#include "platform/base/CString.h"
#include "platform/mm/MmSystem.h"
#include "platform/ui/Wnd.h"

class CWizMeter {
public:
    // Makes the meter (three ranges) over the control's client rectangle. A meter that cannot be
    // made is recorded at `point` and reported; the page goes on without it.
    BOOL Create(HWND control, const LevelRange* ranges, const char* point);
    // The meter's picture and percent text of a peak, through the page's control cache.
    void Show(CCtrlStateMap& ctrl, CWnd* meter, CWnd* percent, DWORD peak);
    // A buffer of that many seconds went by: TRUE (and the clock starts again) once 0.09 s of
    // them have passed since the last refresh.
    BOOL Tick(double seconds);
    void ResetClock() { m_clock = 0.0; }

private:
    CLevelBmp m_bmp;
    BOOL m_made = FALSE;
    double m_clock = 0.0;
};

namespace dict::options {
// "%.0f %" of a 0..65535 value (a peak or a mixer volume) as a percentage, 0 for 0 and below.
CString LevelPercentText(double value);
// The device format of the recording chain of a wave-in device for the PCM format wanted. Without
// a chain the error is recorded ("The '%s' wave device is not enabled." when the cache gives no
// reason of its own) at `point`, and the result is empty.
WFmtPtr MakeWizardRecFmt(int waveId, const char* deviceName, const WAVEFORMATEX& want, const char* point);
// Queues the first count headers at the open device and starts it; queued counts the headers the
// device holds. A failure is recorded at queuePoint (with the dumps of the device handle when
// asked, the buffer's number and its header) or at startPoint, and gives FALSE.
BOOL StartWizardCapture(HWAVEIN in, WAVEHDR* headers, int count, int& queued, const char* queuePoint,
                        const char* startPoint, BOOL dumpHandle);
} // namespace dict::options
