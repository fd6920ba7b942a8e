/*
 * Lets the user edit a copy of three durations and gives them back to the caller only on OK. The
 * constructor copies the values into m_value and keeps references to the originals, which must
 * outlive the dialog. UpdateData moves m_value to and from the fields and checks the limits; on
 * Cancel the originals stay untouched.
 */
#include "APausePlayDlg.h"

#include "DlgHelpers.h"
#include "dialogsres.h"

#include "TextHelpers.h"

#include "CommCtrl.h"
#include "CtlColor.h"
#include "DataExchange.h"
#include "Gdi.h"

namespace {
constexpr WORD kAutopauseCommand = 14;
const int kEdit[3] = {IDC_APP_PLAY, IDC_APP_SIZE, IDC_APP_STEP};
const int kSpin[3] = {IDC_APP_PLAY_SPIN, IDC_APP_SIZE_SPIN, IDC_APP_STEP_SPIN};
const int kPic[3] = {IDC_APP_PLAY_PIC, IDC_APP_SIZE_PIC, IDC_APP_STEP_PIC};
const UINT kBitmap[3] = {IDB_APAUSE_PLAY, IDB_APAUSE_PAUSE, IDB_APAUSE_STEP};
const double kLow[3] = {1, 0, 0};
} // namespace

BEGIN_MESSAGE_MAP(CAPausePlayDlg, CDialog)
ON_NOTIFY_RANGE(UDN_DELTAPOS, IDC_APP_PLAY_SPIN, IDC_APP_STEP_SPIN, &CAPausePlayDlg::OnSpin)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CAPausePlayDlg::CAPausePlayDlg(CWnd* parent, double& playSec, double& pauseSec, double& stepSec)
    : CDialog(IDD_PLAY_APAUSE, parent), m_playOut(playSec), m_pauseOut(pauseSec),
      m_stepOut(stepSec), m_value{playSec, pauseSec, stepSec} {}

CAPausePlayDlg::~CAPausePlayDlg() {
    for (HBITMAP b : m_pic)
        if (b)
            ::DeleteObject(b);
}

BOOL CAPausePlayDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    for (int i = 0; i < 3; ++i) {
        m_pic[i] = dict::options::LoadPicture(kBitmap[i]);
        ::SendDlgItemMessage(m_hWnd, kPic[i], STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_pic[i]));
        ::SendDlgItemMessage(m_hWnd, kSpin[i], UDM_SETRANGE, 0, MAKELPARAM(1, 0));
    }
    // A zero key means there is none to name, so the hint then uses the text without an argument.
    const DWORD key = dict::options::RegisteredHotKey(kAutopauseCommand);
    ::SetDlgItemText(m_hWnd, IDC_APP_HINT,
                     key ? dict::options::StrArg(58837, HotKeyToText(key).GetString())
                         : dict::options::Str(58838));
    dict::ui::InstallCtlColor(::GetDlgItem(m_hWnd, IDC_APP_HINT));
    return TRUE;
}

void CAPausePlayDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    for (int i = 0; i < 3; ++i) {
        DDX_Text(dx, kEdit[i], m_value[i]);
        // The limits are checked only when reading the fields. A value outside them makes
        // UpdateData fail, which keeps OnOK from closing the dialog.
        DDV_MinMaxDouble(dx, m_value[i], kLow[i], 1000);
    }
}

void CAPausePlayDlg::OnSpin(UINT id, NMHDR* nm, LRESULT* result) {
    *result = 1;
    dict::options::SpinDuration(this, {kEdit, kSpin, kLow, m_value}, id, nm);
}

HBRUSH CAPausePlayDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    // The base call comes first, so that its brush serves the other controls; only the hint
    // replaces it with its own colour.
    HBRUSH b = CDialog::OnCtlColor(dc, wnd, ctlColor);
    if (wnd && ::GetDlgCtrlID(wnd->m_hWnd) == IDC_APP_HINT)
        return dict::options::TextColour(dc, dict::options::kHintBlue);
    return b;
}

void CAPausePlayDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    m_playOut = m_value[0];
    m_pauseOut = m_value[1];
    m_stepOut = m_value[2];
    EndDialog(IDOK);
}
