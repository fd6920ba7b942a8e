/*
 * Places, docks and snaps a main frame and its tool frames, and keeps each frame's placement in
 * the registry. A docking side is described by a pair of axes, so that ComputeDockFlags,
 * GetDockPlacement and PlaceDocked can turn a rectangle into flags plus a stored form and back
 * again. OnCreate restores that form and OnDestroy saves it. During a drag, EnterSizeMove records
 * the starting state, OnMovingStep corrects each proposed rectangle and carries the docked tool
 * frames along, and ExitSizeMove settles them. Moves outside a drag go through OnWindowPosChanging
 * and OnWindowPosChanged instead. The frames find each other through g_pMainFrame and the main
 * frame's m_slots.
 */
#include "DockFrame.h"

#include "MyRegKey.h"
#include "Registry.h"

#include "Gdi.h"
#include "WinApp.h"

#include <cstdlib>

CDockFrame* g_pMainFrame = nullptr;
CFrameWnd g_ToolOwnerFrame;
// While TRUE, OnSize does not bring the tool frames back when the main frame is restored.
BOOL CDockFrame::s_bHideEffect = FALSE;

namespace {

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// StickEdges holds an edge only while its pull is below m_nBreak, so this start value leaves the
// edge free until a step finds it on a target and sets the pull to 0. It must therefore not be
// less than m_nBreak.
constexpr LONG kNoPull = 65535;
void SetAll(RECT& r, LONG v) {
    r.left = r.top = r.right = r.bottom = v;
}
bool RectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
void Offset(RECT& r, LONG dx, LONG dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}
void Union(RECT& out, const RECT& a, const RECT& b) {
    out.left = a.left < b.left ? a.left : b.left;
    out.top = a.top < b.top ? a.top : b.top;
    out.right = a.right > b.right ? a.right : b.right;
    out.bottom = a.bottom > b.bottom ? a.bottom : b.bottom;
}
int CaptionHeight() {
    int c = ::GetSystemMetrics(4 /* SM_CYCAPTION */);
    return c;
}

// One axis of a rectangle, named by its low and high edge, so that the
// placement rules are written once for both directions.
struct Axis {
    LONG RECT::*lo;
    LONG RECT::*hi;
};
constexpr Axis kAcross{&RECT::left, &RECT::right};
constexpr Axis kDown{&RECT::top, &RECT::bottom};

// Lays a span of `size` against `edge` on axis `a`: starting there when
// `fromEdge`, ending there otherwise.
void Abut(RECT& r, Axis a, bool fromEdge, LONG edge, LONG size) {
    if (fromEdge) {
        r.*a.lo = edge;
        r.*a.hi = edge + size;
    } else {
        r.*a.hi = edge;
        r.*a.lo = edge - size;
    }
}

// Along a work-area side: flush with its lead or trail end, else where stored.
void AlignOnWork(RECT& r, Axis a, int align, const RECT& p, const RECT& w, LONG size) {
    if (align & DOCK_ALIGN_LEAD)
        Abut(r, a, true, w.*a.lo, size);
    else if (align & DOCK_ALIGN_TRAIL)
        Abut(r, a, false, w.*a.hi, size);
    else {
        r.*a.lo = p.*a.lo;
        r.*a.hi = p.*a.hi;
    }
}

// Along a side of the main frame: both ends take the frame's length, one end
// is flush with it, else the stored offset applies.
void AlignOnMain(RECT& r, Axis a, int align, const RECT& p, const RECT& m, LONG size) {
    // Both bits must be tested together first, because the single-bit tests below would match this
    // case too and keep the stored length instead of the main frame's.
    if (align == (DOCK_ALIGN_LEAD | DOCK_ALIGN_TRAIL)) {
        r.*a.lo = m.*a.lo;
        r.*a.hi = m.*a.hi;
    } else if (align & DOCK_ALIGN_LEAD)
        Abut(r, a, true, m.*a.lo, size);
    else if (align & DOCK_ALIGN_TRAIL)
        Abut(r, a, false, m.*a.hi, size);
    else
        Abut(r, a, true, m.*a.lo - p.*a.lo, size);
}

// The stored form of AlignOnMain: nothing kept for both ends, the length for
// one end, the offset from the main frame otherwise.
void StoreMainAlign(RECT& p, Axis a, int align, const RECT& r, const RECT& m, LONG size) {
    // A frame with top 130 beside a main frame with top 100 stores 100 - 130 = -30. AlignOnMain
    // subtracts that again, so a main frame later found at top 200 puts it at 230. For both ends
    // even the length is stored as 0, since it is taken from the main frame on the way back.
    if (align == (DOCK_ALIGN_LEAD | DOCK_ALIGN_TRAIL))
        p.*a.lo = p.*a.hi = 0;
    else
        Abut(p, a, true, align ? 0 : m.*a.lo - r.*a.lo, size);
}

// A docking side: the axis on which the frame lies against an edge and the axis along that
// edge, whether the frame starts at the edge (the work area's left and top, the main frame's
// right and bottom) or ends there, and whose edge it is.
struct DockEdge {
    Axis abut;
    Axis along;
    bool fromEdge;
    bool onMain;
};

// The sides in the order of their numbers, DOCK_WORK_LEFT to DOCK_MAIN_TOP.
constexpr DockEdge kDockEdges[] = {
    {kAcross, kDown, true, false},  {kAcross, kDown, false, false}, {kDown, kAcross, true, false},
    {kDown, kAcross, false, false}, {kAcross, kDown, true, true},   {kAcross, kDown, false, true},
    {kDown, kAcross, true, true},   {kDown, kAcross, false, true},
};

// The side's edge; null for no docking side.
const DockEdge* DockEdgeOf(int side) {
    // The table is indexed by subtraction, so the DOCK_ side constants must stay consecutive and
    // in the table's order. Side 0, meaning not docked, falls outside the range and gives null.
    return side >= DOCK_WORK_LEFT && side <= DOCK_MAIN_TOP ? &kDockEdges[side - DOCK_WORK_LEFT] : nullptr;
}

LONG Length(const RECT& r, Axis a) {
    return r.*a.hi - r.*a.lo;
}

} // namespace

