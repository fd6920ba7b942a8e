#pragma once
// The class library's static splitter: a child window (normally a frame's first pane) divided
// into rows and columns of panes, each a view created by run-time class, with bars between
// them that the user drags to share out the room. Each pane's child id is
// AFX_IDW_PANE_FIRST + 16 x row + column.

#include "FrameWnd.h"
#include "RuntimeClass.h"

#include <vector>

class CSplitterWnd : public CWnd {
public:
    CSplitterWnd();
    ~CSplitterWnd() override;

    // rows and columns: 1 to 16 each
    BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE,
                      UINT id = AFX_IDW_PANE_FIRST);
    // The view of one pane, of the size asked for (its row's and column's ideal sizes).
    virtual BOOL CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initialSize,
                            CCreateContext* context);
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const { return static_cast<int>(m_cols.size()); }
    // Current and smallest size; a row below its smallest size is hidden (0).
    void GetRowInfo(int row, int& cyCur, int& cyMin) const;
    void SetRowInfo(int row, int cyIdeal, int cyMin);
    void GetColumnInfo(int col, int& cxCur, int& cxMin) const;
    void SetColumnInfo(int col, int cxIdeal, int cxMin);
    CWnd* GetPane(int row, int col) const;
    int IdFromRowCol(int row, int col) const { return AFX_IDW_PANE_FIRST + row * 16 + col; }
    BOOL IsChildPane(CWnd* wnd, int* row, int* col);
    // Lays the panes out from the ideal sizes: every row but the last gets its ideal height,
    // the last what is left (the same for columns).
    virtual void RecalcLayout();
    void SetActivePane(int row, int col, CWnd* wnd = nullptr);
    CWnd* GetActivePane(int* row = nullptr, int* col = nullptr);

    // the gap between panes and the border of the splitter's area, in pixels
    int m_cxSplitterGap = 6, m_cySplitterGap = 6;
    DICT_DECLARE_RUNTIME_CLASS(CSplitterWnd)

protected:
    struct Info {
        int ideal = 0;
        int minimum = 0;
        int current = 0;
    };
    std::vector<Info> m_rows, m_cols;
    // dragging a bar: which row or column ends at it (-1: none)
    int m_dragRow = -1, m_dragCol = -1;
    CPoint m_dragStart;
    int m_dragFirst = 0, m_dragSecond = 0;

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnLButtonDown(UINT flags, CPoint pt);
    afx_msg void OnMouseMove(UINT flags, CPoint pt);
    afx_msg void OnLButtonUp(UINT flags, CPoint pt);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void PostNcDestroy() override {}
    // The row (or column) whose bar is at a client point, -1 when none.
    int RowBarAt(CPoint pt) const;
    int ColBarAt(CPoint pt) const;
    DECLARE_MESSAGE_MAP()
};
