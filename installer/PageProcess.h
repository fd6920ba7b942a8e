#pragma once
// The install page: it removes what the installed version left, copies the files, registers the
// engine, makes the menu entries and writes the registry values, ticking off each step.

#include "StepPage.h"

#include <utility>
#include <vector>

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

    // The registry value of the product key that tells the uninstaller how many levels of the
    // install folder setup made (the folder itself and the missing folders above it).
    static constexpr const char* kFoldersMadeValue = "FoldersMade";

private:
    void StepDone(int markId, int labelId);
    // After a failed fresh install: takes away what this install made (registration, files,
    // folders, menu entries, the pedals' rule, registry keys), so nothing is left without an
    // uninstaller's record.
    void RollBack();

    CString m_strMenuFolder;
    int m_nFoldersMade = 0;                             // levels of the install folder made
    std::vector<std::pair<CString, int>> m_madeFolders; // folders inside it, with their levels made
    std::vector<CString> m_copied;                      // files this install put there
    std::vector<CString> m_registered;                  // engines it registered
    std::vector<CString> m_links;                       // menu entries it wrote
    BOOL m_bPedalRuleMade = FALSE;
};
