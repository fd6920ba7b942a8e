#pragma once
// The "User accounts" window: the users of the server in a list on the left, the selected one on
// the user property page on the right. Every edit goes to an in-memory record first; Apply (and
// OK) writes the records to the users' stores, deletes the deleted users and only then tells the
// lines whose caller belonged to one of them.

#include "DlgContainer.h"
#include "ListCtrlPrc.h"
#include "UserPrm.h"

#include <memory>
#include <vector>

class CPropUserDlg;

class COptUserDlg : public CDlgContainer {
public:
    explicit COptUserDlg(CWnd* parent = nullptr);
    ~COptUserDlg() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    BOOL OnApply();

    void OnChangeName(LPCTSTR name) override;
    void OnChangeIsTime(BOOL on) override;
    void OnChangeIsSize(BOOL on) override;
    void OnChangeIsAlDef(BOOL on) override;
    void OnChangeIsCopyDef(BOOL on) override;
    void OnChangeIsFfnDef(BOOL on) override;
    void OnChangePriority(int type) override;
    void OnChangePrm() override;
    BOOL CheckUniquePrm(CUserPrm* prm) override;

    CPropUserDlg* GetPropPage() const;
    CListCtrlPrc& GetList() { return m_list; }
    int GetNextId() const { return m_nextId; }
    // The texts of a record's row, by column.
    static CString ColumnText(const CUserPrm& prm, int column);

protected:
    afx_msg void OnAdd();
    afx_msg void OnDelete();
    afx_msg void OnApplyCmd();
    afx_msg void OnItemChanging(NMHDR* hdr, LRESULT* result);
    afx_msg void OnItemChanged(NMHDR* hdr, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    CUserPrm* FindRecord(int id) const;
    BOOL CheckFolderNames();
    int SelectedRow() const;
    // Selects and focuses a row without the check of a user's change of selection.
    void SelectRow(int row);
    // Shows the record of the row on the page and makes it the current one.
    void ShowRow(int row);
    void SetColumn(int column);
    void InsertRow(int row, const CUserPrm& prm);

    CUserPrm* m_cur = nullptr;
    int m_curRow = -1;
    BOOL m_notify = TRUE;
    BOOL m_userAction = FALSE;
    BOOL m_veto = FALSE;
    int m_nextId = 0;
    std::vector<std::unique_ptr<CUserPrm>> m_records;
    BOOL m_pendingDelete = FALSE;
    CListCtrlPrc m_list;
};
