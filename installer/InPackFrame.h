#pragma once
// The setup's background window: it covers the screen's work area with the red gradient and
// names the product and its version in large letters.

#include "BkGradient.h"
#include "FrameWnd.h"

#include <memory>

class CSoftInst;

class CInPackFrame : public CFrameWnd {
public:
    // Creates the window of the class "Quorvan_Setup_Class" over the work area.
    CInPackFrame(CSoftInst& product, LPCTSTR title);
    ~CInPackFrame() override;

    const CBkGradient* GetGradient() const { return m_pGradient.get(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnEraseBkgnd(HDC dc);
    void OnPaint();

private:
    std::unique_ptr<CBkGradient> m_pGradient;
    CSoftInst& m_product;
};

// The class name of both wizards' background windows; a window of it means a wizard runs.
constexpr const char* kSetupWndClass = "Quorvan_Setup_Class";
// Registers that class with the program's icon (once per process is enough; again is harmless).
void RegisterSetupWndClass(HICON icon);
