#pragma once
// The "Foot Control" page when no foot control is present: it says so and points to help.

#include "OptPage.h"

class COptFCtrlNone : public COptPage {
public:
    COptFCtrlNone();
    void InitPage() override;
    void OnShow(int cmd) override;

protected:
    afx_msg void OnLink();
    DECLARE_MESSAGE_MAP()
};
