/*
 * Runs a small topmost strip that stands in for the main window's player controls. CThinFrame
 * hosts CThinView, and CreateThin must hand over the main view before the windows are created,
 * since the first Refresh reads it. Changes come in as messages to the frame, which refreshes the
 * view, copies the title or passes the icon on. Clicks go out as messages posted to the main
 * view's frame. The time picture is composed pixel by pixel from a strip of digits, then handed to
 * a static control as a bitmap.
 */
#include "ThinView.h"

#include "MainView.h"

#include "AudioEnv.h"
#include "OptProf.h"
#include "Resource.h"
#include "WinApp.h"
#include "displayres.h"
#include "thinres.h"
#include "viewres.h"

#include <algorithm>

using dict::audio::OptBool;
using dict::audio::OptInt;

namespace {
// Shared by all thin views and not owned by them. While it is null, Refresh and PostToMain do
// nothing.
CMainView* g_thinMain = nullptr;

// Geometry of the time picture: normal and large fonts.
struct TimeGeometry {
    // All values are pixels: the size of a digit, the left edges of the six digits of hhmmss, the
    // two colons, and the rows of the colon dots and the minus sign counted from the digits' top.
    int cell, rows;
    int digitX[6];
    int colonX[2];
    int colonRows[2];
    int minusRow;
};
// In the normal size the second hour digit covers columns 14 to 18, the colon stands at 20 and the
// minutes start at 22.
constexpr TimeGeometry kNormal{5, 9, {8, 14, 22, 28, 36, 42}, {20, 34}, {3, 6}, 5};
constexpr TimeGeometry kLarge{6, 11, {11, 19, 30, 38, 49, 57}, {27, 46}, {3, 7}, 6};

// The button pictures: control, enabled image, disabled image.
constexpr UINT kButtons[][3] = {
    {IDC_MV_STOP, IDB_TV_STOP, IDB_TV_STOP},    {IDC_MV_BEGIN, IDB_TV_BEGIN, IDB_TV_BEGIN},
    {IDC_MV_END, IDB_TV_END, IDB_TV_END},       {IDC_MV_LEFT, IDB_TV_LEFT, IDB_TV_LEFT},
    {IDC_MV_RIGHT, IDB_TV_RIGHT, IDB_TV_RIGHT},
};
constexpr UINT kImageIds[] = {
    IDB_TV_PLAY,      IDB_TV_BEGIN,         IDB_TV_RIGHT,       IDB_TV_STOP,           IDB_TV_END,
    IDB_TV_LEFT,      IDB_TV_PAUSE,         IDB_TV_PAUSED,      IDB_TV_CLOSE,          IDB_TV_UNTHIN,
    IDB_TV_SPEEDUP,   IDB_TV_SPEEDDOWN,     IDB_TV_RECORD,      IDB_TV_RECORD_SA,      IDB_TV_RECORD_SA_OFF,
    IDB_TV_RECORD_AS, IDB_TV_RECORD_AS_OFF, IDB_TV_RECORD_BOTH, IDB_TV_RECORD_BOTH_OFF};

DWORD Rgb(COLORREF c) {
    // A COLORREF keeps red in the lowest byte, while a 32-bit DIB keeps blue there: RGB(255, 128,
    // 0) is 0x000080FF and becomes 0x00FF8000.
    return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
}

// The pixels of a bitmap, rows top-down, 0x00RRGGBB.
bool ReadPixels(HBITMAP bmp, int& w, int& h, std::vector<DWORD>& out) {
    BITMAP info{};
    // On failure w, h and out stay as the caller set them.
    if (!bmp || !::GetObject(bmp, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return false;
    w = info.bmWidth;
    h = info.bmHeight;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, bmp);
    out.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                Rgb(::GetPixel(dc, x, y));
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    return true;
}
} // namespace

BOOL ThinDigits::Ink(int digit, int x, int y) const {
    // The strip holds the digits 0 to 9 side by side, and ten cells are also its row length, so
    // its width has to be a multiple of ten. With cells of 5, column 2 of digit 3 is strip column
    // 17.
    const int stripWidth = cellWidth * 10;
    const int sx = digit * cellWidth + x;
    if (pixels.empty() || x < 0 || x >= cellWidth || y < 0 || y >= height || sx >= stripWidth)
        return FALSE;
    // The top left pixel defines the background; a pixel of another colour is ink.
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(stripWidth) + static_cast<size_t>(sx)] !=
           pixels[0];
}

