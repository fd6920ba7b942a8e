/*
 * Shows a recording peak as picture and percent text, and takes a wizard's recording from format
 * to started device. Create decides through m_made whether Show has a picture to set; the text is
 * set either way. Tick sums the seconds its caller reports until a refresh is due. The capture
 * helpers leave their errors in theLastError.
 */
#include "WizMeter.h"

#include "DlgHelpers.h"

#include "engine/audio/AudioEnv.h"
#include "engine/audio/ChainCache.h"
#include "engine/audio/RecFmt.h"

#include "foundation/ErrorRecord.h"
#include "foundation/TextHelpers.h"

BOOL CWizMeter::Create(HWND control, const LevelRange* ranges, const char* point) {
    RECT r{};
    ::GetClientRect(control, &r);
    m_made = m_bmp.Create(r.left, r.top, r.right, r.bottom, FALSE, ranges, 3);
    if (!m_made) {
        theLastError.Set(point, 6, GetWinErrText(6).GetString(), "", 0);
        dict::audio::ReportError();
    }
    return m_made;
}

void CWizMeter::Show(CCtrlStateMap& ctrl, CWnd* meter, CWnd* percent, DWORD peak) {
    ctrl.SetText(percent, dict::options::LevelPercentText(peak));
    if (m_made)
        ctrl.SetImage(meter, m_bmp.GetBitmap(peak));
}

BOOL CWizMeter::Tick(double seconds) {
    m_clock += seconds;
    if (m_clock < 0.09)
        return FALSE;
    // The surplus is dropped, not carried over: buffers of 0.05 s reach 0.10 at the second one, so
    // the refresh comes every 0.10 s.
    m_clock = 0.0;
    return TRUE;
}

namespace dict::options {
CString LevelPercentText(double value) {
    CString s;
    // The added 0.49 makes nearly any fraction round up: 700 is 1.07 %, becomes 1.56 and shows 2,
    // while 65535 gives 100.49 and still shows 100.
    s.Format("%.0f %%", value <= 0 ? 0.0 : value * 100.0 / 65535.0 + 0.49);
    return s;
}

WFmtPtr MakeWizardRecFmt(int waveId, const char* deviceName, const WAVEFORMATEX& want, const char* point) {
    CRecFmt* chain = dict::audio::GetChainCache().GetRecFmt(waveId, 1, 0, &want);
    if (chain && chain->GetDevFmt())
        return CopyWFmt(chain->GetDevFmt());
    const DWORD code = theLastError.GetCode();
    if (code == 3 || code == 0)
        theLastError.SetText(StrArg(58755, deviceName));
    theLastError.AddPoint(point);
    return WFmtPtr();
}

BOOL StartWizardCapture(HWAVEIN in, WAVEHDR* headers, int count, int& queued, const char* queuePoint,
                        const char* startPoint, BOOL dumpHandle) {
    for (int i = 0; i < count; ++i) {
        const MMRESULT r = ::waveInAddBuffer(in, &headers[i], sizeof headers[i]);
        if (r != MMSYSERR_NOERROR) {
            CString details = dumpHandle ? HexDumpText(&in, sizeof in) : CString();
            details += HexDumpText(&i, sizeof i);
            details += HexDumpText(&headers[i], sizeof headers[i]);
            theLastError.Set(queuePoint, r, GetMMErrText(r).GetString(), details.GetString(), 0x10);
            return FALSE;
        }
        // Raised per accepted buffer and not reset here: if the third is refused, queued has grown
        // by 2.
        ++queued;
    }
    const MMRESULT r = ::waveInStart(in);
    if (r != MMSYSERR_NOERROR) {
        theLastError.Set(startPoint, r, GetMMErrText(r).GetString(), "", 0x10);
        return FALSE;
    }
    return TRUE;
}
} // namespace dict::options
