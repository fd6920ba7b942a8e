#pragma once
// The Sound Activation Wizard's recording page: it records the user reading the words "one"
// to "ten", searches the recording trigger level (the loudness below which sound activation
// takes sound for background noise), shows it, and plays the test recording and the edited
// result (the recording with its silences shortened at the level).

#include "File64.h"
#include "foundation/GradCaption.h"
#include "IntermReusFile.h"
#include "MapWDevSet.h"
#include "MapWSchem.h"
#include "Mixer.h"
#include "WizMeter.h"

#include "CommCtrl.h"
#include "MmSystem.h"
#include "PropSheet.h"

#include <memory>
#include <vector>

class CStandWizSheet;
class CExecDlg;
class CDebugProt;

// The analysis parameters, in the order the callers pass them.
struct StandParams {
    double sizeWnd = 1.0;    // seconds of one analysis window
    double sizeAtom = 0.1;   // seconds of one atom
    double noisePeak = 90.0; // percent of quiet atoms from which a window is silence
    double level = 0.0;      // percent: the trigger level of the current pass
    double sizePause = 1.0;  // seconds of silence kept between two sounds
    DWORD threshold = 0;     // the level on the 0..65535 scale
};

// One atom of the test recording: its audio in a block store and its measures.
struct StandAtom {
    ULONGLONG handle = 0;
    DWORD length = 0; // 0: removed from the edited result
    DWORD peak = 0;
    DWORD level = 0;
    LONGLONG tracePos = -1; // where its trace line takes the "#" of a written atom
};
using StandWindow = std::vector<StandAtom>;

// One step of a sweep.
struct StandSweepEntry {
    double level;
    int count;
};

class CStandWizRecPage : public CPropertyPage {
public:
    CStandWizRecPage();
    ~CStandWizRecPage() override;

    // --- the trigger-level search ---
    BOOL PrepareData();
    int StandAlg(double level, BOOL write, BOOL manual);
    void StandFind();
    void GetLevelRange(double& min, double& max) const;
    void FreeData();
    // The coarse sweep's thinning: entries of another count than best are dropped where the
    // neighbours show they lie outside the range of interest.
    static void ThinCoarse(std::vector<StandSweepEntry>& entries, int best);
    // The result's rounding: two decimals, +0.49 and truncation.
    static double RoundLevel(double x);

    // --- set-up by the sheet ---
    void SetPlayDevices(const CWDevSet& set);
    void SetRecDevices(const CWSchem& scheme, const CWDevSet& set);
    void SetSheet(CStandWizSheet* sheet) { m_sheet = sheet; }
    // The capture format and the test recording, for the search alone (tests, and the page
    // itself after a recording).
    void SetCaptureFormat(const WAVEFORMATEX* format);
    const WAVEFORMATEX* GetCaptureFormat() const { return m_fmt.get(); }
    CFile64& TestRecording() { return m_fileRec; }
    CFile64& EditedResult() { return m_fileEdit; }
    // Creates the test recording's temporary file when it is not open; 0 or a Win32 code.
    DWORD OpenTestRecording();
    StandParams& Params() { return m_params; }
    double GetResultLevel() const { return m_resultLevel; }
    int GetWindowCount() const { return static_cast<int>(m_windows.size()); }
    const std::vector<StandWindow>& Windows() const { return m_windows; }
    BOOL IsRecording() const { return m_recording; }
    BOOL IsPlaying() const { return m_playEdit || m_playRec; }
    const CGradCaption& WordsCaption() const { return m_words; }

    // --- the page ---
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnQueryCancel() override;
    LRESULT OnWizardNext() override;
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void StartRec();
    void StopRec(BOOL analyse);
    void PlayEdited();
    void PlayOriginal();
    void StopPlay();
    void UpdateControls();

protected:
    afx_msg void OnStart();
    afx_msg void OnPlayEdited();
    afx_msg void OnPlayOriginal();
    afx_msg void OnLevelChange();
    afx_msg void OnHScroll(UINT code, UINT pos, CWnd* bar);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    CString TempFolder() const;
    // The result level, the caller's level and the last search's range and success become 0.
    void ResetResult();
    DWORD CreateTemp(CFile64& file) const;
    BOOL CreateWFmt();
    BOOL OpenWaveRec();
    void CloseWaveRec();
    void RecedBuf(WAVEHDR* hdr);
    BOOL OpenWavePlay();
    void CloseWavePlay();
    int PlayBuf(WAVEHDR* hdr);
    void PlayedBuf(WAVEHDR* hdr);
    void StartPlay();
    void AllocBuffers();
    void FreeBuffers();
    void ShowVolume(CSliderCtrl& slider, int percentId, int volume);
    void AddDeviceDetails(const CWDevSet& set);
    void TraceSearchHeader(CDebugProt* trace, BOOL withLevel, BOOL manual);
    CWnd* Item(int id) { return GetDlgItem(id); }

    CStandWizSheet* m_sheet = nullptr;
    CCtrlStateMap m_ctrl;
    CWizMeter m_meter;
    CFile64 m_fileRec;
    CFile64 m_fileEdit;
    int m_volRec = 0;
    CSliderCtrl m_sliderPlay;
    CSliderCtrl m_sliderRec;
    BOOL m_recording = FALSE;
    BOOL m_playEdit = FALSE;
    BOOL m_playRec = FALSE;
    DWORD m_peak = 0;
    HWAVEOUT m_waveOut = nullptr;
    HWAVEIN m_waveIn = nullptr;
    WAVEHDR m_hdr[10]{};
    std::vector<BYTE> m_buf[10];
    int m_queued = 0;
    int m_returning = 0;
    DWORD m_bufSize = 0;
    double m_bufDur = 0.1;
    BOOL m_timer = FALSE;
    int m_ticks = 0;
    int m_lastPercent = -1;
    int m_lastSecTenths = -1;
    CWSchem m_recSchem;
    CMixer m_recMixer;
    CWDevSet m_recSet;
    CMixer m_playMixer;
    CWDevSet m_playSet;
    HBITMAP m_bmpRec = nullptr;
    HBITMAP m_bmpPlay = nullptr;
    CGradCaption m_words; // the words to read, and the played part as its marker
    HBRUSH m_hintBrush = nullptr;

    // the search
    WFmtPtr m_fmt;
    std::unique_ptr<CIntermReusFile> m_atoms;
    std::vector<StandWindow> m_windows;
    int m_algorithm = 0; // 0 RMS, 1 squared mean of square roots, else mean absolute level
    double m_resultLevel = 0.0;
    CExecDlg* m_exec = nullptr;
    StandParams m_params;
};
