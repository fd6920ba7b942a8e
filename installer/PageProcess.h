#pragma once
// The install page: it removes what the installed version left, copies the files, registers the
// engine, makes the menu entries and writes the registry values, ticking off each step.

#include "StepPage.h"

class CInPackApp;

class CPageProcess : public CStepPage {
public:
    CPageProcess();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;

    BOOL DoSteps() override;
    BOOL StepCopyFiles();
    BOOL StepCreateMenu();
    BOOL StepUpdateReg();
    void RemoveOldFiles();
    void RemoveOldMenu();
    void RemoveOldReg();
    BOOL CreateShortcut(const CString& target, const CString& link);
    // Runs the file with "/RegServer" (or "/UnregServer") and waits for its end; FALSE when it
    // cannot be started, cannot be waited for, does not end in time or ends with an error code.
    BOOL RegServer(const CString& file, BOOL registerIt);
    BOOL SetRights();

    // The folder that received the menu entries (empty until the menu step succeeded).
    const CString& GetMenuFolder() const { return m_strMenuFolder; }
    // How long a registration may take before it counts as failed.
    static DWORD s_regServerTimeout;

private:
    void StepDone(int markId, int labelId);

    CString m_strMenuFolder;
};