// The primary monitor's desktop area without the taskbar. If the query fails or gives no width,
// the full screen size stands in, so callers still get a usable right and bottom.
RECT GetWorkArea() {
    RECT w{0, 0, 0, 0};
    if (!::SystemParametersInfo(SPI_GETWORKAREA, 0, &w, 0) || w.right <= w.left) {
        w.right = ::GetSystemMetrics(SM_CXSCREEN);
        w.bottom = ::GetSystemMetrics(SM_CYSCREEN);
    }
    return w;
}

// Turns a stored placement into a screen rectangle, the reverse of GetDockPlacement. The size
// across the docking edge always comes from p, while the position comes from the edge as it is
// now, so a frame follows a work area or main frame that has changed since it was stored.
void PlaceDocked(int flags, const RECT& p, const RECT* m, RECT& r, const RECT& w) {
    const DockEdge* edge = DockEdgeOf(DockSide(flags));
    const int align = DockAlign(flags);
    r = p;
    // Without a side, or with a main frame side but no main frame, p is passed through unchanged.
    // For a placement stored relative to the main frame this can be a rectangle of no height or
    // width, which OnCreate then rejects through IsRectOnWorkArea.
    if (!edge || (edge->onMain && !m))
        return;
    const DockEdge& e = *edge;
    const LONG across = Length(p, e.abut), along = Length(p, e.along);
    if (e.onMain) {
        // A frame 200 wide docked to the right of a main frame spanning 100 to 800 gets 800 to
        // 1000; docked to its left it ends at 100 and gets -100 to 100.
        Abut(r, e.abut, e.fromEdge, e.fromEdge ? m->*e.abut.hi : m->*e.abut.lo, across);
        AlignOnMain(r, e.along, align, p, *m, along);
    } else {
        Abut(r, e.abut, e.fromEdge, e.fromEdge ? w.*e.abut.lo : w.*e.abut.hi, across);
        AlignOnWork(r, e.along, align, p, w, along);
    }
}

void PlaceDocked(int flags, const RECT& stored, const RECT* main, RECT& out) {
    PlaceDocked(flags, stored, main, out, GetWorkArea());
}

// Reduces a screen rectangle to what PlaceDocked needs to rebuild it under the same flags.
// Positions implied by the flags are stored as 0, so for a docked frame p is not a screen
// rectangle and must not be used as one. Undocked rectangles are stored as they are.
void GetDockPlacement(int flags, const RECT& r, const RECT* m, RECT& p) {
    const DockEdge* edge = DockEdgeOf(DockSide(flags));
    const int align = DockAlign(flags);
    if (!edge || (edge->onMain && !m)) {
        p = r;
        return;
    }
    const DockEdge& e = *edge;
    const LONG across = Length(r, e.abut), along = Length(r, e.along);
    Abut(p, e.abut, true, 0, across);
    if (e.onMain)
        StoreMainAlign(p, e.along, align, r, *m, along);
    else
        Abut(p, e.along, true, align ? 0 : r.*e.along.lo, along);
}

// Tells whether enough of r lies on the work area. Each margin is how much of r must stay visible
// when it hangs over the opposite part of the screen, and a negative margin demands the full width
// or height. Empty rectangles and those larger than the work area fail at once.
BOOL IsRectOnWorkArea(const RECT& r, const RECT& mg, const RECT& w) {
    if (Width(r) <= 0 || Height(r) <= 0)
        return FALSE;
    if (Width(r) > Width(w) || Height(r) > Height(w))
        return FALSE;
    const int left = mg.left < 0 ? Width(r) : mg.left;
    const int top = mg.top < 0 ? Height(r) : mg.top;
    const int right = mg.right < 0 ? Width(r) : mg.right;
    const int bottom = mg.bottom < 0 ? Height(r) : mg.bottom;
    // With a work area from 0 to 1920 and a frame 300 wide, a right margin of 50 allows left up to
    // 1870, while a margin of -1 becomes 300 and allows only up to 1620.
    return r.left + right <= w.right && r.right - left >= w.left && r.top + bottom <= w.bottom &&
                   r.bottom - top >= w.top
               ? TRUE
               : FALSE;
}

BOOL IsRectOnWorkArea(const RECT& rect, const RECT& margins) {
    return IsRectOnWorkArea(rect, margins, GetWorkArea());
}

