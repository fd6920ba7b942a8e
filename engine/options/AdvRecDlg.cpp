/*
 * Edits the telephony line and mixer of a recording device set, together with the priority and
 * microphone settings kept by the recording page. OnInitDialog loads the controls through Fill, a
 * click on one of three check boxes runs UpdateEnabling, and OnOK reads the lists through Selected
 * and stores the result in the set and the page. The device lists belong to the sheet's owner and
 * are fetched from it each time.
 */
#include "AdvRecDlg.h"

#include "Gdi.h"
#include "Opt.h"
#include "OptPage.h"
#include "OptRec.h"
#include "TapiDevs.h"
#include "WaveDevs.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(CAdvRecDlg, CDialog)
ON_BN_CLICKED(IDC_AR_USETAPI, &CAdvRecDlg::OnEnabling)
ON_BN_CLICKED(IDC_AR_USEMIXER, &CAdvRecDlg::OnEnabling)
ON_BN_CLICKED(IDC_AR_USESYSTEM, &CAdvRecDlg::OnEnabling)
END_MESSAGE_MAP()

namespace {
// the microphone as a mixer's source line
constexpr DWORD kMicrophoneLine = 0x1003;
} // namespace

// The flag only chooses the template. Later code asks whether the IDC_AR_TAPI control exists
// instead of keeping the flag.
CAdvRecDlg::CAdvRecDlg(COptRec* page, CWDevSet* set, BOOL withTapi)
    : CDialog(withTapi ? IDD_OPT_ADVREC_TAPI : IDD_OPT_ADVREC, page), m_page(page), m_set(set) {}

// Fills one list with its check box and its "none" label. The current name is looked up by text;
// if it is not found, the first entry is picked. With no devices the label appears and the box is
// disabled, though it still shows the stored flag.
void CAdvRecDlg::Fill(int listId, int noneId, int checkId, int count, const std::function<CString(int)>& name,
                      const CString& current, BOOL use) {
    int pick = 0;
    for (int i = 0; i < count; ++i) {
        const CString text = name(i);
        SendDlgItemMessage(listId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        if (text == current)
            pick = i;
    }
    // An index of -1 leaves an empty list without a selection.
    SendDlgItemMessage(listId, CB_SETCURSEL, static_cast<WPARAM>(count ? pick : -1));
    GetDlgItem(noneId)->ShowWindow(count ? SW_HIDE : SW_SHOW);
    CheckDlgButton(checkId, use ? BST_CHECKED : BST_UNCHECKED);
    GetDlgItem(checkId)->EnableWindow(count > 0);
}

BOOL CAdvRecDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // the section labels in bold
    for (int id : {IDC_AR_LBLTAPI, IDC_AR_LBLMIXER, IDC_AR_LBLPRIOR, IDC_AR_LBLMIC}) {
        CWnd* label = GetDlgItem(id);
        if (!label)
            continue;
        // The font is made once, at the first label found, and the other labels share it.
        if (!m_bold)
            m_bold = BoldDialogFont();
        label->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_bold), TRUE);
    }
    COptOwner* owner = m_page->GetSheet()->GetOwner();
    if (GetDlgItem(IDC_AR_TAPI)) {
        CTapiDevs* lines = owner->GetTapiDevs();
        // A null list counts as 0 entries, so the lambda that uses the pointer is not called.
        Fill(
            IDC_AR_TAPI, IDC_AR_NOTAPI, IDC_AR_USETAPI, lines ? lines->GetListCount() : 0,
            [&](int i) { return lines->GetName(i); }, m_set->TDevName, m_set->UseTDev);
    }
    const CMixerDevs* mixers = owner->GetMixerDevs();
    Fill(
        IDC_AR_MIXER, IDC_AR_NOMIXER, IDC_AR_USEMIXER, mixers ? mixers->GetListCount() : 0,
        [&](int i) { return mixers->GetName(i); }, m_set->MDevName, m_set->UseMDev);
    CheckDlgButton(IDC_AR_HIGHPRIOR, m_page->m_highPrior ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_AR_USESYSTEM, m_page->m_schem.UseSystem ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_AR_MUTEPLAY, m_page->m_schem.MutePlayValue ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_AR_BOOST, m_page->m_schem.TurboMicValue ? BST_CHECKED : BST_UNCHECKED);
    UpdateEnabling();
    return TRUE;
}

