#pragma once
// "Properties" of the open sound: where its file lies, its sizes, length, times and formats,
// the format the recording device really records it in, and the first line of its notes;
// "Using MP3..." and "File Notes..." edit copies, which go into the sound only on OK.

#include "Dialog.h"
#include "WaveFile.h"

#include <functional>

class CMapRecFmts;

// What the dialog needs of the main view.
struct PropContext {
    BOOL playerOnly = FALSE;
    // recording now with auto-save at pauses and sound activation or tone detection
    BOOL busy = FALSE;
    int recDevice = -1;
    CMapRecFmts* recFmts = nullptr;
    // the notes editor: TRUE when the user changed the text (OK)
    std::function<BOOL(CWnd* parent, CString& notes)> editNotes;
    // after the type of the sound changed: the bookmark list shows the sound again
    std::function<void()> refreshBookList;
};

class CPropDlg : public CDialog {
public:
    CPropDlg(CWnd* parent, CWaveFile& wave, const PropContext& context);

    BOOL OnInitDialog() override;
    void OnOK() override;

    // The "Hardware recording format:" text of a format on a recording device.
    static CString HardwareFormatText(CMapRecFmts* recFmts, int device, const WAVEFORMATEX* format);

protected:
    afx_msg void OnMP3();
    afx_msg void OnNotes();
    DECLARE_MESSAGE_MAP()

private:
    void Enable();
    void ShowNoteLine();

    CWaveFile& m_wave;
    PropContext m_ctx;
    MP3SaveOpt m_mp3;
    CString m_notes;
    HICON m_icon = nullptr;
};
