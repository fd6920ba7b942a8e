#pragma once
// The alert pop-up: tells the operator of a new or updated recording. Its one button closes it
// and, when a looping alert sound is attached, takes that sound off the alert player. Modeless;
// the object frees itself when its window is gone (one pop-up per alert, several at once).

#include "CString.h"
#include "Dialog.h"

class CListPlayFile;

class CAlertDlg : public CDialog {
public:
    CAlertDlg();
    // Button kinds: 1 "OK", 2 "Cancel", any other value no caption.
    void SetText(const char* text, int buttonKind);
    void SetSound(CListPlayFile* player, const char* file);
    // Creates the window (without a parent: the main window may be hidden in the tray).
    BOOL CreateAlert();

    BOOL OnInitDialog() override;
    void OnOK() override;
    // Esc and the window manager's close do what the button does.
    void OnCancel() override;
    void PostNcDestroy() override;

    const CString& GetText() const { return m_text; }
    BOOL HasSound() const { return m_player != nullptr; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    CString m_text;
    int m_button = 0;
    CListPlayFile* m_player = nullptr;
    CString m_file;
};

// What a pop-up's button does with the sound attached to it (the alert player's side).
void AlertRemoveSound(CListPlayFile* player, const char* file);
