#pragma once
// A label that looks like a web link: an underlined, blue, read-only edit with a hand cursor that
// posts a message to its parent when it is clicked.

#include "NoSelEdit.h"

#include "Gdi.h"

class CHyperLink : public CNoSelEdit {
public:
    CHyperLink();
    ~CHyperLink() override;
    // Over the static control (hidden, its place taken) or at rect (parent client coordinates).
    BOOL Create(CWnd* parent, CWnd* replace, const RECT* rect, const char* text, HCURSOR cursor, UINT message,
                DWORD extraStyles = 0);
    // The window layer asks the parent for a control's colours; the parent passes its
    // WM_CTLCOLOR... requests here first: TRUE (and the brush) when the control is this label.
    BOOL OnParentCtlColor(HDC dc, HWND control, HBRUSH* brush) const;
    BOOL IsPressed() const { return m_pressed; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HFONT m_font = nullptr;
    HCURSOR m_cursor = nullptr;
    BOOL m_pressed = FALSE;
    UINT m_message = 0;
};
