// What the main frame asks of the main view, and what the automation object reads of it.
// A program built without the main view has a plain pane: it holds no sound, allows no
// command and answers every automation request with success.

#include "MainFrame.h"

#include "MainApp.h"
#include "appres.h"
#include "DebugDlg.h"
#include "StandWizSheet.h"

#include "Resource.h"

// The frame takes the size of its view (the form's template) and its bars.
void CMainFrame::FitToView() {
    // Goes through GetViewWnd, so the same code fits the frame to the main view or to the plain
    // pane.
    HWND v = GetViewWnd();
    if (!m_hWnd || !v)
        return;
    RECT vr{0, 0, 0, 0};
    ::GetWindowRect(v, &vr);
    int w = vr.right - vr.left, h = vr.bottom - vr.top;
    if (w <= 0 || h <= 0)
        return;
    RECT wr, cr;
    GetWindowRect(&wr);
    GetClientRect(&cr);
    // What the frame needs beyond its client area: borders in width, and caption and menu as well
    // in height.
    int extraW = (wr.right - wr.left) - (cr.right - cr.left);
    int extraH = (wr.bottom - wr.top) - (cr.bottom - cr.top);
    if (extraW < 0)
        extraW = 0;
    if (extraH < 0)
        extraH = 0;
    // The toolbar lies inside the client area, so its height isn't part of extraH and is added
    // separately, and only while it is visible.
    int bar = 0;
    if (CWnd* tb = GetToolBar(); tb && tb->m_hWnd && tb->IsWindowVisible()) {
        RECT br;
        tb->GetWindowRect(&br);
        bar = br.bottom - br.top;
    }
    // A view of 400 x 200 with 16 and 59 extra and a toolbar of 28 gives a frame of 416 x 287.
    SetWindowPos(nullptr, 0, 0, w + extraW, h + extraH + bar, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RecalcLayout();
}

#if CORVANE_HAVE_VIEW
#include "MainView.h"

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    // Has to come before CreateView, so that the view already has its host while it is being
    // created.
    CMainView::SetHost(this);
    // Works on a copy, so the caller's context keeps its own view class and frame.
    CCreateContext ctx;
    if (context)
        ctx = *context;
    ctx.m_pNewViewClass = RUNTIME_CLASS(CMainView);
    ctx.m_pCurrentFrame = this;
    CWnd* view = CreateView(&ctx, AFX_IDW_PANE_FIRST);
    m_pView = dynamic_cast<CMainView*>(view);
    if (m_pView && m_pView->m_hWnd) {
        // the form's own size, from its template
        if (const dict::ui::DialogRes* res =
                dict::ui::FindDialogRes(static_cast<int>(CMainView::ChooseTemplate()))) {
            // The template's size is in dialog units, and the mapping to pixels depends on the
            // form's font, so the window must exist first. With base units of 8 x 16, 200 x 100
            // units become 400 x 200 pixels. FitToView later measures the window sized here.
            RECT r{0, 0, res->cx, res->cy};
            ::MapDialogRect(m_pView->m_hWnd, &r);
            ::SetWindowPos(m_pView->m_hWnd, nullptr, 0, 0, r.right, r.bottom,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // FALSE makes the creation of the frame fail, so a frame doesn't come up without its view.
    return m_pView ? TRUE : FALSE;
}

BOOL CMainFrame::ViewOpenFile(BOOL noPrompt, const char* path) {
    if (!m_pView || !path)
        return FALSE;
    // the user's path stops first and asks about the clipboard and unsaved changes
    return m_pView->OpenFile(noPrompt ? 1 : 0, path);
}
void CMainFrame::ViewNewFile(BOOL noPrompt) {
    if (m_pView)
        m_pView->NewFile(noPrompt);
}
void CMainFrame::ViewCloseFile(BOOL noPrompt) {
    // the view without a sound: a player-only start has nothing to record into
    if (m_pView)
        m_pView->CloseFile(noPrompt);
}
void CMainFrame::ViewStop() {
    if (m_pView)
        m_pView->StopView();
}
void CMainFrame::ViewPause(int mode) {
    if (m_pView)
        m_pView->PauseView(mode != 0);
}
void CMainFrame::ViewStartRec(int mode) {
    if (m_pView)
        m_pView->StartRecView(mode != 0);
}
void CMainFrame::ViewDoCommand(UINT id) {
    if (m_pView)
        m_pView->DoCommand(id);
}
// Without a view the answer is FALSE, which greys the commands in PrepareTrayMenu.
BOOL CMainFrame::ViewCheckCmd(UINT id) {
    return m_pView ? m_pView->CheckCmd(id) : FALSE;
}
void CMainFrame::ViewUpdate() {
    // Restore calls this whatever the view's condition, so the window is checked as well as the
    // object.
    if (m_pView && m_pView->m_hWnd)
        m_pView->UpdateView();
}
BOOL CMainFrame::ViewSaveModified(int kind) {
    // Without a view there is nothing to save, and TRUE tells the caller so.
    return m_pView ? m_pView->SaveModified(kind) : TRUE;
}
BOOL CMainFrame::ViewExitClip() {
    return m_pView ? m_pView->ExitClip() : TRUE;
}
CString CMainFrame::ViewTitleName() {
    // Either the view or its sound may be missing; both give an empty name.
    CWaveFile* w = m_pView ? m_pView->GetSound() : nullptr;
    return w ? w->GetFileName(TRUE, FALSE) : CString();
}
BOOL CMainFrame::ViewIsPlaying() {
    return m_pView ? m_pView->IsPlayingNow() : FALSE;
}
BOOL CMainFrame::ViewIsRecording() {
    return m_pView ? m_pView->IsRecordingNow() : FALSE;
}
BOOL CMainFrame::ViewIsPaused() {
    return m_pView ? m_pView->IsPausedNow() : FALSE;
}

HWND CMainFrame::GetViewWnd() {
    return m_pView ? m_pView->m_hWnd : nullptr;
}
CWaveFile* CMainFrame::GetWaveFile() {
    // Lends the view's own sound and may be null, so callers must check it.
    return m_pView ? m_pView->GetSound() : nullptr;
}
void CMainFrame::SetExclusiveOpen(BOOL on) {
    if (m_pView)
        m_pView->SetExclusiveOpen(on);
}
BOOL CMainFrame::GetExclusiveOpen() {
    return m_pView ? m_pView->GetExclusiveOpen() : FALSE;
}
double CMainFrame::GetPosSec() {
    return m_pView ? m_pView->GetPosSec() : 0.0;
}
double CMainFrame::GetRecSeconds() {
    return m_pView ? m_pView->GetRecSeconds() : 0.0;
}
DWORD CMainFrame::GetRecBytes() {
    return m_pView ? m_pView->GetRecBytes() : 0;
}
DWORD CMainFrame::GetRecParts() {
    return m_pView ? m_pView->GetRecParts() : 0;
}

// ---- what the view asks of the application ----
int CMainFrame::RunStandWiz(HWND owner, const CWDevSet& play, const CWSchem& scheme, const CWDevSet& rec,
                            const char* folder, const double* params, double* level) {
    StandWizParams p;
    p.play = play;
    p.scheme = scheme;
    p.rec = rec;
    p.folder = folder ? folder : "";
    // The array must hold at least four values. The fourth goes into the fifth field, with 0.0 put
    // in between; a null array leaves the analysis part at its defaults.
    if (params)
        p.analysis = StandParams{params[0], params[1], params[2], 0.0, params[3], 0};
    return dict::options::RunStandWizard(owner, p, level);
}

BOOL CMainFrame::IsPlayerOnly() {
    return theApp.IsPlayerOnly();
}
CHotKeys* CMainFrame::GetHotKeys() {
    return theApp.GetHotKeys();
}
CString CMainFrame::GetProdName() {
    return theApp.Product().GetProdName();
}
HANDLE CMainFrame::GetInstanceLock(int mode) {
    // The modes match MinMode: 1 is the tray mutex, 2 the one for hiding. Other numbers also bind
    // to m_hideAll here, but the range check below turns them into null. The handle still belongs
    // to the CMutex, so the caller must not close it.
    const std::unique_ptr<CMutex>& lock = mode == 1 ? m_sysTray : m_hideAll;
    return mode >= 1 && mode <= 2 && lock ? lock->m_hObject : nullptr;
}
BOOL CMainFrame::IsMailLoaded() {
    return theApp.GetMailModule() != nullptr;
}
CTapiDevs* CMainFrame::GetTapiDevs() {
    // Null outside the modem edition, so the view must check before using the list.
    return theApp.IsModemEdition() ? &theApp.TapiDevs() : nullptr;
}
const CWaveDevs* CMainFrame::GetWaveInDevs() {
    // Points at the application's own list, not a copy; the two methods below do the same.
    return &theApp.WaveInDevs();
}
const CWaveDevs* CMainFrame::GetWaveOutDevs() {
    return &theApp.WaveOutDevs();
}
const CMixerDevs* CMainFrame::GetMixerDevs() {
    return &theApp.MixerDevs();
}
void CMainFrame::AddToRecentFileList(const char* path) {
    theApp.AddToRecentFileList(path);
}
void CMainFrame::RemoveRecentFile(const char* path) {
    theApp.RemoveRecentFile(path);
}
void CMainFrame::OnFrameCommand(UINT id) {
    // only the frame's own commands: anything else goes back to nobody (the view sends here
    // what it does not handle itself)
    if (id >= ID_FILE_MRU_FIRST && id <= ID_FILE_MRU_LAST) {
        // The id itself tells the application which recent file is meant.
        theApp.OnOpenRecentFile(id);
        return;
    }
    switch (id) {
    case ID_AUDIO_APAUSEPARAM:
    case ID_VIEW_TOOLBAR_MAIN:
    case ID_VIEW_ALWAYSTOP:
    case ID_VIEW_THIN:
    case ID_HELP_ABOUT:
        OnViewCmd(id);
        break;
    default:
        break;
    }
}
BOOL CMainFrame::IsGeneralTraceOpen() {
    // A trace object alone isn't enough: its stream must be open too.
    return theApp.GetTrace1() && theApp.GetTrace1()->GetStream() ? TRUE : FALSE;
}
void CMainFrame::RunDebugDlg(CWnd* parent) {
    DebugTraces traces;
    // The dialog gets the addresses of the application's trace slots, so what it changes there
    // takes effect in the program. The local structure outlives the dialog because DoModal returns
    // only when it is closed.
    traces.general = &theApp.TraceSlot(1);
    traces.sound = &theApp.TraceSlot(2);
    traces.writeHeader = [](CDebugProt* file) { theApp.WriteProtHeader(file, FALSE); };
    CDebugDlg dlg(parent ? parent : this, traces);
    dlg.DoModal();
}
BOOL CMainFrame::DoOpenFileDlg(CString& path, UINT titleId) {
    return theApp.DoOpenFileDlg(path, titleId);
}
CString CMainFrame::GetAccelKeyText(UINT cmd) {
    return m_accel.GetKeyText(cmd);
}
UINT CMainFrame::GetClipFormat() {
    return theApp.GetClipFormat();
}
HWND CMainFrame::GetSafeOwner() {
    return theApp.GetSafeOwner(nullptr, nullptr);
}
BOOL CMainFrame::IsFrameForeground() {
    // Compares with the frame alone, so the answer is FALSE while one of its dialogs is in front.
    return m_hWnd && ::GetForegroundWindow() == m_hWnd;
}
void CMainFrame::ApplyPriority() {
    theApp.SetPriority();
}

#else

namespace {
// The pane of the frame when the program has no main view: an empty child window.
class CPlainPane : public CWnd {
public:
    // The pane frees itself with its window, so it must be created with new, and m_pPlainView must
    // not be deleted by the frame.
    void PostNcDestroy() override { delete this; }
};
} // namespace

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext*) {
    auto* pane = new CPlainPane;
    // In pixels, unlike the form's template, so no mapping is needed.
    RECT r{0, 0, 380, 180};
    if (!pane->CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, r, this, AFX_IDW_PANE_FIRST)) {
        delete pane;
        return FALSE;
    }
    // m_pView stays null in this build; GetViewWnd uses this pointer instead.
    m_pPlainView = pane;
    return TRUE;
}

BOOL CMainFrame::ViewOpenFile(BOOL, const char*) {
    return FALSE;
}
void CMainFrame::ViewNewFile(BOOL) {}
void CMainFrame::ViewCloseFile(BOOL) {}
void CMainFrame::ViewStop() {}
void CMainFrame::ViewPause(int) {}
void CMainFrame::ViewStartRec(int) {}
void CMainFrame::ViewDoCommand(UINT) {}
BOOL CMainFrame::ViewCheckCmd(UINT) {
    // Keeps Record, Pause and Stop greyed in the tray menu.
    return FALSE;
}
void CMainFrame::ViewUpdate() {}
BOOL CMainFrame::ViewSaveModified(int) {
    // With no sound there can be no unsaved changes, so nothing holds the caller up.
    return TRUE;
}
BOOL CMainFrame::ViewExitClip() {
    return m_pView ? m_pView->ExitClip() : TRUE;
}
CString CMainFrame::ViewTitleName() {
    return CString();
}
BOOL CMainFrame::ViewIsPlaying() {
    return FALSE;
}
BOOL CMainFrame::ViewIsRecording() {
    return FALSE;
}
BOOL CMainFrame::ViewIsPaused() {
    return FALSE;
}

HWND CMainFrame::GetViewWnd() {
    // The pane's handle stands in for the view's, which gives FitToView a window to measure.
    return m_pPlainView ? m_pPlainView->m_hWnd : nullptr;
}
CWaveFile* CMainFrame::GetWaveFile() {
    return nullptr;
}
void CMainFrame::SetExclusiveOpen(BOOL) {}
BOOL CMainFrame::GetExclusiveOpen() {
    return FALSE;
}
double CMainFrame::GetPosSec() {
    // The position and the recording figures below stay at zero, as the pane neither plays nor
    // records.
    return 0.0;
}
double CMainFrame::GetRecSeconds() {
    return 0.0;
}
DWORD CMainFrame::GetRecBytes() {
    return 0;
}
DWORD CMainFrame::GetRecParts() {
    return 0;
}

#endif
