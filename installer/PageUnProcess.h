#pragma once
// The uninstall wizard's page: it deletes the files, the menu entries and the registry keys of
// the product, ticking off each step, and leaves the delete script for what remains.

#include "MyRegKey.h"
#include "StepPage.h"

#include <vector>

class CPageUnProcess : public CStepPage {
public:
    CPageUnProcess();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    BOOL DoSteps() override;
    BOOL StepDeleteFiles();
    BOOL StepDeleteMenu();
    BOOL StepUpdateReg();
    void Unregister(const CString& path);

    // What could not be removed, one line each (empty when everything went).
    const std::vector<CString>& GetLeftOver() const { return m_leftOver; }
    // The pause between the steps, in milliseconds (the steps are seen one after the other).
    static DWORD s_stepPause;

protected:
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void Pause();

    std::vector<CString> m_leftOver;
};

// Deletes root\subKey when it has neither subkeys nor values; a missing key is success.
RegResult RegDeleteKeyIfEmpty(HKEY root, const char* subKey);
