#pragma once
// The telephone server's main window: it carries the line list, the menu bar and the tray icon,
// and it is the program's post office. Every message of the WM_MESS family that the lines, the
// engine clients, the call sessions and the worker threads send to the application arrives
// here, and so do the line timers. It runs the jobs that follow a saved recording: the alert
// pop-up and sound itself, a worker thread for each e-mail and copy job.

#include "FrameWnd.h"
#include "Menu.h"
#include "ShellApi.h"

#include <memory>

class CListPlayFile;
class CAlertJob;
class View;

class Frm : public CFrameWnd {
public:
    explicit Frm(UINT showMeMessage);
    ~Frm() override;

    void RefreshDevices();
    // Works off the copies that wait in the data file's retry queues, for users who may never
    // save again: at start-up, then on a timer that backs off while copies keep waiting.
    void RetryQueuedCopies();
    void HangUpDev(int index);
    void OpenMainWindow();
    void MinimizeToTray();
    void ShowMenuSysTray();
    BOOL CanStartAll();
    BOOL CanCloseAll();
    // Runs a command of the main menu or the tray menu.
    void RunCommand(UINT id);
    // The Settings menu's backup and restore of the whole configuration.
    void BackupConf();
    void RestoreConf();

    View* GetView() { return m_view.get(); }
    CListPlayFile* GetAlertPlayer() { return m_alert.get(); }
    BOOL IsTrayIconShown() const { return m_trayShown; }
    // Handles an alert job (and frees it).
    void HandleAlertJob(std::unique_ptr<CAlertJob> job);

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    // The number of the registered show-yourself message (the message map reads it here).
    static UINT s_showMe;
    // A stop request from outside (Ctrl+C, SIGTERM, the terminal gone): the first closes the
    // program as File -> Exit does, without the question; a second one, while that runs, ends it.
    static BOOL OnStopRequest(DWORD ctrlType);

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnActivateApp(BOOL active, DWORD thread);
    afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
    afx_msg void OnCommandMenu(UINT id);
    afx_msg void OnAppExit();
    afx_msg void OnListRClick(NMHDR* hdr, LRESULT* result);
    afx_msg LRESULT OnWmClose(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowMe(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessError(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessLineEvent(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessPlayPrompt(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessDigit(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessDevError(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessEngineGone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessEngineCall(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessTray(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessAlrNewRec(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessAlrMail(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessSmtpEnd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessLocStopPlay(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessLocError(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMessCopyRec(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void LogDebugging(const CString& text);
    void EnableMainMenu(CMenu* popup);
    void CloseAllServices();
    void StartAllServices();
    // Ends every call (saving what it holds) and waits for the filing of what was saved.
    void FinishCalls();

    UINT m_showMe;
    NOTIFYICONDATA m_tray{};
    BOOL m_trayShown = FALSE;
    CMenu m_trayMenu;
    BOOL m_trayButton = FALSE;
    std::unique_ptr<CListPlayFile> m_alert;
    std::unique_ptr<View> m_view;
    CRect m_normalRect; // the last rectangle of the window in its normal state
    UINT m_retryMs = 60000; // the period of the retry timer
    BOOL m_closing = FALSE;
};
