#pragma once
// corvane's main window: a fixed-size frame around the main view, with the toolbar, the two
// main menus, the accelerator table and the tool tips, trimmed by edition; it routes commands
// to the view, takes a file handed over by a second copy, asks the closing questions, and
// keeps the window states (normal, minimised, in the tray, hidden) and the tray icon.

#include "AccelTable.h"
#include "TipTexts.h"
#include "ControlBar.h"
#include "DockFrame.h"
#include "Menu.h"
#include "ServerView.h"
#include "ShellApi.h"
#include "Sync.h"

#include <memory>

#if CORVANE_HAVE_VIEW
#include "MainViewHost.h"
#endif

class CMainView;
class CControlBar;
class CBookFrame;
class CThinFrame;

#ifndef WM_QUERYENDSESSION
#define WM_QUERYENDSESSION 0x0011
#endif

// Window states.
constexpr int FRAME_NORMAL = -1;
constexpr int FRAME_MINIMIZED = 0;
constexpr int FRAME_TRAY = 1;
constexpr int FRAME_HIDDEN = 2;

constexpr UINT_PTR TIMER_FLASH = 1;
constexpr UINT_PTR TIMER_ICONBLINK = 2;

class CMainFrame : public CDockFrame,
                   public IServerView
#if CORVANE_HAVE_VIEW
    ,
                   public IMainViewHost
