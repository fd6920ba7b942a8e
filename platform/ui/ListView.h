#pragma once
// The class library's list view: a view whose window is a list view control, so the view
// is the list (GetListCtrl). Its own notifications (LVN_...) reach it through reflection
// (ON_NOTIFY_REFLECT in the derived view's message map).

#include "CommCtrl.h"
#include "View.h"

class CListView : public CView {
    DECLARE_DYNCREATE(CListView)
public:
    CListView();
    ~CListView() override;
    // The view's window seen as its list control.
    CListCtrl& GetListCtrl() const;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void PostNcDestroy() override;

protected:
    mutable CListCtrl m_list;
};