// Works down a chain: the mixer box opens the mixer list, a microphone line opens the system box,
// and clearing that box opens the mute and boost boxes. Each step needs the one before it, so the
// order matters.
void CAdvRecDlg::UpdateEnabling() {
    // A checked box counts only while it is enabled, since Fill can leave a box checked with no
    // device behind it.
    auto on = [&](int id) {
        CWnd* w = GetDlgItem(id);
        return w && w->IsWindowEnabled() && IsDlgButtonChecked(id) == BST_CHECKED;
    };
    if (CWnd* tapi = GetDlgItem(IDC_AR_TAPI))
        tapi->EnableWindow(on(IDC_AR_USETAPI));
    const bool mixer = on(IDC_AR_USEMIXER);
    GetDlgItem(IDC_AR_MIXER)->EnableWindow(mixer);
    // The line type is asked only when the page's mixer is open.
    const bool mic =
        mixer && m_page->m_mixer.GetHandle() &&
        static_cast<DWORD>(m_page->m_mixer.GetLineTypeByID(MIXSIDE_RECORDING, m_page->m_schem.LineID)) ==
            kMicrophoneLine;
    GetDlgItem(IDC_AR_USESYSTEM)->EnableWindow(mic);
    const bool own = mic && IsDlgButtonChecked(IDC_AR_USESYSTEM) != BST_CHECKED;
    GetDlgItem(IDC_AR_MUTEPLAY)->EnableWindow(own);
    GetDlgItem(IDC_AR_BOOST)->EnableWindow(own);
}

// Gives an empty string when nothing is selected, which OnOK then passes to the lookups by name.
CString CAdvRecDlg::Selected(int listId) const {
    CString text;
    const LRESULT sel = SendDlgItemMessage(listId, CB_GETCURSEL);
    if (sel >= 0) {
        char buffer[256] = {};
        SendDlgItemMessage(listId, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buffer));
        text = buffer;
    }
    return text;
}

void CAdvRecDlg::OnOK() {
    COptOwner* owner = m_page->GetSheet()->GetOwner();
    if (GetDlgItem(IDC_AR_TAPI)) {
        CTapiDevs* lines = owner->GetTapiDevs();
        m_set->TDevName = Selected(IDC_AR_TAPI);
        // The index found by name is turned into a line id; a missing list or an unknown name
        // gives -1.
        const int at = lines ? lines->FindByName(m_set->TDevName) : -1;
        m_set->m_lineId = at >= 0 ? lines->GetLineID(at) : -1;
        m_set->UseTDev = IsDlgButtonChecked(IDC_AR_USETAPI) == BST_CHECKED;
    }
    const CMixerDevs* mixers = owner->GetMixerDevs();
    m_set->MDevName = Selected(IDC_AR_MIXER);
    m_set->m_mixerId = mixers ? mixers->GetIDByName(m_set->MDevName) : -1;
    m_set->UseMDev = IsDlgButtonChecked(IDC_AR_USEMIXER) == BST_CHECKED;
    m_page->m_highPrior = IsDlgButtonChecked(IDC_AR_HIGHPRIOR) == BST_CHECKED;
    m_page->m_schem.UseSystem = IsDlgButtonChecked(IDC_AR_USESYSTEM) == BST_CHECKED;
    m_page->m_schem.MutePlayValue = IsDlgButtonChecked(IDC_AR_MUTEPLAY) == BST_CHECKED;
    m_page->m_schem.TurboMicValue = IsDlgButtonChecked(IDC_AR_BOOST) == BST_CHECKED;
    if (m_bold)
        ::DeleteObject(m_bold);
    m_bold = nullptr;
    EndDialog(IDOK);
}
