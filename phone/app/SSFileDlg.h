#pragma once
// "System sound files": the sound file of each of a line's 36 prompts. A row cannot be left, and
// the dialog not closed with OK, while a file named there does not exist.

#include "BaseDlg.h"
#include "ListCtrlPrc.h"
#include "OptDev.h"

class CSSFileDlg : public CBaseDlg {
public:
    CSSFileDlg(CSysFileTable* files, CWnd* parent = nullptr);
    ~CSSFileDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnRowChanging(NMHDR* hdr, LRESULT* result);
    afx_msg void OnRowChanged(NMHDR* hdr, LRESULT* result);
    afx_msg void OnUserAction(NMHDR* hdr, LRESULT* result);
    afx_msg void OnFileChange();
    afx_msg void OnBrowse();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    // The edited row's file must exist; otherwise the user is told.
    BOOL CheckFile();
    void ShowMissing(int row);

    CSysFileTable* m_files;
    HBITMAP m_browse = nullptr;
    CListCtrlPrc m_list;
    CString m_file;
    BOOL m_userAction = FALSE;
    BOOL m_veto = FALSE;
    int m_sel = -1;
    CSysFileTable m_edit;
};
