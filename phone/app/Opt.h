#pragma once
// The "Configuration" dialog: a tree of the eleven option pages on the left, the shown page on the
// right, OK, Cancel, Apply and Help. It edits the global options (the Options store), the lines'
// own options and the anonymous user. Every effect happens inside Apply: the pages store their
// values and carry out their effects in table order, then the Options store is written whole. A
// page that fails stops the apply; the pages before it keep what they did, the store is not
// written.

#include "Dialog.h"
#include "TreeView.h"

#include <array>
#include <memory>

class OptionPage;

class COpt : public CDialog {
public:
    // Page table indices (table order = tree order = apply order); siblings read each other by them.
    enum PageIndex {
        PAGE_DEV = 0,
        PAGE_SOUND = 1,
        PAGE_FOLD = 2,
        PAGE_FNRULE = 3,
        PAGE_AUTH = 4,
        PAGE_PASSWORD = 5,
        PAGE_SAVEMODE = 6,
        PAGE_ACCESS = 7,
        PAGE_ALERTS = 8,
        PAGE_COPY = 9,
        PAGE_LOG = 10,
    };
    static constexpr int kPageCount = 11;

    // lineIndex: the line the Modem devices page starts on (-1: none).
    explicit COpt(int lineIndex = -1, CWnd* parent = nullptr);
    ~COpt() override;

    // The page object of a table index (null outside the table or before the dialog opened).
    OptionPage* GetPage(int index) const;
    int GetLineIndex() const { return m_lineIndex; }
    // The table index of the shown page (-1 before the first show).
    int GetShownPage() const { return m_shown; }
    // "Apply" is enabled iff some page reports a change.
    void UpdateApply();
    // The apply step of the Apply button and of OK; FALSE when a page refused or failed.
    BOOL OnApply();
    // Hides the shown page and shows the page of the index.
    void SelectPage(int index);
    // Selects the page's tree item (which shows the page).
    void SelectTreePage(int index);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    // The page object of a table index, not yet created as a window.
    virtual std::unique_ptr<OptionPage> MakePage(int index);
    afx_msg void OnApplyCmd();
    afx_msg void OnHelpCmd();
    afx_msg void OnDestroy();
    afx_msg void OnSelChanging(NMHDR* hdr, LRESULT* result);
    afx_msg void OnSelChanged(NMHDR* hdr, LRESULT* result);
    afx_msg LRESULT OnHelpMsg(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // Gives the focus back to the control that has it, after the handler returns.
    void KeepFocus();
    void WriteApplyTraces();

    struct PageRec {
        std::unique_ptr<OptionPage> page;
        HTREEITEM item = nullptr;
        UINT dialogId = 0;
    };
    std::array<PageRec, kPageCount> m_pages;
    int m_lineIndex;
    int m_shown = -1;
    int m_afterPagesId = IDOK;
    int m_beforePagesId;
    CTreeCtrl m_tree;
};
