// The list view: a view made of the list view control's window class.

#include "ListView.h"

IMPLEMENT_DYNCREATE(CListView, CView)

CListView::CListView() = default;

CListView::~CListView() {
    m_list.m_hWnd = nullptr;
}

BOOL CListView::PreCreateWindow(CREATESTRUCT& cs) {
    dict::ui::RegisterCommonControlClasses();
    if (!cs.lpszClass)
        cs.lpszClass = WC_LISTVIEW;
    return CView::PreCreateWindow(cs);
}

CListCtrl& CListView::GetListCtrl() const {
    m_list.m_hWnd = m_hWnd;
    return m_list;
}

void CListView::PostNcDestroy() {
    m_list.m_hWnd = nullptr; // the control object never owns the window
    CView::PostNcDestroy();
}
