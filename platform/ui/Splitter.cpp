// The static splitter: panes laid out from their rows' and columns' sizes, with draggable bars.

#include "Splitter.h"

#include "View.h"
#include "WinApp.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CSplitterWnd::CSplitterWnd() = default;
CSplitterWnd::~CSplitterWnd() = default;

// Fails if the window already exists. The limit of 16 matches IsChildPane, which splits a pane's
// id by 16: a column 16 would read as column 0 of the next row.
BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id) {
    if (!parent || !parent->m_hWnd || rows < 1 || rows > 16 || cols < 1 || cols > 16 || m_hWnd)
        return FALSE;
    // Filled before CreateEx, because creating the window can already bring a WM_SIZE and with it
    // a layout.
    m_rows.assign(static_cast<size_t>(rows), Info{});
    m_cols.assign(static_cast<size_t>(cols), Info{});
    CRect r;
    parent->GetClientRect(&r);
    LPCTSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW));
    if (!CreateEx(0, cls, "", style | WS_CHILD | WS_CLIPCHILDREN, r, parent, id))
        return FALSE;
    return TRUE;
}

BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initialSize,
                              CCreateContext* context) {
    if (!m_hWnd || row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount() || !viewClass)
        return FALSE;
    if (GetPane(row, col))
        return FALSE; // the pane has its view already
    // A row or column has one ideal size, so the view created last in it decides. With views 100
    // and then 50 high in the same row, the row's ideal is 50.
    m_rows[static_cast<size_t>(row)].ideal = initialSize.cy;
    m_cols[static_cast<size_t>(col)].ideal = initialSize.cx;
    CObject* obj = viewClass->CreateObject();
    // The runtime class may make something other than a window; such an object is deleted and the
    // call fails.
    auto* wnd = dynamic_cast<CWnd*>(obj);
    if (!wnd) {
        delete obj;
        return FALSE;
    }
    // Stands in when the caller passes no context, and lasts only for this call.
    CCreateContext local;
    if (!context) {
        local.m_pNewViewClass = viewClass;
        local.m_pCurrentFrame = GetParentFrameOf(this);
        context = &local;
    }
    CRect r(0, 0, std::max(0L, static_cast<long>(initialSize.cx)),
            std::max(0L, static_cast<long>(initialSize.cy)));
    // The id made from row and column is the only link between a pane and its place; GetPane and
    // IsChildPane work from it.
    if (!wnd->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, r, this,
                     static_cast<UINT>(IdFromRowCol(row, col)), context)) {
        if (!wnd->m_hWnd)
            delete wnd; // a view deletes itself only once its window existed
        return FALSE;
    }
    if (auto* view = dynamic_cast<CView*>(wnd))
        context->m_pLastView = view;
    // Replaces the initial rectangle with the pane's real place in the grid.
    RecalcLayout();
    return TRUE;
}

// Gives the size from the last layout, not the ideal, and zeros for a row that does not exist.
void CSplitterWnd::GetRowInfo(int row, int& cyCur, int& cyMin) const {
    if (row < 0 || row >= GetRowCount()) {
        cyCur = cyMin = 0;
        return;
    }
    cyCur = m_rows[static_cast<size_t>(row)].current;
    cyMin = m_rows[static_cast<size_t>(row)].minimum;
}

// Only stores the values, with negatives raised to 0; they show after the next RecalcLayout.
void CSplitterWnd::SetRowInfo(int row, int cyIdeal, int cyMin) {
    if (row < 0 || row >= GetRowCount())
        return;
    m_rows[static_cast<size_t>(row)].ideal = std::max(0, cyIdeal);
    m_rows[static_cast<size_t>(row)].minimum = std::max(0, cyMin);
}

void CSplitterWnd::GetColumnInfo(int col, int& cxCur, int& cxMin) const {
    if (col < 0 || col >= GetColumnCount()) {
        cxCur = cxMin = 0;
        return;
    }
    cxCur = m_cols[static_cast<size_t>(col)].current;
    cxMin = m_cols[static_cast<size_t>(col)].minimum;
}

// Like SetRowInfo, this needs a RecalcLayout afterwards to become visible.
void CSplitterWnd::SetColumnInfo(int col, int cxIdeal, int cxMin) {
    if (col < 0 || col >= GetColumnCount())
        return;
    m_cols[static_cast<size_t>(col)].ideal = std::max(0, cxIdeal);
    m_cols[static_cast<size_t>(col)].minimum = std::max(0, cxMin);
}

CWnd* CSplitterWnd::GetPane(int row, int col) const {
    if (!m_hWnd || row < 0 || col < 0 || row >= GetRowCount() || col >= GetColumnCount())
        return nullptr;
    HWND h = ::GetDlgItem(m_hWnd, IdFromRowCol(row, col));
    return h ? CWnd::FromHandle(h) : nullptr;
}

