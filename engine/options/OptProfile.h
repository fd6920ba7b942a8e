#pragma once
// The "Profiles" page: the named profiles of the sheet's working copy. It lists them, makes
// one active, creates, clones and deletes them, edits a profile's name, note and read-only
// flag, chooses the profile active at start-up, and exports a profile to a file or imports the
// profiles of one.

#include "CommCtrl.h"
#include "OptPage.h"

class COptProfile : public COptPage {
public:
    COptProfile();
    ~COptProfile() override;
    void UpdateControls() override;
    BOOL Validate() override;
    BOOL Save() override;
    void OnActivate() override;
    void InitPage() override;

    void ActivateProf(int id);
    int FindRow(int id) const;
    void FillStartupList(BOOL keepStored);
    void OnExport();
    void OnImport();

protected:
    afx_msg void OnListChanged(NMHDR* nm, LRESULT* result);
    afx_msg void OnListDblClk(NMHDR* nm, LRESULT* result);
    afx_msg void OnListDispInfo(NMHDR* nm, LRESULT* result);
    afx_msg void OnActivateBtn();
    afx_msg void OnNew();
    afx_msg void OnClone();
    afx_msg void OnDelete();
    afx_msg void OnExportBtn() { OnExport(); }
    afx_msg void OnImportBtn() { OnImport(); }
    afx_msg void OnNameChanged();
    afx_msg void OnNoteChanged();
    afx_msg void OnReadOnly();
    afx_msg void OnStartupChanged();
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    int SelectedRow() const;
    int SelectedId() const;
    void SelectRow(int row);
    void Sort();
    int ProposedId();
    void AddNew(int sourceId);
    void SetButtonBitmap(int id, int enabledIndex, int disabledIndex);

    CListCtrl m_list;
    CImageList m_images;
    HBITMAP m_bitmaps[10]{};
    BOOL m_bFilling = FALSE;
};
