/*
 * Gives the sheet's pages their shared behaviour, with virtual hooks that a concrete page fills
 * in. CreatePage makes the window, and the first ShowPage with SW_SHOW reads the values, fills the
 * controls, sets their states and copies the members to the screen. Later changes go through
 * OnModified, which refreshes the states and then the sheet's Apply button. The browse pictures
 * and the list of blue texts are kept here for the helpers that derived pages call.
 */
#include "OptionPage.h"

#include "CtlColor.h"
#include "DlgContainer.h"
#include "Opt.h"
#include "Resource.h"
#include "configres.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(OptionPage, CBaseDlg)
ON_BN_CLICKED(IDC_PAGE_RESTORE, &OptionPage::OnRestoreDefaultCmd)
END_MESSAGE_MAP()

OptionPage::OptionPage(UINT templateId, COpt* sheet) : CBaseDlg(templateId, nullptr), m_sheet(sheet) {
    m_browse = static_cast<HBITMAP>(::LoadImage(nullptr, MAKEINTRESOURCE(IDB_BROWSE), IMAGE_BITMAP, 0, 0,
                                                LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
    m_browseDis = static_cast<HBITMAP>(
        ::LoadImage(nullptr, MAKEINTRESOURCE(IDB_BROWSE_DIS), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
}

OptionPage::~OptionPage() {
    // The window goes first, because its buttons may still show the bitmaps. BM_SETIMAGE leaves
    // their ownership here, so both are deleted here.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    if (m_browse)
        ::DeleteObject(m_browse);
    if (m_browseDis)
        ::DeleteObject(m_browseDis);
}

// A page that overrides none of these hooks never counts as modified and never blocks leaving or
// applying.
void OptionPage::RestoreDefault() {}
void OptionPage::SetStates() {}
void OptionPage::FillControls() {}
void OptionPage::ReadParam() {}
BOOL OptionPage::IsModified() {
    return FALSE;
}
BOOL OptionPage::OnKillActive() {
    return TRUE;
}
BOOL OptionPage::OnOKExt() {
    return TRUE;
}

void OptionPage::ShowPage(int cmd) {
    // Hiding does not load a page, and a later show skips this block, so edits not yet stored stay
    // as typed.
    if (cmd == SW_SHOW && !(m_read && m_filled)) {
        if (!m_read)
            ReadParam();
        if (!m_filled)
            FillControls();
        m_read = m_filled = TRUE;
        SetStates();
        UpdateData(FALSE);
    }
    ShowWindow(cmd);
}

void OptionPage::OnModified() {
    SetStates();
    if (m_sheet)
        m_sheet->UpdateApply();
}

BOOL OptionPage::CreatePage(CWnd* parent) {
    if (dict::ui::FindDialogRes(static_cast<int>(m_nIDTemplate)))
        return Create(m_nIDTemplate, parent);
    // a page without controls of its own: a child dialog of the page size
    static const DLGTEMPLATE empty{WS_CHILD | DS_CONTROL, 0, 0, 0, 0, 240, 234};
    return CreateIndirect(&empty, parent);
}

BOOL OptionPage::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    if (CWnd* title = GetDlgItem(IDC_PAGE_TITLE)) {
        CString text;
        title->GetWindowText(text);
        CRect r;
        title->GetWindowRect(&r);
        // GetWindowRect gives screen coordinates, but the banner, a child window, is placed in the
        // page's client coordinates.
        ScreenToClient(&r);
        title->ShowWindow(SW_HIDE);
        // the banner takes the label's place, in a bold copy of its own font
        if (m_banner.Create(r, this, GC_LEFT | GC_GRADIENT | GC_SHADOW, text, nullptr)) {
            LOGFONT lf{};
            m_banner.GetLogFont(&lf);
            lf.lfWeight = FW_BOLD;
            m_banner.SetLogFont(&lf);
        }
    }
    EnableRestore(FALSE);
    return TRUE;
}

BOOL OptionPage::PreTranslateMessage(MSG* msg) {
    static const int afterId = IDOK, beforeId = IDC_OPT_TREE;
    if (m_sheet && m_sheet->GetSafeHwnd() &&
        EmbeddedPageKeys(*this, m_sheet->GetSafeHwnd(), &afterId, &beforeId, msg))
        return TRUE;
    return CBaseDlg::PreTranslateMessage(msg);
}

void OptionPage::OnOK() {}
void OptionPage::OnCancel() {}

void OptionPage::EnableRestore(BOOL enable) {
    // A page made from the empty template has no such button.
    if (CWnd* b = GetDlgItem(IDC_PAGE_RESTORE))
        b->EnableWindow(enable);
}

void OptionPage::EnableBrowse(int id, BOOL enable) {
    CWnd* b = GetDlgItem(id);
    if (!b)
        return;
    b->EnableWindow(enable);
    if (HBITMAP pic = enable ? m_browse : m_browseDis)
        b->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(pic));
}

void OptionPage::ShowInfo(int id, BOOL show) {
    CWnd* info = GetDlgItem(id);
    if (!info)
        return;
    // Each id is entered once, so repeated calls do not install the colour hook again; WindowProc
    // looks ids up in the same list.
    if (std::find(m_infoIds.begin(), m_infoIds.end(), id) == m_infoIds.end()) {
        m_infoIds.push_back(id);
        dict::ui::InstallCtlColor(info->GetSafeHwnd());
    }
    info->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void OptionPage::OnRestoreDefaultCmd() {
    RestoreDefault();
}

LRESULT OptionPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CTLCOLORSTATIC) {
        const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (std::find(m_infoIds.begin(), m_infoIds.end(), id) != m_infoIds.end()) {
            // The base runs first, so a text colour it sets cannot replace the blue.
            const LRESULT brush = CBaseDlg::WindowProc(message, wParam, lParam);
            ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
            return brush;
        }
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