// Accepts direct children only, so a control inside a pane does not count. The outputs are written
// only on success, and either may be null. An id 18 above the first pane id means row 1, column 2.
BOOL CSplitterWnd::IsChildPane(CWnd* wnd, int* row, int* col) {
    if (!wnd || !wnd->m_hWnd || ::GetParent(wnd->m_hWnd) != m_hWnd)
        return FALSE;
    int id = ::GetDlgCtrlID(wnd->m_hWnd) - AFX_IDW_PANE_FIRST;
    int r = id / 16, c = id % 16;
    if (id < 0 || r >= GetRowCount() || c >= GetColumnCount())
        return FALSE;
    if (row)
        *row = r;
    if (col)
        *col = c;
    return TRUE;
}

namespace {
// Shares out a length among panes: each but the last its ideal size (none when it is below
// its smallest size), the last the rest; gaps between shown panes.
void Share(std::vector<int>& sizes, const std::vector<int>& ideal, const std::vector<int>& minimum, int total,
           int gap) {
    size_t n = ideal.size();
    sizes.assign(n, 0);
    int left = total;
    for (size_t i = 0; i + 1 < n; ++i) {
        // With total 300, gap 5, ideals 100 and 20 and minimums 0 and 30, the first pane gets 100
        // and leaves 195. The second is below its minimum, so it gets 0 and uses no gap, and the
        // last pane gets 195.
        int want = ideal[i] < minimum[i] ? 0 : ideal[i];
        // Keeps room for the gap: an ideal of 100 in a total of 50 with gap 5 is cut to 45.
        want = std::min(want, std::max(0, left - gap));
        sizes[i] = want;
        left -= want + (want > 0 ? gap : 0);
    }
    // The last pane's own ideal and minimum are not consulted. The index needs at least one pane,
    // which RecalcLayout checks before calling.
    sizes[n - 1] = std::max(0, left);
}
} // namespace

void CSplitterWnd::RecalcLayout() {
    if (!m_hWnd || m_rows.empty() || m_cols.empty())
        return;
    CRect client;
    GetClientRect(&client);
    std::vector<int> ideal, minimum, heights, widths;
    for (const Info& i : m_rows) {
        ideal.push_back(i.ideal);
        minimum.push_back(i.minimum);
    }
    Share(heights, ideal, minimum, client.Height(), m_cySplitterGap);
    ideal.clear();
    minimum.clear();
    for (const Info& i : m_cols) {
        ideal.push_back(i.ideal);
        minimum.push_back(i.minimum);
    }
    Share(widths, ideal, minimum, client.Width(), m_cxSplitterGap);
    int y = 0;
    for (int r = 0; r < GetRowCount(); ++r) {
        m_rows[static_cast<size_t>(r)].current = heights[static_cast<size_t>(r)];
        int x = 0;
        for (int c = 0; c < GetColumnCount(); ++c) {
            m_cols[static_cast<size_t>(c)].current = widths[static_cast<size_t>(c)];
            // A cell may have no view yet; its space is still reserved.
            if (CWnd* pane = GetPane(r, c)) {
                int w = widths[static_cast<size_t>(c)], h = heights[static_cast<size_t>(r)];
                // A pane without area is hidden, and shown again without activation once it has
                // room.
                if (w > 0 && h > 0) {
                    ::MoveWindow(pane->m_hWnd, x, y, w, h, TRUE);
                    ::ShowWindow(pane->m_hWnd, SW_SHOWNA);
                } else {
                    ::ShowWindow(pane->m_hWnd, SW_HIDE);
                }
            }
            // A collapsed column takes no gap, just as Share counted it; otherwise the panes would
            // run past the client area.
            if (widths[static_cast<size_t>(c)] > 0)
                x += widths[static_cast<size_t>(c)] + m_cxSplitterGap;
        }
        if (heights[static_cast<size_t>(r)] > 0)
            y += heights[static_cast<size_t>(r)] + m_cySplitterGap;
    }
}

void CSplitterWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // A minimized window has no useful client size, and laying out to it would collapse the panes.
    if (type != SIZE_MINIMIZED)
        RecalcLayout();
}

// A given window takes precedence over row and column. A view inside a frame is activated through
// the frame, so that the frame's active view stays in step; other panes just get the focus.
void CSplitterWnd::SetActivePane(int row, int col, CWnd* wnd) {
    CWnd* pane = wnd ? wnd : GetPane(row, col);
    if (!pane)
        return;
    if (CFrameWnd* frame = GetParentFrameOf(this))
        if (auto* view = dynamic_cast<CView*>(pane)) {
            frame->SetActiveView(view);
            return;
        }
    pane->SetFocus();
}

