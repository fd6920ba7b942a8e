#pragma once
// The File Notes dialog: a multi-line editor for the note text a sound file carries, with a
// Word Wrap switch remembered as an option. OK gives the edited text back to the caller's string.

#include "Dialog.h"

class CNotesDlg : public CDialog {
public:
    explicit CNotesDlg(CString* text, CWnd* parent = nullptr);

    BOOL GetWordWrap() const { return m_wrap; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    afx_msg void OnWordWrap();
    DECLARE_MESSAGE_MAP()

private:
    // An edit cannot switch its wrapping: it is made again with the other style.
    void ApplyWrap();

    CString* m_text;
    BOOL m_wrap;
};