// Derives the flags from geometry alone, by exact equality of edges, so a frame one pixel away
// counts as undocked. The main frame's sides win over the work area's; m is null for the main
// frame itself.
int ComputeDockFlags(const RECT& r, const RECT* m, const RECT& w) {
    // against a side of the main frame it overlaps along that side, right and left first
    for (int side = DOCK_MAIN_RIGHT; m && side <= DOCK_MAIN_TOP; ++side) {
        const DockEdge& e = *DockEdgeOf(side);
        const bool overlap = r.*e.along.lo <= m->*e.along.hi && m->*e.along.lo <= r.*e.along.hi;
        // fromEdge sides compare the low edge of r with the high edge of m. A frame starting at
        // 800 beside a main frame ending at 800 touches its right side; if their tops and bottoms
        // also agree, both alignment bits are set.
        const bool touches = e.fromEdge ? r.*e.abut.lo == m->*e.abut.hi : r.*e.abut.hi == m->*e.abut.lo;
        if (overlap && touches)
            return MakeDockFlags(side, (r.*e.along.lo == m->*e.along.lo ? DOCK_ALIGN_LEAD : 0) |
                                           (r.*e.along.hi == m->*e.along.hi ? DOCK_ALIGN_TRAIL : 0));
    }
    int side = 0, align = 0;
    if (r.left == w.left)
        side = DOCK_WORK_LEFT;
    else if (r.right == w.right)
        side = DOCK_WORK_RIGHT;
    // A frame in a corner counts as docked left or right with an end alignment, never as docked
    // top or bottom. One that fills the whole height is given only the lead bit here.
    if (side) {
        if (r.top == w.top)
            align = DOCK_ALIGN_LEAD;
        else if (r.bottom == w.bottom)
            align = DOCK_ALIGN_TRAIL;
        return MakeDockFlags(side, align);
    }
    if (r.top == w.top)
        return MakeDockFlags(DOCK_WORK_TOP, 0);
    if (r.bottom == w.bottom)
        return MakeDockFlags(DOCK_WORK_BOTTOM, 0);
    return 0;
}

// ---------------------------------------------------------------- the frame

