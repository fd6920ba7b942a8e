#pragma once
// The base of the configuration and user dialogs: Ctrl+A selects the whole text of the edit field
// that has the focus. Dialogs that override PreTranslateMessage end in this one.

#include "Dialog.h"

class CBaseDlg : public CDialog {
public:
    explicit CBaseDlg(UINT templateId, CWnd* parent = nullptr);
    ~CBaseDlg() override;

    BOOL PreTranslateMessage(MSG* msg) override;
};
