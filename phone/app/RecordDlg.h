#pragma once
// A dialog of one part of a user record the calling page holds (the user's alerts, the user's
// copies): it edits its own copy of the values, which Exchange puts into the controls and takes
// back, and OK takes them from the controls, checks them and writes them back into the caller's
// record. Cancel, and OK of a read-only dialog, leave the
// caller's record as it was.

#include "BaseDlg.h"
#include "BrowseImages.h"
#include "platform/ui/DataExchange.h"

template <typename Record, void (*Exchange)(CDataExchange*, Record&)> class CRecordDlg : public CBaseDlg {
public:
    CRecordDlg(UINT templateId, Record* prm, BOOL readOnly, CWnd* parent)
        : CBaseDlg(templateId, parent), m_value(*prm), m_prm(prm), m_readOnly(readOnly) {}

    void DoDataExchange(CDataExchange* dx) override {
        CBaseDlg::DoDataExchange(dx);
        Exchange(dx, m_value);
    }

    void OnOK() override {
        if (m_readOnly) {
            EndDialog(IDOK);
            return;
        }
        if (!UpdateData(TRUE) || !CheckValue())
            return;
        *m_prm = m_value;
        EndDialog(IDOK);
    }

protected:
    // The checks of the values taken from the controls; each shows its own message and puts the
    // focus on the faulty field.
    virtual BOOL CheckValue() = 0;

    Record m_value; // the dialog's copy
    Record* m_prm;
    CBrowseImages m_images;
    BOOL m_readOnly;
};
