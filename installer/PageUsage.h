#pragma once
// The usage page: single-user or common application, one set of options for each user or for
// all, and the users' access to a common set.

#include "PropSheet.h"

class CPageUsage : public CPropertyPage {
public:
    CPageUsage();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    LRESULT OnWizardNext() override;
    BOOL OnQueryCancel() override;

    // TRUE on the NT family (the access buttons exist there)
    BOOL m_bPlatformNT;

protected:
    afx_msg void OnUsageClicked();
    afx_msg void OnSharingClicked();
    afx_msg void OnHelpInfo();
    DECLARE_MESSAGE_MAP()

private:
    BOOL IsChecked(int id) const;
    void Check(int id, BOOL on);
    void Show(int id, BOOL on);
    void SetAccessButtons(int value);
    void ApplyVisibility();
};
