/*
 * Loads both bitmaps in the constructor, lends them to buttons through Set and deletes them in the
 * destructor, so the object must outlive the buttons' use of them.
 */
#include "BrowseImages.h"

#include "Gdi.h"
#include "configres.h"

CBrowseImages::CBrowseImages() {
    m_on = static_cast<HBITMAP>(::LoadImage(nullptr, MAKEINTRESOURCE(IDB_BROWSE), IMAGE_BITMAP, 0, 0,
                                            LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT));
    m_off = static_cast<HBITMAP>(
        ::LoadImage(nullptr, MAKEINTRESOURCE(IDB_BROWSE_DIS), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
}

CBrowseImages::~CBrowseImages() {
    if (m_on)
        ::DeleteObject(m_on);
    if (m_off)
        ::DeleteObject(m_off);
}

void CBrowseImages::Set(CWnd& dlg, int buttonId, BOOL enable, BOOL usable) const {
    CWnd* b = dlg.GetDlgItem(buttonId);
    if (!b)
        return;
    b->EnableWindow(enable);
    // An enabled button with usable FALSE gets m_off. A bitmap that failed to load is null and
    // leaves the button's picture as it was.
    if (HBITMAP pic = enable && usable ? m_on : m_off)
        b->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(pic));
}
