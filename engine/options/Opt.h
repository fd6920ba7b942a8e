#pragma once
// The modal "Options" dialog: a tree of pages on the left, one page shown at a time on the
// right, OK, Cancel, Apply and Help below, and a "Profiles" button when the option store keeps
// profiles. The pages edit a working copy of the program's option store; Apply checks the
// shown page, lets every page save into the copy and then writes the copy back whole.

#include "AppOptProf.h"
#include "Dialog.h"
#include "FootMap.h"
#include "OptOwner.h"
#include "TreeView.h"

#include <memory>
#include <vector>

class COptPage;

// Posted by the foot-control error page after it changed the foot-control options: the page
// is built again from them.
#define WM_FCPAGERESET (WM_USER + 18)
// Asks a page for its help; 0 when the page has none.
#define WM_COMMANDHELP 0x0365

// The small button pictures the sheet lends its pages.
enum class OptPicture { Browse, Play, Stop };

class COpt : public CDialog {
public:
    explicit COpt(COptOwner* owner);
    ~COpt() override;

    BOOL OnApply();
    void ShowPage(int index);
    void EnableApply();
    void SetCaptionProfile(const char* name);
    BOOL AskSaveChanges(int mode);
    void DropPageChanges();
    void ProfileChanged();
    int FindPage(UINT templateId) const;
    void DestroyPage(int index);

    // --- what the pages use ---
    CAppOptProf& GetWork() { return *m_work; }
    COptOwner* GetOwner() const { return m_owner; }
    CAppOptProf& GetProgramOptions() const { return *m_owner->GetOptions(); }
    HBITMAP GetPicture(OptPicture picture, BOOL enabled) const;
    // The present foot controls, read once per sheet.
    const std::vector<FootFound>& GetFootDevs();
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    COptPage* GetPage(int index) const;
    UINT GetLoadedTemplate(int index) const;
    int GetCurrentIndex() const { return m_current; }
    // The tab neighbours of the page area.
    CWnd* GetCtrlAfterPage() const { return GetDlgItem(IDOK); }
    CWnd* GetCtrlBeforePage() const;

    CString m_chosenPlayDev; // the device the Playback page shows ("" before it loaded)
    int m_recSchemId = -1;   // the scheme the Recording page saved last
    BOOL m_bFCPageReset = FALSE;
    int m_hFootCtrl = 0; // the foot control the sheet connected or took over

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void OnOK() override;
    afx_msg void OnApplyButton();
    afx_msg void OnHelpButton();
    afx_msg void OnProfilesButton();
    afx_msg void OnTreeSelChanging(NMHDR* nm, LRESULT* result);
    afx_msg void OnTreeSelChanged(NMHDR* nm, LRESULT* result);
    afx_msg LRESULT OnFCPageReset(WPARAM, LPARAM);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    struct Entry {
        std::unique_ptr<COptPage> page;
        HTREEITEM item = nullptr;
        UINT requested = 0;
        UINT loaded = 0;
    };
    // The page object and its template for a requested template (no object: built later).
    std::unique_ptr<COptPage> MakePage(UINT requested, UINT& loaded);
    void BuildFootPage(Entry& entry);
    void PlacePage(Entry& entry);
    BOOL IsPlayerOnly() const { return m_owner->IsPlayerOnly(); }

    COptOwner* m_owner;
    std::unique_ptr<CAppOptProf> m_work;
    std::vector<Entry> m_pages;
    int m_current = -1;
    RECT m_pageArea{};
    HBITMAP m_pictures[6]{};
    std::vector<FootFound> m_footDevs;
    BOOL m_bFootDevsRead = FALSE;
};
