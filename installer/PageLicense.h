#pragma once
// The licence page: the licence text, accepted with "&Yes" (the Next button) or refused with
// "&No" (the Cancel button).

#include "PropSheet.h"

class CPageLicense : public CPropertyPage {
public:
    CPageLicense();
    ~CPageLicense() override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnQueryCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CString m_strCancelText;
    CString m_strNextText;
    HBRUSH m_hWindowBrush = nullptr;
};