#endif
{
public:
    CMainFrame();
    ~CMainFrame() override;

    BOOL LoadFrame(UINT idResource, DWORD defaultStyle = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                   CCreateContext* context = nullptr) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

    // --- menus, accelerators, toolbar ---
    void BuildAccelTable();
    void BuildMenus();
    void AddAccelTexts(CMenu& menu);
    // Removes the first item with the id from the submenu at the position, with one of the
    // separators around it when they would be doubled or left at an end.
    static void RemoveMenuItem(CMenu& menu, int subPos, UINT id);
    static void RemoveMenuItem(HMENU menu, UINT id);
    void SetFrameMenu(BOOL second);
    void SetMenuText(UINT id, const char* text);
    CMenu& GetMainMenu(BOOL second) {
        return second ? m_menu2 : m_menu1;
    }
    CMenu& GetTrayMenu() {
        return m_trayMenu;
    }
    CAccelTable& GetAccelTable() {
        return m_accel;
    }
    BOOL IsToolBarVisible();
    CToolBar* GetToolBar();
    const CMainTipTexts& GetTipTexts() const {
        return m_tips;
    }

    // --- title ---
    void SetTitleText(const char* text, int percent)
#if CORVANE_HAVE_VIEW
        override
#endif
        ;
    int GetLastPercent() const {
        return m_nLastPercent;
    }

    // --- window states and tray icon ---
    void Minimize();
    void Restore();
    int GetState() const {
        return m_nState;
    }
    void OnViewState(int state);
    void SetBlink(BOOL on, int iconId);
    void SetStateIcon(int iconId);
    int GetIconId() const {
        return m_nIconId;
    }
    void StartFlash();
    void StopFlash();
    BOOL IsFlashing() const {
        return m_bFlashing;
    }
    void TrackTrayMenu();
    void TrackOleTrayMenu();
    // Prepares the tray menu for showing (texts and greyed items) without opening it.
    void PrepareTrayMenu(BOOL automation);
    // Runs a command chosen from the tray menu.
    void RunTrayCommand(UINT cmd, BOOL automation);
    const NOTIFYICONDATA& GetTrayData() const {
        return m_nid;
    }

    // --- commands ---
    void OnViewCmd(UINT id);
    void OnUpdateViewCmd(CCmdUI* cmdUI);
    void OnBookCmd(UINT id);
    // Puts the recent files into the "&File" menu in place of its recent-file items.
    void UpdateRecentMenu(HMENU file);
    // A global hot key (the command index of the hot-key table).
    void OnHotKey(UINT id);
    // The hand-over of a second copy: the file (may be null) and whether to play it.
    BOOL TakeOverFile(const char* path, BOOL play);
    // WM_COPYDATA of a second copy; sender is its process id (0 when unknown).
    LRESULT OnCopyDataFrom(DWORD sender, const COPYDATASTRUCT* cds);

    // --- the view ---
    CMainView* GetMainView() const {
        return m_pView;
    }
    void FitToView();
    BOOL ViewOpenFile(BOOL noPrompt, const char* path);
    void ViewNewFile(BOOL noPrompt);
    void ViewCloseFile(BOOL noPrompt);
    void ViewStop();
    void ViewPause(int mode);
    void ViewStartRec(int mode);
    void ViewDoCommand(UINT id);
    BOOL ViewCheckCmd(UINT id);
    void ViewUpdate();
    BOOL ViewSaveModified(int kind);
    BOOL ViewExitClip();
    CString ViewTitleName();
    BOOL ViewIsPlaying();
    BOOL ViewIsRecording();
    BOOL ViewIsPaused();

    // IServerView: what the automation object reads.
    HWND GetViewWnd() override;
    HWND GetFrameWnd() override {
        return m_hWnd;
    }
    BOOL IsPlaying() override {
        return ViewIsPlaying();
    }
    BOOL IsRecording() override {
        return ViewIsRecording();
    }
    BOOL IsPaused() override {
        return ViewIsPaused();
    }
    CWaveFile* GetWaveFile() override;
    void SetExclusiveOpen(BOOL on) override;
    BOOL GetExclusiveOpen() override;
    double GetPosSec() override;
    double GetRecSeconds() override;
    DWORD GetRecBytes() override;
    DWORD GetRecParts() override;
    int GetTrayState() override {
        return m_nState == FRAME_TRAY ? 1 : 0;
    }

#if CORVANE_HAVE_VIEW
    // IMainViewHost: what the view asks of the application and its frame.
    BOOL IsPlayerOnly() override;
    BOOL IsMailLoaded() override;
    CTapiDevs* GetTapiDevs() override;
    const CWaveDevs* GetWaveInDevs() override;
    const CWaveDevs* GetWaveOutDevs() override;
    const CMixerDevs* GetMixerDevs() override;
    void AddToRecentFileList(const char* path) override;
    void RemoveRecentFile(const char* path) override;
    void OnFrameCommand(UINT id) override;
    BOOL IsGeneralTraceOpen() override;
    void RunDebugDlg(CWnd* parent) override;
    BOOL IsFrameForeground() override;
    void SetFrameTopMost(BOOL on) override {
        SetTopMost(on);
    }
    void ApplyPriority() override;
    BOOL DoOpenFileDlg(CString& path, UINT titleId) override;
    CString GetAccelKeyText(UINT cmd) override;
    UINT GetClipFormat() override;
    HWND GetSafeOwner() override;
    int RunStandWiz(HWND owner, const CWDevSet& play, const CWSchem& scheme, const CWDevSet& rec, const char* folder,
                    const double* params, double* level) override;
    CHotKeys* GetHotKeys() override;
    CString GetProdName() override;
    HANDLE GetInstanceLock(int mode) override;
    void FitFrameToView() override {
        FitToView();
    }
    void OnMarkPanel(BOOL shown) override;
    HWND GetThinFrame() override;
    CString GetTipText(UINT cmd) override {
        return m_tips.GetText(cmd);
    }
    void SetTipText(UINT cmd, const char* text) override {
        m_tips.SetText(cmd, text);
    }
    void SetTipFormatted(UINT cmd, const char* argument) override {
        m_tips.SetFormatted(cmd, argument);
    }
    CString GetProfileTipName() override;
    BOOL ShowBookWnd(BOOL show) override;
    void AddAccelTexts(HMENU menu) override;
#endif
    // Replaces the main window by the thin strip, or the strip by the main window again.
    void ToggleThinView();
    // The bookmark window while it is open, else null.
    CBookFrame* GetBookFrame() const {
        return m_bookFrame;
    }

    // The names of the two mutexes of the window states for an edition code.
    static CString HideAllMutexName(const char* edition);
    static CString SysTrayMutexName(const char* edition);

protected:
    BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnSysCommand(UINT cmd, LPARAM lParam);
    afx_msg void OnEnable(BOOL enable);
    afx_msg void OnActivateApp(BOOL active, DWORD threadId);
    afx_msg LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnViewStateMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnOleTrayAdd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnOleTrayDel(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHkRegister(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnAPauseDlg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnFcFreeDev(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnQueryEndSessionMsg(WPARAM wParam, LPARAM lParam);
    afx_msg void OnAbout();
    afx_msg void OnToolTipText(NMHDR* nm, LRESULT* result);
    DECLARE_MESSAGE_MAP()

public:
    BOOL OnQueryEndSession();
    void OnToolFrameClosed(CDockFrame* toolFrame) override;

private:
    void CreateToolBar();
    void LoadTrayMenu();
    void TrayAdd(const char* tip);
    void TrayDel();
    BOOL CloseQuestion(); // FALSE: the close waits for the background operation
    void SetBlinkTimer(BOOL on);

    CMenu m_menu1;
    CMenu m_menu2;
    NOTIFYICONDATA m_nid{};
    CMenu m_trayMenu;
    int m_nNormalIcon = 192;
    int m_nBlinkFrame = 0;
    int m_nIconId = 0;
    HICON m_hIconCur = nullptr;
    BOOL m_bTrayButton = FALSE;
    CToolBar* m_pToolBar = nullptr;
    std::unique_ptr<CToolBar> m_toolBarOwned;
    CMainTipTexts m_tips;
    int m_nFlashLeft = 0;
    int m_nFlashInterval = 0;
    BOOL m_bFlashing = FALSE;
    int m_nLastPercent = -1;
    std::unique_ptr<CMutex> m_hideAll;
    std::unique_ptr<CMutex> m_sysTray;
    BOOL m_bHoldHideAll = FALSE;
    BOOL m_bHoldSysTray = FALSE;
    int m_nState = FRAME_NORMAL;
    BOOL m_bSecondMenu = FALSE;
    CAccelTable m_accel;
    CMainView* m_pView = nullptr;
    CWnd* m_pPlainView = nullptr; // the pane when the program has no main view
    BOOL m_bTrayShown = FALSE;
    CBookFrame* m_bookFrame = nullptr; // deletes itself when its window goes
    HWND m_thinWnd = nullptr;          // the thin strip's window (its object deletes itself with it)
};

CMainFrame* GetMainFrame();