ThinTimeImage DrawThinTime(const ThinDigits& digits, BOOL large, int width, int height, double positionSec,
                           double lengthSec, BOOL remaining) {
    ThinTimeImage img;
    if (width <= 0 || height <= 0)
        return img;
    img.width = width;
    img.height = height;
    img.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    const TimeGeometry& g = large ? kLarge : kNormal;
    // Fractions are cut off and negative times become 0: with a length of 90.9 and a position of
    // 30.2, the remaining 60.7 shows as 60 seconds.
    const long t = std::max(0L, static_cast<long>(remaining ? lengthSec - positionSec : positionSec));
    // The played share in pixels: 30 of 120 seconds on a width of 60 gives 15.49, so 15 columns. A
    // zero length shows no progress and avoids the division.
    const int progress = lengthSec > 0 ? static_cast<int>(positionSec / lengthSec * width + 0.49) : 0;
    const DWORD inkDone = digits.eightBit ? 0xFFFFFF : 0x000080;
    const DWORD backDone = digits.eightBit ? 0x000080 : 0xC0E0FF;
    // The colours depend on the column alone, so a digit that straddles the progress edge changes
    // its ink in the middle.
    auto back = [&](int x) { return x < progress ? backDone : 0xFFFFFFu; };
    auto ink = [&](int x) { return x < progress ? inkDone : 0x000080u; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                back(x);
    // The digits are centred vertically: a height of 15 with 9 rows leaves 3 rows above them.
    const int top = std::max(0, (height - g.rows) / 2);
    auto put = [&](int x, int y) {
        // Clipping here lets digits, colons and the minus sign run past a control that is too
        // small.
        if (x >= 0 && x < width && y >= 0 && y < height)
            img.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = ink(x);
    };
    // Only the hours are capped, the minutes and seconds still come from t: 360000 seconds, which
    // is 100 hours, shows as 99:00:00.
    const long hours = std::min(99L, t / 3600);
    const int d[6] = {static_cast<int>(std::min(9L, hours / 10)),
                      static_cast<int>(hours % 10),
                      static_cast<int>((t / 60 % 60) / 10),
                      static_cast<int>(t / 60 % 10),
                      static_cast<int>((t % 60) / 10),
                      static_cast<int>(t % 10)};
    BOOL leading = TRUE, anyHour = FALSE, first = TRUE;
    for (int i = 0; i < 6; ++i) {
        // Zeros in front are skipped, except for the minutes' last digit at index 3, which ends
        // the run. So 5 seconds shows as 0:05, 65 as 1:05 and 3605 as 1:00:05.
        leading = leading && d[i] == 0;
        if (leading && i != 3)
            continue;
        leading = FALSE;
        const int x0 = g.digitX[i];
        if (first && remaining) {
            // The sign is three pixels long. Before a first digit at 28 it covers 23 to 25, or 26
            // to 28 when that digit is a 1.
            const int mx = x0 - (d[i] == 1 ? 2 : 5);
            for (int k = 0; k < 3; ++k)
                put(mx + k, top + g.minusRow);
        }
        first = FALSE;
        if (i < 2)
            anyHour = TRUE;
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.cell; ++x)
                if (digits.Ink(d[i], x, y))
                    put(x0 + x, top + y);
        if (i == 1 && anyHour)
            for (int r : g.colonRows)
                put(g.colonX[0], top + r);
        // Index 3 is never skipped, so this colon appears for every time; the one before it needs
        // an hour digit.
        if (i == 3)
            for (int r : g.colonRows)
                put(g.colonX[1], top + r);
    }
    return img;
}

// ---- the view ------------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CThinView, CFormView)

UINT CThinView::ChooseTemplate() {
    // The constructor, the icon placement and the frame's sizing each call this, so the mode must
    // not change between them, or the size would belong to another form.
    return CMainView::IsPlayerOnlyMode() ? IDD_THINVIEW_PLAYER : IDD_THINVIEW;
}

void CThinView::SetMainView(CMainView* view) {
    g_thinMain = view;
}

