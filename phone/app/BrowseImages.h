#pragma once
// The open-folder pictures of a browse button: one while its field can be used, one while not.
// Loaded when the owner is made, freed with it.

#include "Wnd.h"

class CBrowseImages {
public:
    CBrowseImages();
    ~CBrowseImages();
    CBrowseImages(const CBrowseImages&) = delete;
    CBrowseImages& operator=(const CBrowseImages&) = delete;

    // Enables or disables the dialog's button and gives it the picture of that state; usable
    // FALSE shows the disabled picture on an enabled button (a read-only dialog).
    void Set(CWnd& dlg, int buttonId, BOOL enable, BOOL usable = TRUE) const;

private:
    HBITMAP m_on = nullptr;
    HBITMAP m_off = nullptr;
};
