#pragma once
// The main window's line list: one row per telephone line with its name, its status and status
// icon, the user logged in on it and the time of the call in progress. A right click opens the
// line's popup menu. The column widths are kept as percentages of the main window's width in
// the Wnd store (MainCol).

#include "ListCtrlPrc.h"
#include "Menu.h"

#include <memory>

class TD;

class View : public CListCtrlPrc {
public:
    View();
    ~View() override;

    // Creates the list as child 111 of the frame, over the rectangle.
    BOOL CreateView(CWnd* frame, const RECT& rect);
    // Rebuilds the rows from the lines ("No devices" without any); selects row 0.
    void RefillDevices();
    // Column 1 and the status icon of a row.
    void SetDevStatus(int row, DWORD status);
    void DeleteDevRow(int row);
    // Clears the line's Close option, writes its store, initialises it and starts its service.
    void StartServiceOne(int index);

    // The texts and icons of the list.
    static CString GetStatusText(DWORD status);
    static int GetStatusImage(DWORD status);
    // "%0*d:%02d:%02d" of a number of seconds (hours at least two digits).
    static CString GetSessionTimeText(int seconds);

    // The popup's enabling for the line of a row (null: all greyed).
    static BOOL CanStart(TD* line);
    static BOOL CanHangUp(TD* line);
    static BOOL CanClose(TD* line);

    // Opens the popup menu for the selected row at a screen point; the chosen command is run.
    void ShowPopup(CPoint screen);

protected:
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    afx_msg LRESULT OnMessCurUser(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessSessTime(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCmdPopupMenu(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    void InitList();
    int GetSelectedRow() const;
    TD* GetSelectedLine() const;
    void EnablePopup(CMenu* popup, TD* line);

    CMenu m_menu;
    std::unique_ptr<CImageList> m_images;
};

// The line list of the main window (null while there is none).
View* GetLineView();