CThinView::CThinView() : CFormView(ChooseTemplate()) {}

CThinView::~CThinView() {
    // The view owns the images, the time bitmap and the icon; the controls only show them.
    for (auto& [id, b] : m_images)
        if (b)
            ::DeleteObject(b);
    if (m_timeBmp)
        ::DeleteObject(m_timeBmp);
    if (m_icon)
        ::DestroyIcon(m_icon);
}

BOOL CThinView::PreCreateWindow(CREATESTRUCT& cs) {
    CFormView::PreCreateWindow(cs);
    return TRUE;
}

void CThinView::DoDataExchange(CDataExchange* dx) {
    CFormView::DoDataExchange(dx);
}

void CThinView::LoadImages() {
    for (auto& [id, b] : m_images)
        if (b)
            ::DeleteObject(b);
    m_images.clear();
    // LR_LOADMAP3DCOLORS replaces certain greys with the current system colours, which is why the
    // images are loaded again on WM_SYSCOLORCHANGE.
    for (UINT id : kImageIds)
        m_images[id] =
            static_cast<HBITMAP>(::LoadImage(AfxGetInstanceHandle(), MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0,
                                             LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
    // The handles given out before are deleted by now. Both callers run Refresh afterwards, which
    // hands the new ones to the buttons.
    m_ctrl.ForgetImages();
}

HBITMAP CThinView::GetImage(UINT id) const {
    // A lookup with find adds no empty entry for an unknown id. The result is also null for an
    // image that failed to load.
    auto it = m_images.find(id);
    return it == m_images.end() ? nullptr : it->second;
}

void CThinView::SetIcon(UINT id) {
    if (id == m_iconId)
        return;
    if (m_icon)
        ::DestroyIcon(m_icon);
    m_icon =
        static_cast<HICON>(::LoadImage(AfxGetInstanceHandle(), MAKEINTRESOURCE(id), IMAGE_ICON, 16, 16, 0));
    m_iconId = id;
    if (CWnd* pic = GetDlgItem(IDC_TV_ICON))
        pic->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(m_icon), 0);
}

void CThinView::OnInitialUpdate() {
    CFormView::OnInitialUpdate();
    LoadImages();
    // A form without a Play button gets neither speed buttons nor the icon.
    if (RECT down, norm, up; SpeedButtonPlaces(this, IDC_MV_PLAY, down, norm, up)) {
        const struct {
            UINT id;
            RECT rect;
            const char* text;
            DWORD style;
        } speed[] = {{IDC_MV_SPEEDDOWN, down, "-", BS_BITMAP},
                     {IDC_MV_SPEEDNORM, norm, "1", 0},
                     {IDC_MV_SPEEDUP, up, "+", BS_BITMAP}};
        for (size_t i = 0; i < m_speed.size(); ++i) {
            m_speed[i] = std::make_unique<CNoDefButton>();
            // Set before the window exists, so no style change can reach the button while it still
            // accepts the default style, which would replace its plain push button type.
            m_speed[i]->m_defAllowed = FALSE;
            // Created without WS_VISIBLE: Refresh decides whether Play or these three show.
            m_speed[i]->CreateEx(0, "BUTTON", speed[i].text,
                                 WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | speed[i].style, speed[i].rect, this,
                                 speed[i].id);
            // Here font holds the form's window, which is asked for its font so that the new
            // buttons match the template's controls.
            if (HWND font = m_hWnd)
                m_speed[i]->SendMessage(WM_SETFONT,
                                        static_cast<WPARAM>(::SendMessage(font, WM_GETFONT, 0, 0)), FALSE);
        }
        // the program's small icon, centred in the room left of Play
        // the form's height from its template: the view may not have its size yet
        RECT form{0, 0, 0, 0};
        if (const dict::ui::DialogRes* res = dict::ui::FindDialogRes(static_cast<int>(ChooseTemplate()))) {
            form = RECT{0, 0, res->cx, res->cy};
            ::MapDialogRect(m_hWnd, &form);
        }
        // With Play starting at 40, the 16 pixel icon goes to 12, leaving 12 on each side; an odd
        // spare pixel falls to the right.
        const int x = static_cast<int>((down.left - 16) * 0.5 + 0.49);
        const int y = static_cast<int>((form.bottom - 16) * 0.5 + 0.49);
        auto* icon = new CWnd;
        // m_iconHolder takes ownership only after the window was created; otherwise the object is
        // deleted here.
        if (icon->CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_ICON, CRect(x, y, x + 16, y + 16),
                           this, IDC_TV_ICON))
            m_iconHolder.reset(icon);
        else
            delete icon;
        // Comes after the holder, because SetIcon looks the control up by its id.
        SetIcon(192);
    }
    // the digit strip
    m_large = FALSE;
    if (HBITMAP strip = static_cast<HBITMAP>(::LoadImage(
            AfxGetInstanceHandle(), MAKEINTRESOURCE(m_large ? IDB_TV_DIGITS_LARGE : IDB_TV_DIGITS),
            IMAGE_BITMAP, 0, 0, 0))) {
        int w = 0, h = 0;
        // ReadPixels must run first, as it fills in w. Below ten pixels a digit would be zero
        // wide, so such a strip counts as missing and DrawPosTime draws nothing.
        m_haveDigits = ReadPixels(strip, w, h, m_digits.pixels) && w >= 10;
        m_digits.cellWidth = w / 10;
        m_digits.height = h;
        ::DeleteObject(strip);
    }
    Refresh();
    m_init = TRUE;
}

