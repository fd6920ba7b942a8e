#pragma once
// The last page before the install: the choices summed up.

#include "PropSheet.h"

class CInPackApp;

class CPageReady : public CPropertyPage {
public:
    CPageReady();
    ~CPageReady() override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnQueryCancel() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The summary text of the current choices.
    static CString Summary(const CInPackApp& app);

private:
    HBRUSH m_hWindowBrush = nullptr;
};
