#pragma once
// The bookmark window: a docking tool frame beside the main window with its menu, its toolbar
// and a splitter holding the bookmark list above the note editor.

#include "DockFrame.h"
#include "Menu.h"
#include "Splitter.h"
#include "TipToolBar.h"

class CMainFrame;
class CMainView;
class CBookViewList;
class CBookViewNote;

class CBookFrame : public CDockFrame {
public:
    explicit CBookFrame(CMainFrame* main);
    ~CBookFrame() override;

    // Places and creates the window (owned by the hidden owner frame); FALSE on failure.
    BOOL CreateFrame();
    CBookViewList* GetBookList() const;
    CBookViewNote* GetBookNote() const;
    CTipToolBar& GetToolBar() { return m_toolBar; }
    void OnBookCmd(UINT cmd);
    void OnUpdateBookCmd(CCmdUI* ui);
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // The default pane heights for a client height (list 60 %, the note the rest).
    static void PaneHeights(int stored0, int stored1, int client, int& list, int& note);

protected:
    BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CTipToolBar m_toolBar;
    CSplitterWnd m_split;
    CMainFrame* m_main;
    CMainView* m_view = nullptr;
    CMenu m_menu;
};
