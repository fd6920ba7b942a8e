/*
 * Gives the option pages their common life cycle and keyboard handling. The sheet calls Show,
 * which sets a page up once, loads its values when they are not loaded and puts them into the
 * controls; from then on a change goes through SetModified, which enables the sheet's Apply
 * button. Derived pages fill their members first and call the base RestoreDefaults last, since it
 * writes those members to the controls. Work and the keyboard rules reach the sheet through
 * m_pSheet, which is set in OnInitDialog.
 */
#include "OptPage.h"

#include "DataExchange.h"
#include "Gdi.h"
#include "WinApp.h"
#include "FileHelpers.h"
#include "Opt.h"
#include "optionsres.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

BEGIN_MESSAGE_MAP(COptPage, CDialog)
ON_BN_CLICKED(IDC_OPT_RESTORE, &COptPage::OnRestoreDefault)
ON_WM_DESTROY()
END_MESSAGE_MAP()

COptPage::COptPage(UINT templateId) : CDialog(templateId) {}

COptPage::~COptPage() {
    if (m_hWnd)
        DestroyWindow();
}

CAppOptProf& COptPage::Work() const {
    return m_pSheet->GetWork();
}

BOOL COptPage::OnInitDialog() {
    CDialog::OnInitDialog();
    m_pSheet = dynamic_cast<COpt*>(GetParent());
    // the page's name in bold at the top left
    if (CWnd* caption = GetDlgItem(IDC_OPT_CAPTION)) {
        // The page owns this font while the control uses it, so it is deleted in OnDestroy, after
        // the dialog's own handling.
        m_captionFont = BoldDialogFont();
        caption->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_captionFont), TRUE);
    }
    return TRUE;
}

HFONT BoldDialogFont() {
    LOGFONT lf{};
    ::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    return ::CreateFontIndirect(&lf);
}

void COptPage::OnDestroy() {
    CDialog::OnDestroy();
    if (m_captionFont) {
        ::DeleteObject(m_captionFont);
        m_captionFont = nullptr;
    }
}

void COptPage::Show(int cmd) {
    // The two flags are separate so that clearing m_bLoaded makes the next showing read the values
    // again without repeating InitPage.
    if (cmd == SW_SHOW && (!m_bInitialized || !m_bLoaded)) {
        if (!m_bInitialized)
            InitPage();
        if (!m_bLoaded)
            Load();
        UpdateRestoreDefault();
        UpdateData(FALSE);
        UpdateControls();
        // The flags are set only after the controls are filled. Until then SetModified ignores
        // their notifications, and no change is left over from loading.
        m_bModified = FALSE;
        m_bInitialized = TRUE;
        m_bLoaded = TRUE;
    }
    OnShow(cmd);
    ShowWindow(cmd);
}

void COptPage::SetModified() {
    // the controls tell of the values the page puts into them before it has loaded: no change
    if (!m_bLoaded)
        return;
    EnableItem(IDC_OPT_RESTORE, TRUE);
    // Apply is enabled once per run of changes; after a save clears the flag, the next change
    // enables it again.
    if (!m_bModified) {
        m_bModified = TRUE;
        if (m_pSheet)
            m_pSheet->EnableApply();
    }
}

void COptPage::UpdateRestoreDefault() {
    EnableItem(IDC_OPT_RESTORE, !IsDefault());
}

void COptPage::OnValueChanged() {
    UpdateData(TRUE);
    SetModified();
    UpdateControls();
}

BOOL COptPage::ValidateData() {
    return m_bModified ? UpdateData(TRUE) : TRUE;
}

BOOL COptPage::IsDefault() {
    return FALSE;
}

void COptPage::RestoreDefaults() {
    // The focus must leave the button because it is about to be disabled. The move is posted, so
    // it happens after this handler. SetModified enables the button, which is why disabling
    // follows it.
    FocusPrevious();
    SetModified();
    if (CWnd* button = GetDlgItem(IDC_OPT_RESTORE)) {
        button->EnableWindow(FALSE);
        // A disabled button would otherwise keep the thick frame of a default button.
        if ((button->GetStyle() & 0x0F) == BS_DEFPUSHBUTTON) {
            button->SendMessage(BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            button->Invalidate();
        }
    }
    UpdateControls();
    UpdateData(FALSE);
}

void COptPage::OnRestoreDefault() {
    RestoreDefaults();
}

void COptPage::KeepFocus() {
    if (HWND focus = ::GetFocus())
        PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
}

void COptPage::FocusPrevious() {
    PostMessage(WM_NEXTDLGCTL, 1, FALSE);
}

HBITMAP COptPage::LoadPicture(UINT id, BOOL transparent) {
    UINT flags = LR_LOADMAP3DCOLORS | (transparent ? LR_LOADTRANSPARENT : 0);
    return static_cast<HBITMAP>(
        ::LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0, flags));
}

void COptPage::SetButtonImage(int id, int picture) {
    CWnd* button = GetDlgItem(id);
    if (!button || !m_pSheet)
        return;
    HBITMAP image = m_pSheet->GetPicture(static_cast<OptPicture>(picture), button->IsWindowEnabled());
    button->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
}

