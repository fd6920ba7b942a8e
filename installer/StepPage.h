#pragma once
// The base of both wizards' last pages, which run their steps by themselves: step labels set in
// bold while their step runs, check marks shown when it is done, and the wizard's Cancel button
// renamed "&Finish", enabled once everything has run.

#include "PropSheet.h"

#include <initializer_list>

class CStepPage : public CPropertyPage {
public:
    explicit CStepPage(UINT templateId);
    ~CStepPage() override;
    // Finish closes the wizard without a question; while the steps run it cannot be pressed.
    BOOL OnQueryCancel() override { return !m_bRunning; }
    // The page's whole work; FALSE ends the wizard.
    virtual BOOL DoSteps() = 0;

protected:
    // Runs the steps once, when the timer message posted by PrepareFinish arrives.
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

    // Makes the fonts and puts the check mark (bitmap resource) into the hidden mark pictures.
    void InitSteps(UINT checkBitmap, std::initializer_list<int> marks);
    void SetStepFont(int labelId, BOOL bold);
    // No wizard button; Cancel becomes the disabled Finish button (text resource); the steps
    // start once the page is on the screen.
    void PrepareFinish(UINT finishText);
    // Finish is enabled, made the default button and given the focus.
    void EnableFinish();
    // Lets the window paint and answer for ms milliseconds (at least once) while a step runs,
    // so the page shows what is being done instead of staying blank.
    void ShowProgress(DWORD ms);

    HFONT m_hNormalFont = nullptr;
    HFONT m_hBoldFont = nullptr;
    HBITMAP m_hCheck = nullptr;
    BOOL m_bRunning = FALSE;
    BOOL m_bStarted = FALSE;
};
