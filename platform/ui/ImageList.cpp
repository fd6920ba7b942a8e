// Image lists: images of one size, added from strips (cut into images of the list's width),
// masked bitmaps and icons; the list view, tree view and toolbars draw them.

#include "CommCtrlImpl.h"

#include <QBitmap>
#include <QImage>

#include <algorithm>
#include <cstdint>

namespace dict::ui::commctrl {
namespace {
// Handles are keys of this map, not addresses. The counter only goes up, so the handle of a
// destroyed list finds nothing instead of some newer list.
std::map<std::uintptr_t, std::unique_ptr<ImageList>> g_imageLists;
std::uintptr_t g_nextImageList = 0x71000;

// Appends the strip in pieces of l.cx pixels and returns the index of the first, or -1 for a null
// strip. With cx 16 a strip 48 wide gives three images, and one 50 wide also three, its last 2
// columns being dropped; a strip narrower than cx still gives one. The mask goes on before the
// cutting, so each piece carries its part of it.
int AddStrip(ImageList& l, QPixmap strip, const QBitmap* mask) {
    if (strip.isNull() || l.cx <= 0)
        return -1;
    if (mask && !mask->isNull())
        strip.setMask(*mask);
    int first = static_cast<int>(l.images.size());
    int n = std::max(1, strip.width() / l.cx);
    for (int i = 0; i < n; ++i)
        l.images.push_back(strip.copy(i * l.cx, 0, l.cx, std::min(l.cy, strip.height())));
    return first;
}
} // namespace

// The pointer stays good until the list is destroyed.
ImageList* ListOf(HIMAGELIST h) {
    auto it = g_imageLists.find(reinterpret_cast<std::uintptr_t>(h));
    return it == g_imageLists.end() ? nullptr : it->second.get();
}
} // namespace dict::ui::commctrl

namespace dict::ui {
// Returns a copy, empty for an unknown handle, so later changes to the list do not reach the
// caller.
std::vector<QPixmap> ImageListImages(HIMAGELIST list) {
    commctrl::ImageList* l = commctrl::ListOf(list);
    return l ? l->images : std::vector<QPixmap>();
}
} // namespace dict::ui

using namespace dict::ui;
using namespace dict::ui::commctrl;

// The last two arguments are ignored, as the vector grows by itself.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0)
        return nullptr;
    auto l = std::make_unique<ImageList>();
    l->cx = cx;
    l->cy = cy;
    l->flags = flags;
    std::uintptr_t h = g_nextImageList++;
    g_imageLists[h] = std::move(l);
    return reinterpret_cast<HIMAGELIST>(h);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    return g_imageLists.erase(reinterpret_cast<std::uintptr_t>(list)) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    ImageList* l = ListOf(list);
    if (!l)
        return -1;
    // A mask handle that yields no pixmap counts as no mask.
    QPixmap m = mask ? PixmapOf(mask) : QPixmap();
    QBitmap bits;
    if (!m.isNull())
        bits = QBitmap::fromImage(m.toImage().convertToFormat(QImage::Format_Mono), Qt::ThresholdDither);
    return AddStrip(*l, PixmapOf(image), m.isNull() ? nullptr : &bits);
}

// Pixels of maskColor become transparent and all others opaque.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, DWORD maskColor) {
    ImageList* l = ListOf(list);
    if (!l)
        return -1;
    QPixmap p = PixmapOf(image);
    if (p.isNull())
        return -1;
    QBitmap bits = p.createMaskFromColor(
        QColor(GetRValue(maskColor), GetGValue(maskColor), GetBValue(maskColor)), Qt::MaskInColor);
    return AddStrip(*l, p, &bits);
}

// Adds exactly one image: the icon is stretched to the list's size instead of being cut like a
// strip.
int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    ImageList* l = ListOf(list);
    QPixmap p = PixmapOf(icon);
    if (!l || p.isNull())
        return -1;
    l->images.push_back(p.scaled(l->cx, l->cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return static_cast<int>(l->images.size()) - 1;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    ImageList* l = ListOf(list);
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    ImageList* l = ListOf(list);
    if (!l)
        return FALSE;
    if (cx)
        *cx = l->cx;
    if (cy)
        *cy = l->cy;
    return TRUE;
}

// Index -1 empties the list. Removing one image moves the later ones down, so indexes kept
// elsewhere then name other images.
BOOL ImageList_Remove(HIMAGELIST list, int index) {
    ImageList* l = ListOf(list);
    if (!l)
        return FALSE;
    if (index == -1) {
        l->images.clear();
        return TRUE;
    }
    if (index < 0 || static_cast<size_t>(index) >= l->images.size())
        return FALSE;
    l->images.erase(l->images.begin() + index);
    return TRUE;
}

CImageList::~CImageList() {
    DeleteImageList();
}
// Drops the list already held first; otherwise its handle would be lost and its images kept.
BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList ? TRUE : FALSE;
}
// The bitmap's height becomes the image height. A bitmap that cannot be loaded leaves the present
// list alone, since the null test comes before Create.
BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF maskColor) {
    HBITMAP b = ::LoadBitmap(nullptr, MAKEINTRESOURCE(bitmapId));
    QPixmap p = PixmapOf(b);
    if (p.isNull() || !Create(cx, p.height(), ILC_COLOR24 | ILC_MASK, 4, grow))
        return FALSE;
    return ImageList_AddMasked(m_hImageList, b, maskColor) >= 0 ? TRUE : FALSE;
}
// Clearing the handle makes a second call, such as the destructor's, do nothing.
BOOL CImageList::DeleteImageList() {
    if (!m_hImageList)
        return FALSE;
    ImageList_Destroy(m_hImageList);
    m_hImageList = nullptr;
    return TRUE;
}
int CImageList::Add(HBITMAP bitmap, COLORREF maskColor) {
    return ImageList_AddMasked(m_hImageList, bitmap, maskColor);
}
int CImageList::Add(HICON icon) {
    return ImageList_AddIcon(m_hImageList, icon);
}
int CImageList::GetImageCount() const {
    return ImageList_GetImageCount(m_hImageList);
}