void COptPage::SetStaticPicture(int id, HBITMAP bitmap) {
    CWnd* picture = GetDlgItem(id);
    if (!picture)
        return;
    // the control keeps its former image alive only while it shows it
    picture->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
}

void COptPage::ShowItem(int id, BOOL show) {
    if (CWnd* item = GetDlgItem(id))
        item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

CString COptPage::ComboText(int id, LRESULT index) const {
    // An index below 0, such as CB_ERR from a list without a selection, is not sent to the
    // control. The buffer has one more character for the terminating null, cut off afterwards.
    const LRESULT n =
        index < 0 ? CB_ERR : SendDlgItemMessage(id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (n == CB_ERR)
        return CString();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    SendDlgItemMessage(id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return CString(text);
}

BOOL COptPage::BrowseForFolder(CString& folder, UINT titleId) {
    // What was typed is taken first, because the exchange at the end rewrites the page's controls
    // from the members.
    UpdateData(TRUE);
    CString title;
    title.LoadString(titleId);
    CString chosen = folder;
    if (!BrowseFolder(m_hWnd, title, chosen))
        return FALSE;
    folder = chosen;
    SetModified();
    UpdateData(FALSE);
    return TRUE;
}

void COptPage::EnableItem(int id, BOOL enable) {
    if (CWnd* item = GetDlgItem(id))
        item->EnableWindow(enable);
}

namespace {
// The page's own child that holds the window (the window itself, or the control it belongs to).
HWND PageChildOf(HWND page, HWND wnd) {
    while (wnd && ::GetParent(wnd) != page)
        wnd = ::GetParent(wnd);
    return wnd;
}

bool IsClass(HWND wnd, const char* name) {
    char buffer[64] = {};
    ::GetClassName(wnd, buffer, sizeof buffer);
    return strcasecmp(buffer, name) == 0;
}
} // namespace

// Handles Enter, Escape, Tab and Ctrl+A before the normal dialog processing, since the page is a
// child and the buttons for OK and Cancel are in the sheet. Focus may be in a window inside a
// control, such as the edit of a combo box, so the page's direct child is looked up first.
BOOL COptPage::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN || !m_pSheet)
        return CDialog::PreTranslateMessage(msg);
    HWND focus = PageChildOf(m_hWnd, ::GetFocus());
    if (!focus)
        return CDialog::PreTranslateMessage(msg);
    bool shift = ::GetKeyState(VK_SHIFT) < 0;
    bool ctrl = ::GetKeyState(VK_CONTROL) < 0;
    switch (msg->wParam) {
    case VK_RETURN: {
        LONG style = ::GetWindowLong(focus, GWL_STYLE);
        // Enter stays a line break in a multi-line edit and presses a default button; a plain push
        // button swallows it. From other controls it means OK for the sheet.
        if ((IsClass(focus, "Edit") || IsClass(focus, "RICHEDIT")) && (style & ES_MULTILINE))
            return CDialog::PreTranslateMessage(msg);
        if (IsClass(focus, "Button")) {
            LONG type = style & 0xFF;
            if (type == BS_DEFPUSHBUTTON)
                return CDialog::PreTranslateMessage(msg);
            if (type == BS_PUSHBUTTON)
                return TRUE;
        }
        m_pSheet->SendMessage(WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    case VK_ESCAPE:
        m_pSheet->SendMessage(WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    case VK_TAB: {
        HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
        // The search for the next tab stop wraps round, so reaching the first one again means the
        // focus is on the last. Tab then leaves the page for the sheet's control after it, and
        // Shift+Tab on the first goes to the one before.
        if (!shift && ::GetNextDlgTabItem(m_hWnd, focus, FALSE) == first) {
            if (CWnd* after = m_pSheet->GetCtrlAfterPage())
                after->SetFocus();
            return TRUE;
        }
        if (shift && focus == first) {
            if (CWnd* before = m_pSheet->GetCtrlBeforePage())
                before->SetFocus();
            return TRUE;
        }
        break;
    }
    case 'A':
        if (ctrl && !shift && IsClass(focus, "Edit")) {
            ::SendMessage(focus, EM_SETSEL, 0, -1);
            ::SendMessage(focus, EM_SCROLLCARET, 0, 0);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CDialog::PreTranslateMessage(msg);
}

void DDV_FixedDigits(CDataExchange* dx, double value, int decimals, int chars) {
    if (!dx->m_bSaveAndValidate) {
        if (dx->m_idLastControl && dx->m_bEditLastControl)
            ::SendMessage(dx->m_idLastControl, EM_LIMITTEXT, static_cast<WPARAM>(chars), 0);
        return;
    }
    // With one decimal and 4 characters, 999.9 becomes 9999 and passes, while 1000 becomes 10000
    // and is refused. Zero counts as no digits, and leading zeros do not count: 0.01 with two
    // decimals is just 1.
    const long long scaled = std::llround(std::fabs(value) * std::pow(10.0, decimals));
    const std::string digits = scaled == 0 ? std::string() : std::to_string(scaled);
    if (static_cast<int>(digits.size()) > chars) {
        CString n;
        n.Format("%d", chars);
        AfxMessageBox(FormatDdxMessage(IDS_DDX_MAX_CHARS, n), MB_ICONEXCLAMATION);
        dx->Fail();
    }
}