void CThinView::Refresh() {
    CMainView* v = g_thinMain;
    if (!v || !m_hWnd)
        return;
    // Hiding or disabling the focused button can leave the strip without a focus, so the state
    // before the changes is noted and repaired at the end.
    HWND focusBefore = ::GetFocus();
    const BOOL hadFocus = focusBefore && ::IsChild(m_hWnd, focusBefore);
    const BOOL playing = v->IsPlayingNow();
    if (playing) {
        m_ctrl.SetButton(GetDlgItem(IDC_MV_PLAY), FALSE, GetImage(IDB_TV_PLAY), GetImage(IDB_TV_PLAY));
        // Play and the speed buttons share one place, so in both branches one side is hidden
        // before the other is shown.
        m_ctrl.Show(GetDlgItem(IDC_MV_PLAY), SW_HIDE);
        m_ctrl.SetButton(GetDlgItem(IDC_MV_SPEEDDOWN), v->CheckCmd(IDC_MV_SPEEDDOWN),
                         GetImage(IDB_TV_SPEEDDOWN), GetImage(IDB_TV_SPEEDDOWN));
        m_ctrl.Enable(GetDlgItem(IDC_MV_SPEEDNORM), v->CheckCmd(IDC_MV_SPEEDNORM));
        m_ctrl.SetButton(GetDlgItem(IDC_MV_SPEEDUP), v->CheckCmd(IDC_MV_SPEEDUP), GetImage(IDB_TV_SPEEDUP),
                         GetImage(IDB_TV_SPEEDUP));
        for (UINT id : {IDC_MV_SPEEDDOWN, IDC_MV_SPEEDNORM, IDC_MV_SPEEDUP})
            m_ctrl.Show(GetDlgItem(static_cast<int>(id)), SW_SHOW);
    } else {
        for (UINT id : {IDC_MV_SPEEDDOWN, IDC_MV_SPEEDNORM, IDC_MV_SPEEDUP}) {
            m_ctrl.Enable(GetDlgItem(static_cast<int>(id)), FALSE);
            m_ctrl.Show(GetDlgItem(static_cast<int>(id)), SW_HIDE);
        }
        m_ctrl.Show(GetDlgItem(IDC_MV_PLAY), SW_SHOW);
        m_ctrl.SetButton(GetDlgItem(IDC_MV_PLAY), v->CheckCmd(IDC_MV_PLAY), GetImage(IDB_TV_PLAY),
                         GetImage(IDB_TV_PLAY));
    }
    for (const auto& b : kButtons)
        m_ctrl.SetButton(GetDlgItem(static_cast<int>(b[0])), v->CheckCmd(b[0]), GetImage(b[1]),
                         GetImage(b[2]));
    m_ctrl.SetButton(GetDlgItem(IDC_MV_PAUSE), v->CheckCmd(IDC_MV_PAUSE),
                     GetImage(v->IsPausedNow() ? IDB_TV_PAUSED : IDB_TV_PAUSE), GetImage(IDB_TV_PAUSE));
    m_ctrl.SetButton(GetDlgItem(IDC_TV_CLOSE), TRUE, GetImage(IDB_TV_CLOSE), GetImage(IDB_TV_CLOSE));
    m_ctrl.SetButton(GetDlgItem(IDC_TV_UNTHIN), TRUE, GetImage(IDB_TV_UNTHIN), GetImage(IDB_TV_UNTHIN));
    if (CWnd* rec = GetDlgItem(IDC_MV_RECORD)) {
        // Two independent conditions choose the record picture: either of two options for the
        // first, ASWhenStart for the second. Both, one or neither give four pairs of enabled and
        // disabled images.
        const BOOL sa = OptBool("SBEnable") || OptBool("DTEnable");
        const BOOL as = OptBool("ASWhenStart");
        UINT on = IDB_TV_RECORD, off = IDB_TV_RECORD;
        if (sa && as) {
            on = IDB_TV_RECORD_BOTH;
            off = IDB_TV_RECORD_BOTH_OFF;
        } else if (sa) {
            on = IDB_TV_RECORD_SA;
            off = IDB_TV_RECORD_SA_OFF;
        } else if (as) {
            on = IDB_TV_RECORD_AS;
            off = IDB_TV_RECORD_AS_OFF;
        }
        // Record is also disabled while a recording runs, whatever CheckCmd says.
        m_ctrl.SetButton(rec, v->CheckCmd(IDC_MV_RECORD) && !v->IsRecordingNow(), GetImage(on),
                         GetImage(off));
    }
    // While recording with RecModeIns on and RecModeApp off, the time picture keeps its last
    // state.
    const BOOL insertRec = v->IsRecordingNow() && OptBool("RecModeIns") && !OptBool("RecModeApp");
    if (!insertRec) {
        const double len = v->GetSound() ? v->GetSound()->GetLenSec() : 0;
        const double pos = v->GetPosSec(FALSE);
        // The picture is composed only when a value changed. DrawPosTime reads the cached pair, so
        // both are stored before the call.
        if (len != m_cachedLen || pos != m_cachedPos) {
            m_cachedLen = len;
            m_cachedPos = pos;
            DrawPosTime();
        }
    }
    // Acts only if the focus was in the strip, is now nowhere and the frame is in the foreground,
    // so it is never taken from another window.
    if (hadFocus && !::GetFocus() && ::GetForegroundWindow() == ::GetParent(m_hWnd)) {
        for (UINT id : {IDC_MV_PLAY, IDC_MV_STOP, IDC_MV_RECORD})
            if (CWnd* c = GetDlgItem(static_cast<int>(id));
                c && c->IsWindowEnabled() && (c->GetStyle() & WS_VISIBLE)) {
                c->SetFocus();
                return;
            }
        // None of the three can take the focus, so the dialog manager is asked to move on to the
        // next control.
        PostMessage(WM_NEXTDLGCTL);
    }
}

