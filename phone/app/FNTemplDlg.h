#pragma once
// "Specify file name template": the template of new recordings' names (below the Root folder), with
// its tokens inserted from a list and a live example, and the eight caller prompts (when each is
// played and its sound file). OK is possible only with a valid template whose prompts have files.

#include "BaseDlg.h"
#include "FnTemplate.h"
#include "CommCtrl.h"
#include "ListCtrlPrc.h"

class CFNTemplDlg : public CBaseDlg {
public:
    CFNTemplDlg(const CString& templ, const CString& root, TemplPrompts* prompts, CWnd* parent = nullptr);
    ~CFNTemplDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;

    const CString& GetTempl() const { return m_templ; }
    const TemplPrompt& GetPrompt(int k) const { return m_own[static_cast<size_t>(k)]; }
    BOOL IsValid() const { return m_valid; }

protected:
    afx_msg void OnTemplChange();
    afx_msg void OnField();
    afx_msg void OnDigits();
    afx_msg void OnInsert();
    afx_msg void OnPath();
    afx_msg void OnPoint();
    afx_msg void OnFileChange();
    afx_msg void OnBrowse();
    afx_msg void OnRowChanged(NMHDR* hdr, LRESULT* result);
    DECLARE_MESSAGE_MAP()
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Refresh();
    int SelectedRow() const;
    int DigitValue(int id) const;

    CImageList m_images;
    CListCtrlPrc m_list;
    CString m_templ;
    TemplPrompts* m_prompts;
    BOOL m_valid = TRUE;
    CString m_root;
    TemplPrompts m_own{};
    HBITMAP m_browse = nullptr;
    BOOL m_filling = FALSE;
};
