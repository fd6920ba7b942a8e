#pragma once
// The frame window base of the main frame and of its tool frames (the bookmarks window): a
// stored placement (read at creation, written at destruction), magnetic edges while moving
// or sizing, and a family of windows that follow the main frame, share its enabled state and
// stay out of the taskbar through a hidden owner frame.

#include "FrameWnd.h"

#include <array>
#include <memory>

class CDockFrame;

// Dock flags: side << 16 | alignment bits.
constexpr int DOCK_FREE = 0;
constexpr int DOCK_WORK_LEFT = 1;
constexpr int DOCK_WORK_RIGHT = 2;
constexpr int DOCK_WORK_TOP = 3;
constexpr int DOCK_WORK_BOTTOM = 4;
constexpr int DOCK_MAIN_RIGHT = 5;  // left edge on the main window's right edge
constexpr int DOCK_MAIN_LEFT = 6;   // right edge on the main window's left edge
constexpr int DOCK_MAIN_BOTTOM = 7; // top edge on the main window's bottom edge
constexpr int DOCK_MAIN_TOP = 8;    // bottom edge on the main window's top edge
constexpr int DOCK_ALIGN_LEAD = 1;  // the leading edges along the shared side are equal
constexpr int DOCK_ALIGN_TRAIL = 2; // the trailing edges are equal
constexpr int MakeDockFlags(int side, int align) {
    return side << 16 | align;
}
constexpr int DockSide(int flags) {
    return flags >> 16;
}
constexpr int DockAlign(int flags) {
    return flags & 3;
}

constexpr int kDockSlots = 5;

// The geometry of stored placements (no window is touched; work is the work area).
// The rectangle a stored placement gives; main may be null.
void PlaceDocked(int flags, const RECT& stored, const RECT* main, RECT& out, const RECT& work);
void PlaceDocked(int flags, const RECT& stored, const RECT* main, RECT& out);
// The stored placement of a frame rectangle; main may be null.
void GetDockPlacement(int flags, const RECT& frame, const RECT* main, RECT& out);
// Whether enough of the rectangle lies on the work area (margins: -1 the whole width or height).
BOOL IsRectOnWorkArea(const RECT& rect, const RECT& margins, const RECT& work);
BOOL IsRectOnWorkArea(const RECT& rect, const RECT& margins);
// The dock flags of a frame rectangle against the main window (null for the main frame itself)
// and the work area.
int ComputeDockFlags(const RECT& frame, const RECT* main, const RECT& work);
// The work area of the screen.
RECT GetWorkArea();

class CDockFrame : public CFrameWnd {
public:
    CDockFrame();
    ~CDockFrame() override;

    struct ToolSlot {
        CDockFrame* frame = nullptr;
        int flags = 0;
        RECT stored{0, 0, 0, 0};
        RECT current{0, 0, 0, 0};
        std::unique_ptr<RECT> outline;
    };

    // Told by a tool frame that it is closing (the main frame overrides it).
    virtual void OnToolFrameClosed(CDockFrame* toolFrame);
    // Shows (SW_SHOW) or hides (SW_HIDE) every attached tool frame (main frame only).
    virtual void ShowToolFrames(int cmd);

    void SetTopMost(BOOL on);
    int GetDockFlags();
    void GetNormalRect(RECT& rect);
    void ReadPlacement(int& flags, RECT& rect);
    void SavePlacement(int flags, const RECT& rect);

    // Attaches a tool frame to the first free slot; FALSE when all are taken.
    BOOL AttachToolFrame(CDockFrame* frame);
    void DetachToolFrame(CDockFrame* frame);
    ToolSlot& Slot(int i) { return m_slots[static_cast<size_t>(i)]; }
    BOOL IsMainFrame() const;

    // Snapping of one move or size step (proposed is changed in place); TRUE when an edge
    // snapped or is held.
    BOOL SnapToWorkArea(BOOL moving, const RECT& last, RECT& proposed);
    BOOL StickToWorkArea(BOOL moving, RECT& accum, const RECT& last, RECT& proposed);
    BOOL SnapToRect(BOOL moving, const RECT& target, const RECT& last, RECT& proposed);
    BOOL StickToRect(BOOL moving, RECT& accum, const RECT& target, const RECT& last, RECT& proposed);
    // One move (moving TRUE) or size step with the proposed rectangle.
    void OnMovingStep(BOOL moving, RECT& proposed, BOOL shiftHeld);
    void EnterSizeMove();
    void ExitSizeMove();
    // The work area used by the snapping (tests give their own).
    void SetWorkAreaForTest(const RECT& work) {
        m_testWork = work;
        m_haveTestWork = true;
    }

    CString m_placementKey;
    RECT m_rcDefault{0, 0, 100, 100};
    RECT m_rcMargins{60, -1, 40, 40};
    RECT m_rcCascade{0, 0, 0, 0};
    int m_nSnap = 15;
    int m_nBreak = 10;
    int m_nPendingCursor = 0;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnEnable(BOOL enable);
    afx_msg void OnActivateApp(BOOL active, DWORD threadId);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg LRESULT OnWindowPosChanging(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnWindowPosChanged(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    // Whether the hiding animation of the main frame runs (tool frames are not shown meanwhile).
    static BOOL s_bHideEffect;
    friend class CMainFrame;

private:
    RECT WorkArea() const;
    BOOL StickEdges(BOOL moving, RECT& accum, const RECT& last, RECT& proposed, const int* targets,
                    BOOL workArea);
    void MoveEdge(BOOL moving, RECT& r, int edge, int delta);
    // Moves one edge (0 left, 1 top, 2 right, 3 bottom) of the proposed rectangle onto the
    // target when it came closer to it and is within the snap distance; when sizing, only an
    // edge that is dragged. TRUE when it moved.
    BOOL SnapEdge(BOOL moving, const RECT& last, RECT& r, int edge, LONG target);
    CDockFrame* Main() const;

    RECT m_rcLast{0, 0, 0, 0};
    RECT m_rcStart{0, 0, 0, 0};
    RECT m_accWork{0, 0, 0, 0};
    RECT m_accGroup{0, 0, 0, 0};
    std::array<RECT, kDockSlots> m_accTool{};
    RECT m_accMain{0, 0, 0, 0};
    BOOL m_bFullDrag = TRUE;
    BOOL m_bInLoop = FALSE;
    std::array<ToolSlot, kDockSlots> m_slots;
    RECT m_testWork{0, 0, 0, 0};
    bool m_haveTestWork = false;
};

// The main frame of the family (set by the main frame's constructor).
extern CDockFrame* g_pMainFrame;
// The hidden tool-window frame that owns the tool frames (created with the main frame).
extern CFrameWnd g_ToolOwnerFrame;
