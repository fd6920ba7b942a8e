#pragma once
// Drags the open sound, or its selection, out of the main view as a file: a drop target gets a
// file list (CF_HDROP) and the registered "FileName" text, both made only when it asks. A
// sound that is not a saved, unchanged, whole file travels as a temporary copy.

#include "OleDataSource.h"

class CMainView;

class COleDragSource : public COleDataSource {
public:
    explicit COleDragSource(CMainView* view) : m_view(view) {}
    // kind 1: a file; kind 2: a link to the file, which needs the saved, unchanged, whole file.
    // The drop effect (0 when nothing was dropped or the drag was refused).
    DROPEFFECT StartDrag(int kind, BOOL selection);
    BOOL OnRenderGlobalData(LPFORMATETC etc, HGLOBAL* mem) override;

    const CString& GetPath() const { return m_path; }
    // The registered "FileName" format.
    static UINT FileNameFormat();

private:
    CMainView* m_view;
    CString m_path;
    BOOL m_selection = FALSE;
};
