#pragma once
// The "Logging" page: the event log and the SMTP log, their files, the event log's information
// type and when both are cleared. Its apply step also closes, reopens and annotates the running
// logs.

#include "OptionPage.h"

class CFileProt;

class COptLog : public OptionPage {
public:
    explicit COptLog(COpt* sheet);

    void RestoreDefault() override;
    void SetStates() override;
    void FillControls() override;
    void ReadParam() override;
    BOOL IsModified() override;
    BOOL OnKillActive() override;
    BOOL OnOKExt() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnUse(UINT id);
    afx_msg void OnClearRule(UINT id);
    afx_msg void OnType(UINT id);
    afx_msg void OnEditChange(UINT id);
    afx_msg void OnBrowse(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    void EventStates();
    void SmtpStates();
    void SizeState();
    BOOL CheckLogFile(CString& file, const char* option, int editId);
    // Opens a log again; FALSE (with its record posted under the point) when it cannot be opened.
    BOOL Reopen(CFileProt& log, const CString& file, const char* point, BOOL announce, BOOL event);
    void CloseShowingErrors(CFileProt& log);

    CString m_eventFile, m_eventFileRead;
    int m_eventUse = 0;
    int m_eventType = 1;
    CString m_smtpFile, m_smtpFileRead;
    int m_smtpUse = 0;
    int m_typeClear = 0;
    double m_fileSize = 1;
};