void CThinView::DrawPosTime() {
    CWnd* pic = GetDlgItem(IDC_TV_TIME);
    if (!m_haveDigits || !pic)
        return;
    CRect r;
    pic->GetClientRect(&r);
    // The option value 1 shows the remaining time, anything else the position.
    m_timeImage = DrawThinTime(m_digits, m_large, r.Width(), r.Height(), m_cachedPos, m_cachedLen,
                               OptInt("TVTypePos") == 1);
    if (m_timeImage.pixels.empty())
        return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = m_timeImage.width;
    // A negative height makes the rows run top-down, the order in which DrawThinTime fills them.
    bi.bmiHeader.biHeight = -m_timeImage.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits)
        return;
    // Rows of 32-bit pixels need no padding, so the whole picture can be copied in one run.
    std::copy(m_timeImage.pixels.begin(), m_timeImage.pixels.end(), static_cast<DWORD*>(bits));
    // The control gets the new bitmap before the old one is deleted, so it never refers to a
    // deleted handle.
    pic->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
    if (m_timeBmp)
        ::DeleteObject(m_timeBmp);
    m_timeBmp = bmp;
}

// Posting lets the strip's own handler return before the main window acts on the command or the
// close.
void CThinView::PostToMain(UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_thinMain)
        if (HWND main = g_thinMain->GetFrameWnd())
            ::PostMessage(main, message, wParam, lParam);
}

