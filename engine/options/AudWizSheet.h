#pragma once
// The Audio Wizard: tunes a wave scheme (recording device, input line, volume and format) on a
// private copy. A welcome page, the device page (with more than one recording device), the test
// page that listens while the user reads a sentence, lowers a volume that comes too close to full
// scale and can search the line that carries sound, and the finish page. The copy goes back to
// the caller only when the user finishes after a successful test.

#include "DlgHelpers.h"
#include "MapWSchem.h"
#include "Mixer.h"
#include "WaveDevs.h"
#include "WizMeter.h"

#include "CommCtrl.h"
#include "MmSystem.h"
#include "PropSheet.h"

#include <vector>

class CAppOptProf;
class CAudWizSheet;

class CAudWizStartPage : public CPropertyPage {
public:
    CAudWizStartPage();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
};

class CAudWizDevPage : public CPropertyPage {
public:
    CAudWizDevPage();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    LRESULT OnWizardNext() override;
};

class CAudWizRecPage : public CPropertyPage {
public:
    CAudWizRecPage();
    ~CAudWizRecPage() override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnQueryCancel() override;
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void StartRec();
    void StopRec();
    BOOL IsRecording() const { return m_recording; }
    BOOL IsFinding() const { return m_find; }
    int GetCurrentLine() const { return m_line; }
    DWORD GetTestPeak() const { return m_testPeak; }
    // Automatic gain: the volume after a buffer of the peak (unchanged unless the peak is above
    // 0xF000 and the volume above the reduction).
    static int LowerVolume(int volume, DWORD peak);

protected:
    afx_msg void OnStart();
    afx_msg void OnLineChange();
    afx_msg void OnHScroll(UINT code, UINT pos, CWnd* bar);
    DECLARE_MESSAGE_MAP()

private:
    void FillLines();
    BOOL OpenWaveRec();
    void CloseWaveRec();
    void RecedBuf(WAVEHDR* hdr);
    BOOL SetRecNormal();
    void UpdateControls();
    void ShowVolume(int volume);
    // A line of the program's general trace, when it is open (the trace is a text stream).
    static void TraceLine(const CString& text, BOOL withTime = FALSE);
    CWnd* Item(int id) { return GetDlgItem(id); }

    CAudWizSheet* m_sheet = nullptr;
    CCtrlStateMap m_ctrl;
    CWizMeter m_meter;
    CSliderCtrl m_slider;
    BOOL m_recording = FALSE;
    BOOL m_find = FALSE;
    BOOL m_dragged = FALSE;
    HWAVEIN m_waveIn = nullptr;
    WAVEHDR m_hdr[10]{};
    std::vector<BYTE> m_buf[10];
    int m_inUse = 10;
    int m_queued = 0;
    double m_bufDur = 0.05;
    DWORD m_peak = 0;
    // The greatest peak of the running test: a silent test after a loud one is too quiet.
    DWORD m_testPeak = 0;
    int m_line = -1;
    int m_countLine = -1;
    int m_loud = 0;
};

class CAudWizEndPage : public CPropertyPage {
public:
    CAudWizEndPage();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnWizardFinish() override;
};

class CAudWizSheet : public CPropertySheet {
public:
    CAudWizSheet(CWnd* parent, CWSchem& scheme, CAppOptProf& options);
    ~CAudWizSheet() override;

    BOOL CreateWFmt();
    void ApplyResult();
    void SetHeaderBitmap(HWND control);
    // The mixer of the chosen device, opened again for a new device.
    void OpenMixer();

    CWSchem& m_caller;
    CWSchem m_scheme;
    CAppOptProf& m_options;
    CMixer m_mixer;
    CWaveDevs m_devs;
    WFmtPtr m_fmt;
    BOOL m_lineNotFound = FALSE;
    BOOL m_tooQuiet = FALSE;

private:
    CAudWizStartPage m_start;
    CAudWizDevPage m_dev;
    CAudWizRecPage m_rec;
    CAudWizEndPage m_end;
    dict::options::WizardHeader m_header;
};
