/*
 * Explains why the configured foot control could not be used and lets the user drop it. InitDlg
 * turns the status of the sheet's handle into a message and keeps the full error record for the
 * details button. Both choices go through Drop, which closes the device, clears it in the working
 * profile and asks the sheet by message to reset the page.
 */
#include "OptFCtrlErr.h"

#include "AppOptProf.h"
#include "FootMap.h"
#include "Gdi.h"
#include "Opt.h"
#include "TextHelpers.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(COptFCtrlErr, COptPage)
ON_BN_CLICKED(IDC_FCE_DETAILS, &COptFCtrlErr::OnDetails)
ON_BN_CLICKED(IDC_FCE_ANOTHER, &COptFCtrlErr::OnAnother)
ON_BN_CLICKED(IDC_FCE_NONE, &COptFCtrlErr::OnNone)
ON_BN_CLICKED(IDC_FCE_NOTSURE, &COptFCtrlErr::OnNotSure)
ON_STN_CLICKED(IDC_FCE_LINK, &COptFCtrlErr::OnLink)
END_MESSAGE_MAP()

COptFCtrlErr::COptFCtrlErr() : COptPage(IDD_OPT_FCTRL_ERR) {}

// The page owns the four bitmaps. Entries may be null if InitDlg never ran or a picture did not
// load.
COptFCtrlErr::~COptFCtrlErr() {
    for (HBITMAP& b : m_bitmaps)
        if (b)
            ::DeleteObject(b);
}

void COptFCtrlErr::InitDlg() {
    const UINT pictures[4] = {IDB_FCERR_ANOTHER, IDB_FCERR_NONE, IDB_FCERR_NOTSURE, IDB_FCERR_HINT};
    const int statics[4] = {IDC_FCE_PICANOTHER, IDC_FCE_PICNONE, IDC_FCE_PICNOTSURE, IDC_FCE_PICHINT};
    for (int i = 0; i < 4; ++i) {
        m_bitmaps[i] = LoadPicture(pictures[i], TRUE);
        SetStaticPicture(statics[i], m_bitmaps[i]);
    }
    COpt* sheet = GetSheet();
    CFootMap* map = sheet->GetOwner()->GetFootMap();
    int status = 0;
    ErrorRecord device;
    // Without a map the status stays 0, which selects the general message in the default case.
    if (map)
        map->GetStatus(sheet->m_hFootCtrl, &status, &device);
    const CString prod = sheet->GetOwner()->GetProdName();
    CString text;
    switch (status) {
    case 1:
        text = FormatRes(58775);
        break;
    case 2:
        text = FormatRes(58776, prod.GetString());
        break;
    case 3:
        text = FormatRes(58777, prod.GetString());
        break;
    case 4:
        text = FormatRes(58778, prod.GetString());
        break;
    default:
        text = FormatRes(58779);
        break;
    }
    SetDlgItemText(IDC_FCE_ERROR, text);
    m_err.CopyFrom(device);
    m_err.AddPoint("COptFCtrlErr::InitDlg_1");
    // The details hold the page's message followed by the device's own error text, so the copy
    // from the device has to come first.
    m_err.SetText(text + "\r\n\r\n" + device.GetText());
    CString name;
    if (map)
        map->GetDevInfo(sheet->m_hFootCtrl, nullptr, &name, nullptr, nullptr);
    SetDlgItemText(IDC_FCE_DEVICE, name);
}

void COptFCtrlErr::OnDetails() {
    // ReportError takes no record, so the page's own one is put into theLastError beforehand.
    theLastError.CopyFrom(m_err);
    GetSheet()->GetOwner()->ReportError();
}

void COptFCtrlErr::Drop(BOOL disable) {
    COpt* sheet = GetSheet();
    COptOwner* owner = sheet->GetOwner();
    // a second click before the page is rebuilt finds no handle: handle 0 would close every
    // foot control of the program
    CFootMap* map = owner->GetFootMap();
    if (map && sheet->m_hFootCtrl)
        map->RemoveClient(sheet->m_hFootCtrl, nullptr);
    // The owner may be using the same handle. It is compared before the sheet's copy is set to 0,
    // and cleared so that the owner does not keep a closed handle.
    if (sheet->m_hFootCtrl && sheet->m_hFootCtrl == owner->GetFootCtrl())
        owner->SetFootCtrl(0);
    sheet->m_hFootCtrl = 0;
    CAppOptProf& w = Work();
    w.SetStr("FCDevName", "", FALSE);
    // The empty name and ID -1 replace the failing device; FCEnable changes only when the user
    // wants no foot control.
    w.SetInt("FCDevMainID", -1, FALSE);
    if (disable)
        w.SetBool("FCEnable", FALSE, FALSE);
    // Posted and not sent, so this click handler returns before the sheet deals with the message.
    sheet->PostMessage(WM_FCPAGERESET);
}

// There is no help file: the buttons above are the help this page gives.
void COptFCtrlErr::OnNotSure() {}
void COptFCtrlErr::OnLink() {}
