/*
 * Runs the dialog that picks a mixer for a playback device set held by reference. OnInitDialog
 * fills the list and the check box from the set, Enable keeps the list in step with the box, and
 * OnOK alone writes the name, id and flag back. Mixers are matched by name, and the id is looked
 * up anew on OK.
 */
#include "AdvPlayDlg.h"

#include "DlgHelpers.h"
#include "dialogsres.h"

#include "WaveDevs.h"

#include "CtlColor.h"
#include "Gdi.h"

BEGIN_MESSAGE_MAP(CAdvPlayDlg, CDialog)
ON_BN_CLICKED(IDC_ADV_USEMIXER, &CAdvPlayDlg::OnUseMixer)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAdvPlayDlg::CAdvPlayDlg(CWnd* parent, CWDevSet& set, const CMixerDevs* mixers)
    : CDialog(IDD_PLAY_ADVANCED, parent), m_set(set), m_mixers(mixers) {
    // Only a list read here goes into m_own for the destructor to delete; a list passed in stays
    // the caller's and must outlive the dialog.
    if (!m_mixers) {
        m_own = new CMixerDevs();
        m_own->DevInitialize();
        m_mixers = m_own;
    }
}

CAdvPlayDlg::~CAdvPlayDlg() {
    delete m_own;
    if (m_bold)
        ::DeleteObject(m_bold);
}

BOOL CAdvPlayDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // the section's title in bold
    if (HWND section = ::GetDlgItem(m_hWnd, IDC_ADV_SECTION)) {
        RECT r{};
        ::GetClientRect(section, &r);
        // The font is two pixels lower than the label: a label 16 pixels high gets a font of 14.
        m_bold = ::CreateFont(r.bottom - r.top - 2, 0, 0, 0, 700, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                              0, 0, "Sans");
        if (m_bold)
            ::SendMessage(section, WM_SETFONT, reinterpret_cast<WPARAM>(m_bold), TRUE);
    }
    HWND list = ::GetDlgItem(m_hWnd, IDC_ADV_MIXER);
    const int n = m_mixers->GetListCount();
    // A saved name that matches no mixer leaves the first entry selected.
    int sel = 0;
    for (int i = 0; i < n; ++i) {
        const CString name = m_mixers->GetName(i);
        ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        if (name == m_set.MDevName)
            sel = i;
    }
    if (n)
        ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_ADV_NODEVICES), n ? SW_HIDE : SW_SHOW);
    ::CheckDlgButton(m_hWnd, IDC_ADV_USEMIXER, m_set.UseMDev ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ADV_USEMIXER), n > 0);
    dict::ui::InstallCtlColor(::GetDlgItem(m_hWnd, IDC_ADV_NODEVICES));
    // Comes last because it reads both the check mark and the enabled state of the box, which are
    // set just above.
    Enable();
    return TRUE;
}

void CAdvPlayDlg::Enable() {
    const BOOL on = ::IsWindowEnabled(::GetDlgItem(m_hWnd, IDC_ADV_USEMIXER)) &&
                    ::IsDlgButtonChecked(m_hWnd, IDC_ADV_USEMIXER) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_ADV_MIXER), on);
}

void CAdvPlayDlg::OnUseMixer() {
    Enable();
}

HBRUSH CAdvPlayDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH b = CDialog::OnCtlColor(dc, wnd, ctlColor);
    if (wnd && ::GetDlgCtrlID(wnd->m_hWnd) == IDC_ADV_NODEVICES)
        return dict::options::TextColour(dc, dict::options::kHintBlue);
    return b;
}

void CAdvPlayDlg::OnOK() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_ADV_MIXER);
    const int sel = static_cast<int>(::SendMessage(list, CB_GETCURSEL, 0, 0));
    CString name;
    // With no selection CB_GETCURSEL gives CB_ERR, a negative value; the name then stays empty and
    // the id becomes -1.
    if (sel >= 0) {
        char text[256] = "";
        ::SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
        name = text;
    }
    m_set.MDevName = name;
    m_set.m_mixerId = name.IsEmpty() ? -1 : m_mixers->GetIDByName(name);
    m_set.UseMDev = ::IsDlgButtonChecked(m_hWnd, IDC_ADV_USEMIXER) == BST_CHECKED;
    EndDialog(IDOK);
}