LRESULT CThinView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        const UINT id = LOWORD(wParam);
        // Skips control notifications other than clicks. An accelerator also has a non-zero high
        // word, but its lParam is 0, so it passes.
        if (HIWORD(wParam) != 0 && HIWORD(wParam) != BN_CLICKED && lParam)
            break;
        const UINT cmd = CtrlIdToCmd(id);
        if (cmd >= 32772 && cmd <= 32835) {
            // Sent on with a zero lParam, it arrives like a menu command and names no control of
            // the strip.
            PostToMain(WM_COMMAND, cmd, 0);
            return 0;
        }
        if (id == IDC_TV_UNTHIN) {
            PostToMain(WM_COMMAND, viewcmd::ThinView, 0);
            return 0;
        }
        if (id == IDC_TV_CLOSE) {
            PostToMain(WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    }
    case WM_WINDOWPOSCHANGED: {
        const LRESULT r = CFormView::WindowProc(message, wParam, lParam);
        return r;
    }
    case WM_THINICON:
        // The icon's resource id travels in lParam; the frame passes both parameters on unchanged.
        SetIcon(static_cast<UINT>(lParam));
        return 0;
    case WM_SYSCOLORCHANGE:
        LoadImages();
        Refresh();
        break;
    // Pressing the form itself starts a drag of the whole frame. The start is kept in screen
    // coordinates, because client coordinates shift as the frame moves.
    case WM_LBUTTONDOWN: {
        ::SetCapture(m_hWnd);
        ::GetCursorPos(&m_dragStart);
        m_dragging = TRUE;
        m_moved = FALSE;
        return 0;
    }
    case WM_MOUSEMOVE:
        if (m_dragging) {
            POINT p;
            ::GetCursorPos(&p);
            // A mouse move can arrive without a change of place; ignoring it keeps a plain click
            // from counting as a drag.
            if (p.x != m_dragStart.x || p.y != m_dragStart.y) {
                m_moved = TRUE;
                if (CWnd* frame = GetParent()) {
                    CRect fr;
                    frame->GetWindowRect(&fr);
                    // Each step moves the frame by the distance since the last one: from 500 to
                    // 507, a left edge of 100 becomes 107, and 507 is the next start.
                    frame->SetWindowPos(nullptr, fr.left + p.x - m_dragStart.x, fr.top + p.y - m_dragStart.y,
                                        0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
                m_dragStart = p;
            }
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (m_dragging) {
            // With the mouse captured, the point may lie left of or above the form, so the
            // coordinates must be read as signed.
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            CRect time;
            if (CWnd* pic = GetDlgItem(IDC_TV_TIME)) {
                pic->GetWindowRect(&time);
                ScreenToClient(&time);
                // A click on the time without any movement switches between position and remaining
                // time.
                if (!m_moved && time.PtInRect(at)) {
                    if (COptProf* store = dict::audio::GetOptions())
                        store->SetInt("TVTypePos", OptInt("TVTypePos") == 1 ? 0 : 1, FALSE);
                    // The position itself may not have changed, so the cache gets a value that
                    // differs from it and Refresh draws again.
                    m_cachedPos = -1.0;
                    Refresh();
                }
            }
            m_dragging = FALSE;
            ::ReleaseCapture();
            return 0;
        }
        break;
    default:
        break;
    }
    return CFormView::WindowProc(message, wParam, lParam);
}

// ---- the frame ------------------------------------------------------------------------------------

BOOL CThinFrame::CreateThin(CWnd* mainWnd, CMainView* view) {
    m_mainWnd = mainWnd ? mainWnd->m_hWnd : nullptr;
    // Must precede InitialUpdateFrame, which leads to OnInitialUpdate and the first Refresh.
    CThinView::SetMainView(view);
    // the main window's place, or where the strip was last, when that is on the work area
    CRect def(100, 100, 400, 130);
    if (mainWnd)
        mainWnd->GetWindowRect(&def);
    CRect r = def;
    if (CWinApp* app = AfxGetApp()) {
        // A value not stored yet falls back to the main window's, or to the fixed rectangle
        // without one.
        r.left = static_cast<int>(app->GetProfileInt("ListWnd\\Thin", "PosX", def.left));
        r.top = static_cast<int>(app->GetProfileInt("ListWnd\\Thin", "PosY", def.top));
        r.right = r.left + static_cast<int>(app->GetProfileInt("ListWnd\\Thin", "Width", def.Width()));
        r.bottom = r.top + static_cast<int>(app->GetProfileInt("ListWnd\\Thin", "Height", def.Height()));
    }
    // If the call fails, the area stays empty and the position check below is skipped.
    RECT work{0, 0, 0, 0};
    ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    auto onWork = [&work](const CRect& c) {
        // Allows 60 pixels of overhang at the sides and 10 at the top and bottom: on an area
        // starting at 0, a left edge of -60 passes and -61 does not.
        return c.left >= work.left - 60 && c.right <= work.right + 60 && c.top >= work.top - 10 &&
               c.bottom <= work.bottom + 10;
    };
    if (work.right > work.left && !onWork(r)) {
        // First the stored size is tried at the default corner; only if that does not fit either
        // is the default size used.
        r.OffsetRect(def.left - r.left, def.top - r.top);
        if (!onWork(r))
            r = def;
    }
    CCreateContext ctx;
    // The frame creates its view from this class while its own window is being created.
    ctx.m_pNewViewClass = RUNTIME_CLASS(CThinView);
    if (!Create(nullptr, "", WS_POPUP | WS_BORDER | WS_SYSMENU, r, nullptr, nullptr, WS_EX_TOPMOST, &ctx))
        return FALSE;
    m_hAccelTable = ::LoadAccelerators(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_THINFRAME));
    InitialUpdateFrame(nullptr, TRUE);
    // the strip takes its form's size
    if (CThinView* v = GetThinView())
        if (const dict::ui::DialogRes* res =
                dict::ui::FindDialogRes(static_cast<int>(CThinView::ChooseTemplate()))) {
            RECT fr{0, 0, res->cx, res->cy};
            ::MapDialogRect(v->m_hWnd, &fr);
            CRect wr, cr;
            GetWindowRect(&wr);
            GetClientRect(&cr);
            // The form's size is that of the client area, so the borders are added: a form 300
            // wide in a window of 102 with a client width of 100 needs 302. The position chosen
            // above stays.
            SetWindowPos(nullptr, 0, 0, fr.right + std::max(0, wr.Width() - cr.Width()),
                         fr.bottom + std::max(0, wr.Height() - cr.Height()),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            RecalcLayout();
        }
    if (m_mainWnd) {
        // A title longer than 255 bytes is cut to fit the buffer.
        char title[256] = {};
        ::GetWindowText(m_mainWnd, title, sizeof title);
        SetWindowText(title);
    }
    return TRUE;
}

CThinView* CThinFrame::GetThinView() const {
    // Null when there is no pane, no permanent object for it or an object of another class, so
    // callers test the result.
    return dynamic_cast<CThinView*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST)));
}