BEGIN_MESSAGE_MAP(CDockFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_ENABLE()
ON_WM_ACTIVATEAPP()
ON_WM_SIZE()
ON_MESSAGE(WM_WINDOWPOSCHANGING, &CDockFrame::OnWindowPosChanging)
ON_MESSAGE(WM_WINDOWPOSCHANGED, &CDockFrame::OnWindowPosChanged)
END_MESSAGE_MAP()

CDockFrame::CDockFrame() {
    SetAll(m_accWork, kNoPull);
    SetAll(m_accGroup, kNoPull);
    for (RECT& a : m_accTool)
        SetAll(a, kNoPull);
    SetAll(m_accMain, kNoPull);
}

CDockFrame::~CDockFrame() {
    // Main() and IsMainFrame() rely on this pointer, so it must not outlive the object. The
    // comparison keeps a tool frame from clearing it.
    if (g_pMainFrame == this)
        g_pMainFrame = nullptr;
}

// Called on the main frame from a tool frame's OnClose, before that frame's window is closed.
// Nothing is done with it here.
void CDockFrame::OnToolFrameClosed(CDockFrame*) {}

BOOL CDockFrame::IsMainFrame() const {
    return g_pMainFrame == this;
}

CDockFrame* CDockFrame::Main() const {
    return g_pMainFrame;
}

RECT CDockFrame::WorkArea() const {
    // A test work area, when set, replaces the system's for every decision this class makes
    // through WorkArea().
    return m_haveTestWork ? m_testWork : GetWorkArea();
}

void CDockFrame::ShowToolFrames(int cmd) {
    if (!IsMainFrame() || (cmd != SW_SHOW && cmd != SW_HIDE))
        return;
    for (ToolSlot& s : m_slots)
        if (s.frame && s.frame->m_hWnd)
            s.frame->ShowWindow(cmd);
}

// Registers a tool frame with the main frame; FALSE means that all slots are taken. The slot holds
// a plain pointer and does not own the frame, so OnDestroy has to detach it.
BOOL CDockFrame::AttachToolFrame(CDockFrame* frame) {
    // The whole table is searched for the frame before a free slot is taken. Otherwise a free slot
    // ahead of its present one would register it twice.
    for (ToolSlot& s : m_slots) {
        if (s.frame == frame)
            return TRUE;
    }
    for (ToolSlot& s : m_slots) {
        if (!s.frame) {
            // A fresh slot drops the flags and outline of a former occupant, which would otherwise
            // be applied to the new frame.
            s = ToolSlot{};
            s.frame = frame;
            return TRUE;
        }
    }
    return FALSE;
}

void CDockFrame::DetachToolFrame(CDockFrame* frame) {
    for (ToolSlot& s : m_slots) {
        if (s.frame == frame)
            s = ToolSlot{};
    }
}

void CDockFrame::SetTopMost(BOOL on) {
    auto apply = [on](HWND h) {
        if (!h)
            return;
        const bool top = (::GetWindowLong(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        // Windows already in the wanted state are left alone, so their place in the Z order is not
        // disturbed.
        if (top != (on != FALSE))
            ::SetWindowPos(h, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    };
    apply(m_hWnd);
    apply(g_ToolOwnerFrame.m_hWnd);
}

// Gives the window's present screen rectangle, or all zeros while there is no window.
void CDockFrame::GetNormalRect(RECT& rect) {
    rect = RECT{0, 0, 0, 0};
    if (m_hWnd)
        ::GetWindowRect(m_hWnd, &rect);
}

int CDockFrame::GetDockFlags() {
    RECT r;
    GetNormalRect(r);
    RECT m{0, 0, 0, 0};
    // Only a tool frame can dock to the main frame, and only while the main frame has a window.
    // The main frame passes null and is matched against the work area alone.
    const bool tool = !IsMainFrame() && Main() && Main()->m_hWnd;
    if (tool)
        Main()->GetNormalRect(m);
    return ComputeDockFlags(r, tool ? &m : nullptr, WorkArea());
}

// Reads what SavePlacement wrote. Each value that is missing falls back on its own to the matching
// part of m_rcDefault, and without a key the result is the undocked default. The rectangle is
// still in stored form and has to go through PlaceDocked.
void CDockFrame::ReadPlacement(int& flags, RECT& rect) {
    flags = 0;
    rect = m_rcDefault;
    if (m_placementKey.IsEmpty())
        return;
    CMyRegKey key;
    if (key.Open(HKEY_CURRENT_USER, m_placementKey, KEY_READ).error != ERROR_SUCCESS)
        return;
    DWORD dock = 0, x = 0, y = 0, cx = 0, cy = 0;
    const bool haveDock = key.QueryDWORD("Dock", dock).error == ERROR_SUCCESS;
    const bool haveX = key.QueryDWORD("PosX", x).error == ERROR_SUCCESS;
    const bool haveY = key.QueryDWORD("PosY", y).error == ERROR_SUCCESS;
    const bool haveCx = key.QueryDWORD("Width", cx).error == ERROR_SUCCESS;
    const bool haveCy = key.QueryDWORD("Height", cy).error == ERROR_SUCCESS;
    if (haveDock)
        flags = static_cast<int>(dock);
    // The cast back to LONG restores negative values: an offset of -30 is saved as the DWORD
    // 4294967266 and becomes -30 again here.
    const LONG left = haveX ? static_cast<LONG>(x) : m_rcDefault.left;
    const LONG top = haveY ? static_cast<LONG>(y) : m_rcDefault.top;
    rect.left = left;
    rect.top = top;
    rect.right = left + (haveCx ? static_cast<LONG>(cx) : Width(m_rcDefault));
    rect.bottom = top + (haveCy ? static_cast<LONG>(cy) : Height(m_rcDefault));
}

// Expects the rectangle in the stored form from GetDockPlacement, so PosX and PosY may be 0 or an
// offset from the main frame. If the key cannot be created, nothing is saved and no error is
// reported.
void CDockFrame::SavePlacement(int flags, const RECT& rect) {
    if (m_placementKey.IsEmpty())
        return;
    HKEY h = nullptr;
    if (::RegCreateKeyEx(HKEY_CURRENT_USER, m_placementKey, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return;
    auto put = [h](const char* name, LONG v) {
        DWORD d = static_cast<DWORD>(v);
        ::RegSetValueEx(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
    };
    put("Dock", flags);
    put("PosX", rect.left);
    put("PosY", rect.top);
    put("Width", Width(rect));
    put("Height", Height(rect));
    ::RegCloseKey(h);
}

// Chooses the starting rectangle, either cascaded from m_rcCascade or restored from the registry,
// and checks it against the work area. The result is also written to cs, so that the base class
// sees the final position.
int CDockFrame::OnCreate(LPCREATESTRUCT cs) {
    if (IsMainFrame() && !g_ToolOwnerFrame.m_hWnd) {
        DWORD ex = WS_EX_TOOLWINDOW;
        if (cs->dwExStyle & WS_EX_TOPMOST)
            ex |= WS_EX_TOPMOST;
        // The object is a global, so it must not be deleted along with its window.
        g_ToolOwnerFrame.m_bAutoDelete = FALSE;
        g_ToolOwnerFrame.CreateEx(ex, AfxRegisterWndClass(0), "", 0, 0, 0, 0, 0, nullptr, nullptr);
    }
    int c = CaptionHeight();
    RECT r;
    if (RectEmpty(m_rcCascade)) {
        RECT m{0, 0, 0, 0};
        const bool tool = !IsMainFrame() && Main() && Main()->m_hWnd;
        if (tool)
            Main()->GetNormalRect(m);
        int flags = 0;
        RECT stored;
        ReadPlacement(flags, stored);
        PlaceDocked(flags, stored, tool ? &m : nullptr, r, WorkArea());
        // True when the main frame covers the tool frame to within a caption height on all four
        // sides. The tool frame is then shifted until it sticks out at the lower right: with c =
        // 20, a main frame ending at 800 and r ending at 700, it moves by 120 and ends at 820.
        if (tool && m.top < r.top + c && m.bottom > r.bottom - c && m.left < r.left + c &&
            m.right > r.right - c)
            Offset(r, m.right + c - r.right, m.bottom + c - r.bottom);
    } else {
        // A caption height of zero, or one taller than the rectangle to cascade from, is replaced
        // by a fixed step.
        if (c <= 0 || c > Height(m_rcCascade))
            c = 18;
        r = m_rcCascade;
        Offset(r, c, c);
    }
    const RECT work = WorkArea();
    // A saved position may no longer fit, for example after a change of resolution. The first
    // attempt keeps the size and moves to the default corner; only if that fails too is the
    // default size taken as well.
    if (!IsRectOnWorkArea(r, m_rcMargins, work)) {
        Offset(r, m_rcDefault.left - r.left, m_rcDefault.top - r.top);
        if (!IsRectOnWorkArea(r, m_rcMargins, work))
            r = m_rcDefault;
    }
    MoveWindow(&r, TRUE);
    cs->x = r.left;
    cs->y = r.top;
    cs->cx = Width(r);
    cs->cy = Height(r);
    return CFrameWnd::OnCreate(cs);
}

void CDockFrame::OnClose() {
    if (IsMainFrame()) {
        // The tool frames go first, while the main window still exists, so that their OnDestroy
        // can store a placement relative to it.
        for (ToolSlot& s : m_slots) {
            if (s.frame && s.frame->m_hWnd) {
                CDockFrame* f = s.frame;
                f->DestroyWindow();
                if (::IsWindow(f->m_hWnd))
                    return; // it refused: the main frame stays open
            }
        }
    } else if (Main() && Main()->m_hWnd) {
        Main()->OnToolFrameClosed(this);
    }
    CFrameWnd::OnClose();
}

// The placement is worked out from the live windows, so this must run before the frame is detached
// and before the base class handles the message.
void CDockFrame::OnDestroy() {
    const int flags = GetDockFlags();
    RECT r;
    GetNormalRect(r);
    RECT m{0, 0, 0, 0};
    const bool tool = !IsMainFrame() && Main() && Main()->m_hWnd;
    if (tool)
        Main()->GetNormalRect(m);
    RECT stored;
    GetDockPlacement(flags, r, tool ? &m : nullptr, stored);
    SavePlacement(flags, stored);
    if (!IsMainFrame() && Main())
        Main()->DetachToolFrame(this);
    if (IsMainFrame() && g_ToolOwnerFrame.m_hWnd)
        g_ToolOwnerFrame.DestroyWindow();
    CFrameWnd::OnDestroy();
}

// Keeps all frames of the group enabled or disabled together, for instance while a modal dialog
// disables one of them.
void CDockFrame::OnEnable(BOOL enable) {
    Default();
    auto follow = [enable](CDockFrame* f) {
        // EnableWindow sends WM_ENABLE to the other frame, whose handler runs this same code.
        // Skipping frames already in the wanted state is what ends that round.
        if (f && f->m_hWnd && (::IsWindowEnabled(f->m_hWnd) != FALSE) != (enable != FALSE))
            ::EnableWindow(f->m_hWnd, enable);
    };
    CDockFrame* main = Main();
    if (!main)
        return;
    if (main != this)
        follow(main);
    for (ToolSlot& s : main->m_slots)
        if (s.frame != this)
            follow(s.frame);
}

void CDockFrame::OnActivateApp(BOOL active, DWORD) {
    Default();
    CDockFrame* main = Main();
    if (!active || !main)
        return;
    // The message reaches each top-level window of the application. Only the frame that holds the
    // active window goes on, so the group is raised once.
    HWND act = ::GetActiveWindow();
    if (!act || ::GetAncestor(act, GA_ROOT) != m_hWnd)
        return;
    const UINT f = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    for (ToolSlot& s : main->m_slots)
        if (s.frame && s.frame->m_hWnd)
            ::SetWindowPos(s.frame->m_hWnd, HWND_TOP, 0, 0, 0, 0, f);
    if (main->m_hWnd)
        ::SetWindowPos(main->m_hWnd, HWND_TOP, 0, 0, 0, 0, f);
    // The main frame was raised last and may now cover this one, so an active tool frame is put on
    // top again.
    if (main != this && act != main->m_hWnd)
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, f);
}

void CDockFrame::OnSize(UINT type, int cx, int cy) {
    CFrameWnd::OnSize(type, cx, cy);
    if (!IsMainFrame())
        return;
    if (type == SIZE_MINIMIZED) {
        // Tool frames are hidden with the minimized main frame and shown again on restore.
        // SW_SHOWNA keeps them from taking the activation.
        for (ToolSlot& s : m_slots)
            if (s.frame && s.frame->m_hWnd && s.frame->IsWindowVisible())
                s.frame->ShowWindow(SW_HIDE);
    } else if (type == SIZE_RESTORED && IsWindowVisible() && !s_bHideEffect) {
        for (ToolSlot& s : m_slots)
            if (s.frame && s.frame->m_hWnd && !s.frame->IsWindowVisible())
                s.frame->ShowWindow(SW_SHOWNA);
    }
}

// Records, before a move from outside the drag loop, where the main frame is and how each tool
// frame is docked to it. OnWindowPosChanged needs this, because once the main frame has moved the
// edges no longer touch and the docking could not be detected.
LRESULT CDockFrame::OnWindowPosChanging(WPARAM, LPARAM) {
    Default();
    if (!IsMainFrame() || m_bInLoop)
        return 0;
    GetNormalRect(m_rcStart);
    for (ToolSlot& s : m_slots) {
        if (!s.frame || !s.frame->m_hWnd)
            continue;
        ::GetWindowRect(s.frame->m_hWnd, &s.current);
        s.flags = s.frame->GetDockFlags();
        // The main frame's sides have the highest numbers, so this test selects the tool frames
        // docked to the main frame; those on the work area stay where they are.
        if (DockSide(s.flags) >= DOCK_MAIN_RIGHT)
            GetDockPlacement(s.flags, s.current, &m_rcStart, s.stored);
    }
    return 0;
}

LRESULT CDockFrame::OnWindowPosChanged(WPARAM, LPARAM) {
    Default();
    if (!IsMainFrame() || m_bInLoop)
        return 0;
    RECT now;
    GetNormalRect(now);
    if (Same(now, m_rcStart))
        return 0;
    for (ToolSlot& s : m_slots) {
        if (!s.frame || !s.frame->m_hWnd || DockSide(s.flags) < DOCK_MAIN_RIGHT)
            continue;
        RECT r;
        PlaceDocked(s.flags, s.stored, &now, r, WorkArea());
        s.frame->MoveWindow(&r, TRUE);
    }
    // Makes the new position the reference, so a further change message without a move does
    // nothing.
    m_rcStart = now;
    return 0;
}

// Starts a drag. With m_bInLoop set, the WINDOWPOS handlers stand aside and m_rcStart keeps the
// position from before the drag, which ExitSizeMove compares with.
void CDockFrame::EnterSizeMove() {
    m_bInLoop = TRUE;
    // Clearing the pulls lets an edge that already lies on a target at the start leave it without
    // resistance.
    SetAll(m_accWork, kNoPull);
    SetAll(m_accGroup, kNoPull);
    for (RECT& a : m_accTool)
        SetAll(a, kNoPull);
    SetAll(m_accMain, kNoPull);
    m_nPendingCursor = 0;
    GetNormalRect(m_rcStart);
    m_rcLast = m_rcStart;
    BOOL full = TRUE;
    // Decides whether docked frames follow live or only at the end of the drag. If the setting
    // cannot be read, live dragging is assumed.
    m_bFullDrag = ::SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &full, 0) ? full : TRUE;
    CDockFrame* main = Main();
    if (!main)
        return;
    for (ToolSlot& s : main->m_slots) {
        if (!s.frame || !s.frame->m_hWnd)
            continue;
        ::GetWindowRect(s.frame->m_hWnd, &s.current);
        if (main == this) {
            s.flags = s.frame->GetDockFlags();
            if (DockSide(s.flags) >= DOCK_MAIN_RIGHT) {
                GetDockPlacement(s.flags, s.current, &m_rcStart, s.stored);
                s.outline.reset();
            }
        }
    }
}

void CDockFrame::ExitSizeMove() {
    m_bInLoop = FALSE;
    if (!IsMainFrame())
        return;
    RECT now;
    GetNormalRect(now);
    for (ToolSlot& s : m_slots) {
        if (!s.frame || !s.frame->m_hWnd || DockSide(s.flags) < DOCK_MAIN_RIGHT)
            continue;
        // The main frame is back where it began, as after a cancelled drag, so the docked frames
        // return to their places from before it.
        if (Same(now, m_rcStart)) {
            RECT r;
            PlaceDocked(s.flags, s.stored, &m_rcStart, r, WorkArea());
            s.frame->MoveWindow(&r, TRUE);
        } else if (!m_bFullDrag && s.outline) {
            // Without full dragging the tool frames have not moved yet, and the last outline from
            // OnMovingStep is where they belong.
            s.frame->MoveWindow(s.outline.get(), TRUE);
        }
        s.outline.reset();
    }
    Invalidate();
    UpdateWindow();
}

LRESULT CDockFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ENTERSIZEMOVE:
        EnterSizeMove();
        break;
    case WM_EXITSIZEMOVE:
        ExitSizeMove();
        break;
    case WM_MOVING:
    case WM_SIZING:
        if (lParam) {
            RECT* r = reinterpret_cast<RECT*>(lParam);
            // OnMovingStep changes the system's drag rectangle in place, which is how a snapped
            // position takes effect. Holding Shift turns snapping off for that step.
            OnMovingStep(message == WM_MOVING, *r, ::GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE);
        }
        break;
    default:
        break;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- snapping

namespace {
// An edge of a rectangle: 0 left, 1 top, 2 right, 3 bottom (the opposite one is two on).
LONG& Edge(RECT& r, int e) {
    return e == 0 ? r.left : e == 1 ? r.top : e == 2 ? r.right : r.bottom;
}
LONG EdgeOf(RECT r, int e) {
    return Edge(r, e);
}
} // namespace

// Shifts an edge by delta. In a move the opposite edge goes too, so the size is kept; (edge + 2) %
// 4 pairs left with right and top with bottom. In sizing only the one edge changes.
void CDockFrame::MoveEdge(BOOL moving, RECT& r, int edge, int delta) {
    if (delta == 0)
        return;
    Edge(r, edge) += delta;
    if (moving)
        Edge(r, (edge + 2) % 4) += delta;
    // the cursor goes along, so that the grip point stays under it; the step that move
    // causes is the frame's own
    POINT pt{0, 0};
    if (::GetCursorPos(&pt)) {
        if (edge == 0 || edge == 2)
            pt.x += delta;
        else
            pt.y += delta;
        ::SetCursorPos(pt.x, pt.y);
        // Counts the move message this cursor jump will cause, so that OnMovingStep can discard
        // it.
        ++m_nPendingCursor;
    }
}

// Pulls edge e onto target if it is within m_nSnap and has come closer in this step. Returns TRUE
// only if r was changed.
BOOL CDockFrame::SnapEdge(BOOL moving, const RECT& last, RECT& r, int e, LONG target) {
    const LONG now = EdgeOf(r, e);
    if (!moving && now == EdgeOf(last, e))
        return FALSE; // sizing: only the dragged edges move
    if (now == target)
        return FALSE;
    const LONG dist = std::labs(now - target);
    // With m_nSnap 10 and a target of 0, going from 12 to 8 snaps, as 8 is within 10 and less than
    // 12. Going from 5 to 8 does not, so an edge on its way out is not pulled back.
    if (dist > m_nSnap || dist >= std::labs(EdgeOf(last, e) - target))
        return FALSE;
    MoveEdge(moving, r, e, static_cast<int>(target - now));
    return TRUE;
}

BOOL CDockFrame::SnapToWorkArea(BOOL moving, const RECT& last, RECT& r) {
    const RECT w = WorkArea();
    BOOL snapped = FALSE;
    auto tryEdge = [&](int e) {
        const BOOL moved = SnapEdge(moving, last, r, e, EdgeOf(w, e));
        snapped = snapped || moved;
        return moved;
    };
    // The right edge is tried only if the left did not snap. In a move both shift together, so a
    // second snap would undo the first.
    if (!tryEdge(0))
        tryEdge(2);
    if (!tryEdge(1))
        tryEdge(3);
    return snapped;
}

// Holds an edge that lies on a target until the drag has pulled it more than m_nBreak in total.
// The array has two entries for each edge in the order left, top, right, bottom, with INT32_MIN
// marking an unused one.
BOOL CDockFrame::StickEdges(BOOL moving, RECT& acc, const RECT& last, RECT& r, const int* targets, BOOL) {
    // targets: for each edge (top, bottom, left, right order of handling) up to two values
    BOOL held = FALSE;
    static const int kOrder[4] = {1, 3, 0, 2};
    for (int e : kOrder) {
        const int* t = targets + e * 2;
        LONG& pull = Edge(acc, e);
        const LONG now = EdgeOf(r, e), before = EdgeOf(last, e);
        bool onEdge = false;
        for (int k = 0; k < 2; ++k)
            if (t[k] != INT32_MIN && now == t[k])
                onEdge = true;
        // Being on a target starts the hold afresh. That is why the snap functions run before this
        // one: an edge they have just placed is armed here in the same step.
        if (onEdge) {
            pull = 0;
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            if (t[k] == INT32_MIN || before != t[k])
                continue;
            const LONG step = std::labs(now - before);
            if (step > m_nBreak || pull >= m_nBreak)
                continue;
            // With m_nBreak 10, steps of 4 bring the pull to 4 and 8 and the edge is put back both
            // times. The third makes 12, the edge goes free, and the pull stays too high to hold
            // it until it meets a target again.
            pull += step;
            if (pull <= m_nBreak) {
                MoveEdge(moving, r, e, static_cast<int>(t[k] - now));
                held = TRUE;
            }
            break;
        }
    }
    return held;
}

BOOL CDockFrame::StickToWorkArea(BOOL moving, RECT& acc, const RECT& last, RECT& r) {
    const RECT w = WorkArea();
    const int t[8] = {static_cast<int>(w.left),  INT32_MIN, static_cast<int>(w.top),    INT32_MIN,
                      static_cast<int>(w.right), INT32_MIN, static_cast<int>(w.bottom), INT32_MIN};
    return StickEdges(moving, acc, last, r, t, TRUE);
}

BOOL CDockFrame::SnapToRect(BOOL moving, const RECT& t, const RECT& last, RECT& r) {
    BOOL snapped = FALSE;
    auto trySnap = [&](int e, LONG target) {
        const BOOL moved = SnapEdge(moving, last, r, e, target);
        snapped = snapped || moved;
        return moved;
    };
    // First the frame is laid against the outside of t, but only if the two overlap, or nearly do,
    // in the other direction. Otherwise it would snap to a rectangle far above or beside it.
    if (r.top <= t.bottom + m_nSnap && t.top <= r.bottom + m_nSnap) {
        if (!trySnap(0, t.right))
            trySnap(2, t.left);
    }
    if (r.left <= t.right + m_nSnap && t.left <= r.right + m_nSnap) {
        if (!trySnap(1, t.bottom))
            trySnap(3, t.top);
    }
    // Measured again because the snaps above may have moved r. Only a frame that now touches t is
    // also lined up with its ends.
    const bool vOverlap = r.top <= t.bottom && t.top <= r.bottom;
    const bool hOverlap = r.left <= t.right && t.left <= r.right;
    if ((r.left == t.right || r.right == t.left) && vOverlap) {
        if (!trySnap(1, t.top))
            trySnap(3, t.bottom);
    } else if ((r.top == t.bottom || r.bottom == t.top) && hOverlap) {
        if (!trySnap(0, t.left))
            trySnap(2, t.right);
    }
    return snapped;
}

BOOL CDockFrame::StickToRect(BOOL moving, RECT& acc, const RECT& t, const RECT& last, RECT& r) {
    // The first value of each pair is the facing edge of t, for lying against it; the second is
    // the same-named edge, for lining up with it.
    const int v[8] = {static_cast<int>(t.right), static_cast<int>(t.left),  static_cast<int>(t.bottom),
                      static_cast<int>(t.top),   static_cast<int>(t.left),  static_cast<int>(t.right),
                      static_cast<int>(t.top),   static_cast<int>(t.bottom)};
    return StickEdges(moving, acc, last, r, v, FALSE);
}

// Corrects one proposed rectangle of the drag. It tries the docked group against the work area,
// then this frame alone, then the other frames, and stops at the first that takes effect.
void CDockFrame::OnMovingStep(BOOL moving, RECT& r, BOOL shiftHeld) {
    if (Same(r, m_rcLast))
        return;
    // This step comes from the cursor jump in MoveEdge. Handling it as a drag would add to the
    // pull or undo the snap, so the last rectangle is repeated.
    if (m_nPendingCursor > 0) {
        --m_nPendingCursor;
        r = m_rcLast;
        return;
    }
    CDockFrame* main = Main();
    bool done = false;
    if (!shiftHeld) {
        // the main frame and its docked tool frames snap as one group
        bool group = false;
        RECT uLast = m_rcLast, uNew = r;
        if (main == this) {
            for (ToolSlot& s : m_slots) {
                if (!s.frame || !s.frame->m_hWnd || DockSide(s.flags) < DOCK_MAIN_RIGHT)
                    continue;
                group = true;
                RECT placed;
                PlaceDocked(s.flags, s.stored, &r, placed, WorkArea());
                // The group is treated as its bounding rectangle, so a tool frame docked on the
                // right can meet the screen edge for the main frame.
                Union(uLast, uLast, s.current);
                Union(uNew, uNew, placed);
            }
        }
        if (group) {
            RECT before = uNew;
            BOOL a = SnapToWorkArea(moving, uLast, uNew);
            BOOL b = StickToWorkArea(moving, m_accGroup, uLast, uNew);
            // The correction found for the group is passed on to the main frame. If the group
            // spans 100 to 1000 and snaps to 1010, a main frame from 100 to 800 moves to 110 to
            // 810.
            r.left += uNew.left - before.left;
            r.right += uNew.right - before.right;
            r.top += uNew.top - before.top;
            r.bottom += uNew.bottom - before.bottom;
            done = a || b;
        }
        if (!done) {
            BOOL a = SnapToWorkArea(moving, m_rcLast, r);
            BOOL b = StickToWorkArea(moving, m_accWork, m_rcLast, r);
            if (!a && !b && main) {
                bool heldOne = false;
                if (main != this && main->m_hWnd) {
                    RECT m;
                    main->GetNormalRect(m);
                    BOOL c = SnapToRect(moving, m, m_rcLast, r);
                    BOOL d = StickToRect(moving, m_accMain, m, m_rcLast, r);
                    heldOne = c || d;
                }
                // Slot i uses m_accTool[i], so the pull against one frame does not count towards
                // another. The search ends with the first frame that snaps or holds.
                for (int i = 0; i < kDockSlots && !heldOne; ++i) {
                    ToolSlot& s = main->m_slots[static_cast<size_t>(i)];
                    if (!s.frame || s.frame == this || !s.frame->m_hWnd)
                        continue;
                    // Frames docked to the main frame travel with it and cannot serve as targets
                    // for it.
                    if (main == this && DockSide(s.flags) >= DOCK_MAIN_RIGHT)
                        continue;
                    RECT t;
                    ::GetWindowRect(s.frame->m_hWnd, &t);
                    BOOL c = SnapToRect(moving, t, m_rcLast, r);
                    BOOL d = StickToRect(moving, m_accTool[static_cast<size_t>(i)], t, m_rcLast, r);
                    heldOne = c || d;
                }
            }
        }
    }
    if (main == this) {
        for (ToolSlot& s : m_slots) {
            if (!s.frame || !s.frame->m_hWnd || DockSide(s.flags) < DOCK_MAIN_RIGHT)
                continue;
            RECT placed;
            // Placed against the corrected r, so this has to follow all snapping. It also runs
            // with Shift held, since docked frames follow in any case.
            PlaceDocked(s.flags, s.stored, &r, placed, WorkArea());
            if (m_bFullDrag)
                s.frame->MoveWindow(&placed, TRUE);
            else
                s.outline = std::make_unique<RECT>(placed);
        }
    }
    // Keeps the corrected rectangle, not the proposed one; the next step measures its approach and
    // pull from here.
    m_rcLast = r;
}
