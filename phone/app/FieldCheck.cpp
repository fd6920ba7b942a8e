/*
 * Both checks return TRUE without touching the dialog when the value passes; otherwise they report
 * through a message box and the shared FocusField, which does nothing for an id the dialog lacks.
 */
#include "FieldCheck.h"

#include "AppStrings.h"
#include "FileHelpers.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "configres.h"

namespace {
void FocusField(CWnd& dlg, int fieldId, BOOL select) {
    CWnd* field = dlg.GetDlgItem(fieldId);
    if (!field)
        return;
    field->SetFocus();
    // The range from 0 to -1 selects the whole text, so typing replaces the wrong name.
    if (select)
        field->SendMessage(EM_SETSEL, 0, -1);
}
} // namespace

BOOL RequireField(CWnd& dlg, int labelId, int fieldId, const CString& value, UINT icon) {
    if (!value.IsEmpty())
        return TRUE;
    CString label;
    dlg.GetDlgItemText(labelId, label);
    AfxMessageBox(FormatRes(IDS_FIELD_EMPTY, label.Left(100).GetString()), MB_OK | icon);
    FocusField(dlg, fieldId, FALSE);
    return FALSE;
}

BOOL RequireFile(CWnd& dlg, int fieldId, const CString& file) {
    if (file.IsEmpty()) {
        AfxMessageBox(ResText(IDS_FIELD_EMPTY_PLAIN), MB_OK | MB_ICONWARNING);
        FocusField(dlg, fieldId, FALSE);
        return FALSE;
    }
    if (IsFileExist(file))
        return TRUE;
    FocusField(dlg, fieldId, TRUE);
    AfxMessageBox(FormatRes(IDS_FILE_NOT_FOUND, file.GetString()), MB_OK | MB_ICONWARNING);
    return FALSE;
}
