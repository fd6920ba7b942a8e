#pragma once
// The checks the configuration dialogs run on OK: a field that must not be empty and a sound file
// that must exist. Each shows its message, puts the focus on the field and gives FALSE.

#include "CString.h"
#include "Dialog.h"

// "Field '%s' cannot be empty." with the label's text (at most 100 characters) when value is empty.
BOOL RequireField(CWnd& dlg, int labelId, int fieldId, const CString& value, UINT icon);
// "Field cannot be empty." for an empty name, "File '%s' not found. ..." (the text selected) for a
// name that is no file; warning icons.
BOOL RequireFile(CWnd& dlg, int fieldId, const CString& file);
