#pragma once
// The window that shows the progress of start-up: a text line over a progress bar (0..100). It
// lives from the start-up step that creates it until start-up is done.

#include "CommCtrl.h"
#include "Dialog.h"

class CLoadingDlg : public CDialog {
public:
    CLoadingDlg();
    // Creates the modeless window without a parent.
    BOOL CreateLoading();
    void SetText(const char* text);
    void SetPos(int pos);

    BOOL OnInitDialog() override;
    // The Enter key does nothing here.
    void OnOK() override {}
    void OnCancel() override {}

protected:
    DECLARE_MESSAGE_MAP()
};