// Asks the frame first and falls back to the focus window, provided that is itself a pane. When
// the result is null, row and col are left untouched.
CWnd* CSplitterWnd::GetActivePane(int* row, int* col) {
    CWnd* active = nullptr;
    if (CFrameWnd* frame = GetParentFrameOf(this))
        active = frame->GetActiveView();
    if (!active || !IsChildPane(active, row, col)) {
        CWnd* focus = CWnd::GetFocus();
        active = focus && IsChildPane(focus, row, col) ? focus : nullptr;
    }
    return active;
}

// Walks the rows as RecalcLayout places them and returns the row above the bar, or -1. With a
// first row of 100 and gap 5, y from 100 to 104 is bar 0. The last row has no bar after it, so the
// result plus one is a valid row.
int CSplitterWnd::RowBarAt(CPoint pt) const {
    int y = 0;
    for (int r = 0; r + 1 < GetRowCount(); ++r) {
        y += m_rows[static_cast<size_t>(r)].current;
        if (pt.y >= y && pt.y < y + m_cySplitterGap)
            return r;
        if (m_rows[static_cast<size_t>(r)].current > 0)
            y += m_cySplitterGap;
    }
    return -1;
}

int CSplitterWnd::ColBarAt(CPoint pt) const {
    int x = 0;
    for (int c = 0; c + 1 < GetColumnCount(); ++c) {
        x += m_cols[static_cast<size_t>(c)].current;
        if (pt.x >= x && pt.x < x + m_cxSplitterGap)
            return c;
        if (m_cols[static_cast<size_t>(c)].current > 0)
            x += m_cxSplitterGap;
    }
    return -1;
}

void CSplitterWnd::OnLButtonDown(UINT, CPoint pt) {
    m_dragRow = RowBarAt(pt);
    // Where two bars cross, the row bar wins, so a drag changes one direction only.
    m_dragCol = m_dragRow < 0 ? ColBarAt(pt) : -1;
    m_dragStart = pt;
    if (m_dragRow >= 0) {
        // The two sizes are frozen at the press, and each move is reckoned from them and the start
        // point, so rounding or clamping does not build up.
        m_dragFirst = m_rows[static_cast<size_t>(m_dragRow)].current;
        m_dragSecond = m_rows[static_cast<size_t>(m_dragRow) + 1].current;
    } else if (m_dragCol >= 0) {
        m_dragFirst = m_cols[static_cast<size_t>(m_dragCol)].current;
        m_dragSecond = m_cols[static_cast<size_t>(m_dragCol) + 1].current;
    }
}

void CSplitterWnd::OnMouseMove(UINT flags, CPoint pt) {
    if (!(flags & MK_LBUTTON) || (m_dragRow < 0 && m_dragCol < 0))
        return;
    // the bar moves between the two panes it divides; the last pane keeps the rest
    if (m_dragRow >= 0) {
        // With 100 and 195 at the start, dragging 50 down gives 150 and leaves 145 for the second
        // row. The clamp holds the bar within the 295 the two share. A result below the row's
        // minimum makes Share collapse it.
        int first = std::clamp(m_dragFirst + (pt.y - m_dragStart.y), 0, m_dragFirst + m_dragSecond);
        m_rows[static_cast<size_t>(m_dragRow)].ideal = first;
        // The second row needs a new ideal only when it is not the last, since the last takes what
        // is left. Keeping the sum constant stops the rows further down from moving.
        if (m_dragRow + 2 < GetRowCount())
            m_rows[static_cast<size_t>(m_dragRow) + 1].ideal = m_dragFirst + m_dragSecond - first;
    } else {
        int first = std::clamp(m_dragFirst + (pt.x - m_dragStart.x), 0, m_dragFirst + m_dragSecond);
        m_cols[static_cast<size_t>(m_dragCol)].ideal = first;
        if (m_dragCol + 2 < GetColumnCount())
            m_cols[static_cast<size_t>(m_dragCol) + 1].ideal = m_dragFirst + m_dragSecond - first;
    }
    RecalcLayout();
}

void CSplitterWnd::OnLButtonUp(UINT flags, CPoint pt) {
    // Applies the release point as a final move. The flags no longer contain MK_LBUTTON at that
    // moment, and OnMouseMove would return without it.
    if (m_dragRow >= 0 || m_dragCol >= 0)
        OnMouseMove(flags | MK_LBUTTON, pt);
    m_dragRow = m_dragCol = -1;
}

BOOL CSplitterWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
    // The message carries no position, so the cursor is read in screen coordinates and converted
    // for the bar tests.
    POINT pt{};
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    if (RowBarAt(CPoint(pt.x, pt.y)) >= 0) {
        ::SetCursor(::LoadCursor(nullptr, IDC_SIZENS));
        // TRUE ends the handling here, so the default does not set the ordinary cursor again.
        return TRUE;
    }
    if (ColBarAt(CPoint(pt.x, pt.y)) >= 0) {
        ::SetCursor(::LoadCursor(nullptr, IDC_SIZEWE));
        return TRUE;
    }
    return CWnd::OnSetCursor(wnd, hitTest, message);
}
