#pragma once
// "Debug": switches the general trace and the sound-activation trace on and off and names
// their files. On OK the traces switched off or renamed are ended, those switched on are
// started, and the four options go into the general profile, which is written to the registry.

#include "CString.h"
#include "Dialog.h"

#include <functional>
#include <memory>

class CDebugProt;

// The program's two trace files and the header a trace started by hand begins with.
struct DebugTraces {
    std::unique_ptr<CDebugProt>* general = nullptr;
    std::unique_ptr<CDebugProt>* sound = nullptr;
    std::function<void(CDebugProt*)> writeHeader;
};

class CDebugDlg : public CDialog {
public:
    CDebugDlg(CWnd* parent, const DebugTraces& traces);
    ~CDebugDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

protected:
    afx_msg void OnUse1();
    afx_msg void OnUse2();
    afx_msg void OnBrowse1();
    afx_msg void OnBrowse2();
    DECLARE_MESSAGE_MAP()

private:
    void Enable();
    void Browse(int edit, CString& name);

    DebugTraces m_traces;
    int m_use[2] = {0, 0};
    CString m_file[2];
    CString m_open[2];
    HBITMAP m_on = nullptr;
    HBITMAP m_off = nullptr;
};
