#pragma once
// The setup wizard's first page: thanks, the product's title and its features.

#include "PropSheet.h"

class CPageWelcome : public CPropertyPage {
public:
    CPageWelcome();
    ~CPageWelcome() override;
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnQueryCancel() override;

private:
    HFONT m_hBoldFont = nullptr;
};
