#pragma once
// The thin view: a compact always-on-top strip in place of the main window while the user
// dictates. It holds no state of its own: its buttons are posted to the main window as that
// window's commands, and after every refresh of the main view it mirrors the main view.

#include "CtrlStateMap.h"
#include "FormView.h"
#include "FrameWnd.h"
#include "NoDefButton.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

class CMainView;

// The main window tells the thin strip its state icon (wParam the icon, lParam its id) and that
// its title changed.
constexpr UINT WM_THINICON = WM_USER + 19;
constexpr UINT WM_THINTITLE = WM_USER + 20;

// The position time as the thin view draws it: 32-bit pixels (0x00RRGGBB), rows top-down.
struct ThinTimeImage {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;
    DWORD At(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// A digit strip: the ten digits side by side in cells of cellWidth pixels.
struct ThinDigits {
    int cellWidth = 5;
    int height = 9;
    std::vector<DWORD> pixels; // rows top-down, 10 x cellWidth wide
    BOOL eightBit = FALSE;
    BOOL Ink(int digit, int x, int y) const;
};

// Draws the time of the position (or of what remains, with remaining) into an image of the
// picture's size; large takes the large-font geometry.
ThinTimeImage DrawThinTime(const ThinDigits& digits, BOOL large, int width, int height, double positionSec,
                           double lengthSec, BOOL remaining);

class CThinView : public CFormView {
    DECLARE_DYNCREATE(CThinView)
public:
    CThinView();
    ~CThinView() override;
    static UINT ChooseTemplate();
    // The main view the strip mirrors and whose main window gets its commands.
    static void SetMainView(CMainView* view);

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnInitialUpdate() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void LoadImages();
    void Refresh();
    void DrawPosTime();
    const ThinTimeImage& GetTimeImage() const { return m_timeImage; }
    HBITMAP GetImage(UINT id) const;

private:
    void PostToMain(UINT message, WPARAM wParam, LPARAM lParam);
    void SetIcon(UINT id);

    CCtrlStateMap m_ctrl;
    std::map<UINT, HBITMAP> m_images;
    std::array<std::unique_ptr<CNoDefButton>, 3> m_speed;
    HICON m_icon = nullptr;
    std::unique_ptr<CWnd> m_iconHolder;
    UINT m_iconId = 0;
    ThinDigits m_digits;
    BOOL m_haveDigits = FALSE;
    BOOL m_large = FALSE;
    ThinTimeImage m_timeImage;
    HBITMAP m_timeBmp = nullptr;
    POINT m_dragStart{0, 0};
    BOOL m_dragging = FALSE;
    BOOL m_moved = FALSE;
    double m_cachedLen = 0;
    double m_cachedPos = -1.0;
    BOOL m_init = FALSE;
};

class CThinFrame : public CFrameWnd {
public:
    CThinFrame() = default;
    // Creates the strip over the main window's place (view: the main view it mirrors).
    BOOL CreateThin(CWnd* mainWnd, CMainView* view);
    CThinView* GetThinView() const;
    // Set at construction: destroying the strip closes the main window; the main window clears
    // it before it destroys the strip itself.
    BOOL m_closeMain = TRUE;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND m_mainWnd = nullptr;
};
