#pragma once
// The information page before an upgrade or a reinstall: what the install changes and where the
// recorded prompts are kept.

#include "PropSheet.h"

class CPageInfo : public CPropertyPage {
public:
    CPageInfo();
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnQueryCancel() override;
};
