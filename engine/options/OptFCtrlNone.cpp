/*
 * Puts the product name into the text of the page and passes on a pending page reset as a
 * modification.
 */
#include "OptFCtrlNone.h"

#include "Opt.h"
#include "TextHelpers.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(COptFCtrlNone, COptPage)
ON_STN_CLICKED(IDC_FCN_LINK1, &COptFCtrlNone::OnLink)
ON_STN_CLICKED(IDC_FCN_LINK2, &COptFCtrlNone::OnLink)
END_MESSAGE_MAP()

COptFCtrlNone::COptFCtrlNone() : COptPage(IDD_OPT_FCTRL_NONE) {}

void COptFCtrlNone::InitPage() {
    CString format;
    // The text from the dialog template is itself the format string, so this works once per
    // window: afterwards the placeholder is gone.
    GetDlgItemText(IDC_FCN_TEXT, format);
    SetDlgItemText(IDC_FCN_TEXT,
                   FormatStr(format.GetString(), GetSheet()->GetOwner()->GetProdName().GetString()));
}

void COptFCtrlNone::OnShow(int cmd) {
    if (cmd == SW_SHOW && GetSheet()->m_bFCPageReset) {
        GetSheet()->m_bFCPageReset = FALSE;
        SetModified();
    }
}

// There is no help file to open.
void COptFCtrlNone::OnLink() {}
