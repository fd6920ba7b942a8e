#pragma once
// The class library's view: a child window of a frame that shows the frame's content and
// gets the initial update when the frame is ready. Views delete themselves with their window.

#include "FrameWnd.h"

class CView : public CWnd {
public:
    CView();
    ~CView() override;

    BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    CFrameWnd* GetParentFrame() const;
    // Called once the frame has all its views (WM_INITIALUPDATE).
    virtual void OnInitialUpdate();
    virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void PostNcDestroy() override;
    DICT_DECLARE_RUNTIME_CLASS(CView)

protected:
    afx_msg LRESULT OnInitialUpdateMessage(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()
};
