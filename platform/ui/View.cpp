/*
 * Gives a view its default window class, its first-update hook and its end of life.
 * WM_INITIALUPDATE is passed on to the virtual OnInitialUpdate. When the window goes, the view
 * first withdraws as the frame's active view and PostNcDestroy then deletes the object, so a view
 * must be created with new.
 */
#include "View.h"

#include "WinApp.h"

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_MESSAGE(WM_INITIALUPDATE, &CView::OnInitialUpdateMessage)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CView::CView() = default;
CView::~CView() = default;

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
    return TRUE;
}

BOOL CView::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                   void* context) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

CFrameWnd* CView::GetParentFrame() const { return GetParentFrameOf(this); }

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
    OnInitialUpdate();
    return 0;
}

void CView::OnInitialUpdate() {}

void CView::OnActivateView(BOOL, CView*, CView*) {}

void CView::OnDestroy() {
    // The frame would otherwise keep a pointer to an object that PostNcDestroy deletes.
    if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this)
        frame->SetActiveView(nullptr, FALSE);
    CWnd::OnDestroy();
}

// A view made by its frame belongs to its window.
void CView::PostNcDestroy() { delete this; }