LRESULT CThinFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_THINUPDATE:
        if (CThinView* v = GetThinView())
            v->Refresh();
        return 0;
    case WM_THINTITLE:
        if (m_mainWnd) {
            char title[256] = {};
            ::GetWindowText(m_mainWnd, title, sizeof title);
            SetWindowText(title);
        }
        return 0;
    case WM_THINICON:
        if (CThinView* v = GetThinView())
            v->PostMessage(WM_THINICON, wParam, lParam);
        return 0;
    // The window still has its rectangle at this point. The keys are the ones CreateThin reads the
    // next time.
    case WM_DESTROY: {
        CRect r;
        GetWindowRect(&r);
        if (CWinApp* app = AfxGetApp()) {
            app->WriteProfileInt("ListWnd\\Thin", "PosX", r.left);
            app->WriteProfileInt("ListWnd\\Thin", "PosY", r.top);
            app->WriteProfileInt("ListWnd\\Thin", "Width", r.Width());
            app->WriteProfileInt("ListWnd\\Thin", "Height", r.Height());
        }
        // Posted, so the strip's destruction finishes before the main window handles the close.
        if (m_closeMain && m_mainWnd)
            ::PostMessage(m_mainWnd, WM_CLOSE, 0, 0);
        break;
    }
    default:
        break;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}
