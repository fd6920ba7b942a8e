// Resource tables, images, cursors, accelerators, global memory and the clipboard.

#include "Resource.h"
#include "UiCore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QClipboard>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>
#include <QMimeData>
#include <QStyle>

#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace dict::ui {
namespace {
// One lock guards the resource tables, the handle maps and their counters, and the global memory
// blocks. It is not recursive, so code holding it must not call a function that takes it again,
// such as FindImageRes, NewImageHandle or CreateAcceleratorTable. That is why the loaders look up,
// decode and store in separate steps.
std::mutex g_lock;
// The map is built on first use, so a registration made while static objects are still being
// constructed finds it ready. The other tables work the same way. Callers hold g_lock.
std::map<int, const DialogRes*>& Dialogs() {
    static std::map<int, const DialogRes*> m;
    return m;
}
std::map<int, const MenuRes*>& Menus() {
    static std::map<int, const MenuRes*> m;
    return m;
}
std::map<int, const AccelRes*>& Accels() {
    static std::map<int, const AccelRes*> m;
    return m;
}
// The key pairs the id with the icon flag, so an icon and a bitmap may share a number.
std::map<std::pair<int, bool>, const ImageRes*>& Images() {
    static std::map<std::pair<int, bool>, const ImageRes*> m;
    return m;
}

struct ImageObj {
    QPixmap pixmap;
    bool icon = false;
};
std::map<std::uintptr_t, ImageObj> g_images;
// DestroyIcon leaves these handles alone, since other callers may still hold them.
std::set<HICON> g_sharedIcons; // icons LoadIcon hands out to every caller
// Handles start above the 16-bit range, so none can equal a resource id passed as a pointer.
// Numbers are handed out once, so a handle already destroyed is not found instead of naming a
// newer picture.
std::uintptr_t g_nextImage = 0x10000;

struct AccelTable {
    std::vector<ACCEL> entries;
};
std::map<std::uintptr_t, AccelTable> g_accels;
std::uintptr_t g_nextAccel = 0x20000;

// Gives the number of a resource name: a small integer cast to a pointer is the number itself, and
// "#101" gives 101. A null or any other text gives 0.
int ResId(LPCSTR name) {
    if (!name)
        return 0;
    if (IS_INTRESOURCE(name))
        return static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
    if (name[0] == '#')
        return std::atoi(name + 1);
    return 0;
}
} // namespace

// The table keeps pointers into the caller's array, so the array must outlive every lookup. An id
// registered again replaces the earlier entry. The other Register functions follow the same rules.
void RegisterDialogs(const DialogRes* d, int n) {
    std::lock_guard<std::mutex> g(g_lock);
    for (int i = 0; i < n; ++i)
        Dialogs()[d[i].id] = &d[i];
}
void RegisterMenus(const MenuRes* m, int n) {
    std::lock_guard<std::mutex> g(g_lock);
    for (int i = 0; i < n; ++i)
        Menus()[m[i].id] = &m[i];
}
void RegisterAccels(const AccelRes* a, int n) {
    std::lock_guard<std::mutex> g(g_lock);
    for (int i = 0; i < n; ++i)
        Accels()[a[i].id] = &a[i];
}
void RegisterImages(const ImageRes* im, int n) {
    std::lock_guard<std::mutex> g(g_lock);
    for (int i = 0; i < n; ++i)
        Images()[{im[i].id, im[i].icon}] = &im[i];
}
const DialogRes* FindDialogRes(int id) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Dialogs().find(id);
    return it == Dialogs().end() ? nullptr : it->second;
}
const MenuRes* FindMenuRes(int id) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Menus().find(id);
    return it == Menus().end() ? nullptr : it->second;
}
const AccelRes* FindAccelRes(int id) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Accels().find(id);
    return it == Accels().end() ? nullptr : it->second;
}
const ImageRes* FindImageRes(int id, bool icon) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Images().find({id, icon});
    return it == Images().end() ? nullptr : it->second;
}
namespace {
std::map<int, const ToolBarRes*>& ToolBars() {
    static std::map<int, const ToolBarRes*> m;
    return m;
}
} // namespace
void RegisterToolBars(const ToolBarRes* t, int n) {
    std::lock_guard<std::mutex> g(g_lock);
    for (int i = 0; i < n; ++i)
        ToolBars()[t[i].id] = &t[i];
}
const ToolBarRes* FindToolBarRes(int id) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = ToolBars().find(id);
    return it == ToolBars().end() ? nullptr : it->second;
}

HANDLE NewImageHandle(const QPixmap& pixmap, bool icon) {
    std::lock_guard<std::mutex> g(g_lock);
    std::uintptr_t h = g_nextImage++;
    g_images[h] = ImageObj{pixmap, icon};
    return reinterpret_cast<HANDLE>(h);
}

QPixmap PixmapOf(HANDLE image) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_images.find(reinterpret_cast<std::uintptr_t>(image));
    if (it != g_images.end())
        return it->second.pixmap;
    // a bitmap drawn by the program (a DIB section) shows as well as a loaded one
    return GdiBitmapPixmap(image);
}

// Derives the units from the font that will be used: the rounded average width of the 52 letters
// and the line height.
void DialogBaseUnits(const QFont& font, int& baseX, int& baseY) {
    QFontMetrics fm(font);
    int width = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Dividing by 26 gives twice the average letter width, and adding 1 before halving rounds it.
    // A width of 390 gives 15, then 16 / 2 = 8, for an average of 7.5.
    baseX = (width / 26 + 1) / 2;
    baseY = fm.height();
    // Fallbacks for a font that reports no size, so that callers never get a zero or negative
    // unit.
    if (baseX <= 0)
        baseX = 6;
    if (baseY <= 0)
        baseY = 13;
}

void SetWindowFont(HWND hwnd, const char* family, int pointSize, bool fixedPitch) {
    auto w = Find(hwnd);
    if (!w || !w->widget)
        return;
    QFont f = fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    // The default family stays second in the list, so text still has a font when the wanted family
    // is not installed. A null or empty family keeps the default alone.
    if (family && *family)
        f.setFamilies({QString::fromUtf8(family), f.family()});
    if (fixedPitch) {
        f.setStyleHint(QFont::TypeWriter);
        f.setFixedPitch(true);
    }
    // A size of zero or less keeps the default font's own size.
    if (pointSize > 0)
        f.setPointSize(pointSize);
    w->widget->setFont(f);
}
} // namespace dict::ui

using namespace dict::ui;

// ---- images and cursors ----

static QPixmap SystemIcon(int id) {
    dict::ui::EnsureApp();
    QStyle::StandardPixmap sp;
    switch (id) {
    case 32513: sp = QStyle::SP_MessageBoxCritical; break;
    case 32514: sp = QStyle::SP_MessageBoxQuestion; break;
    case 32515: sp = QStyle::SP_MessageBoxWarning; break;
    case 32516: sp = QStyle::SP_MessageBoxInformation; break;
    // Of the ids LoadIcon passes on, 32512 and 32517 end here.
    default: sp = QStyle::SP_DesktopIcon; break;
    }
    return QApplication::style()->standardIcon(sp).pixmap(32, 32);
}

namespace {
// The picture of an image resource: the icon theme's picture of its name when the desktop's
// theme has one (at the resource's own size), else the resource itself (PNG, XPM or SVG).
QPixmap PixmapOfRes(const ImageRes& r) {
    QPixmap p;
    // The array is wrapped without a copy, so the resource bytes must stay in place while it is
    // read.
    const QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(r.png), static_cast<qsizetype>(r.size));
    // The tag is sought in the first 512 bytes, not just at the start, because an XML header or
    // comment may precede it.
    if (data.left(512).contains("<svg")) {
        QSvgRenderer svg(data);
        if (!svg.isValid())
            return p;
        QImage img(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        // An SVG without a usable default size gives a null image, and the caller gets a null
        // pixmap.
        if (img.isNull())
            return p;
        // A new QImage has undefined contents, so it is cleared before the SVG is drawn over it.
        img.fill(Qt::transparent);
        QPainter painter(&img);
        svg.render(&painter);
        // Painting must end before the image is converted.
        painter.end();
        p = QPixmap::fromImage(img);
    } else if (!p.loadFromData(r.png, static_cast<uint>(r.size), nullptr)) { // PNG or XPM
        return p;
    }
    // The resource is decoded first because its size is what the theme is asked for. A theme
    // picture of any other size is dropped, so the result always has the resource's dimensions.
    if (r.theme && *r.theme && QIcon::hasThemeIcon(QString::fromLatin1(r.theme))) {
        QPixmap themed = QIcon::fromTheme(QString::fromLatin1(r.theme)).pixmap(p.size());
        if (!themed.isNull() && themed.size() == p.size())
            return themed;
    }
    return p;
}
} // namespace

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    EnsureApp();
    int id = ResId(name);
    // Without an instance the system ids win over the resources; with one, a resource of that id
    // comes first and the system icon is the fallback. System icons get a new handle on each call
    // and are not shared, so DestroyIcon does remove them.
    if (!instance && id >= 32512 && id <= 32517)
        return static_cast<HICON>(NewImageHandle(SystemIcon(id), true));
    const ImageRes* r = FindImageRes(id, true);
    if (!r) {
        if (id >= 32512 && id <= 32517)
            return static_cast<HICON>(NewImageHandle(SystemIcon(id), true));
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // an icon of the resources is loaded once and shared by every caller, as the system does
    static std::map<int, HICON> shared;
    {
        // The lock is released before decoding, because NewImageHandle takes it again.
        std::lock_guard<std::mutex> g(g_lock);
        if (auto it = shared.find(id); it != shared.end())
            return it->second;
    }
    QPixmap p = PixmapOfRes(*r);
    if (p.isNull())
        return nullptr;
    auto icon = static_cast<HICON>(NewImageHandle(p, true));
    std::lock_guard<std::mutex> g(g_lock);
    g_sharedIcons.insert(icon);
    // If another thread stored this id in the meantime, emplace keeps that entry and its handle is
    // returned, so all callers see the same one.
    return shared.emplace(id, icon).first->second;
}

HBITMAP LoadBitmap(HINSTANCE, LPCSTR name) {
    EnsureApp();
    const ImageRes* r = FindImageRes(ResId(name), false);
    if (!r) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    QPixmap p = PixmapOfRes(*r);
    if (p.isNull())
        return nullptr;
    return static_cast<HBITMAP>(NewImageHandle(p, false));
}

BOOL DestroyIcon(HICON icon) {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_sharedIcons.count(icon))
        return TRUE; // a shared icon of the resources stays
    // A handle that is unknown or already destroyed gives FALSE.
    return g_images.erase(reinterpret_cast<std::uintptr_t>(icon)) ? TRUE : FALSE;
}

// A cursor handle is just the resource id, with no object behind it, so nothing has to be freed.
// SetCursor turns the id into a shape.
HCURSOR LoadCursor(HINSTANCE, LPCSTR name) {
    return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(ResId(name)));
}

// The handle last set; null means that no override cursor is in place.
static HCURSOR g_cursor = nullptr;
HCURSOR GetCursor() {
    return g_cursor;
}
HCURSOR SetCursor(HCURSOR cursor) {
    EnsureApp();
    HCURSOR old = g_cursor;
    auto id = reinterpret_cast<std::uintptr_t>(cursor);
    // Qt stacks override cursors. Taking the previous one off first keeps at most one of ours on
    // the stack, so a null cursor brings back the widgets' own cursors.
    if (g_cursor)
        QApplication::restoreOverrideCursor();
    g_cursor = cursor;
    if (cursor) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        switch (id) {
        case 32513: shape = Qt::IBeamCursor; break;
        case 32514: shape = Qt::WaitCursor; break;
        case 32515: shape = Qt::CrossCursor; break;
        case 32644: shape = Qt::SizeHorCursor; break;
        case 32645: shape = Qt::SizeVerCursor; break;
        case 32649: shape = Qt::PointingHandCursor; break;
        default: break;
        }
        QApplication::setOverrideCursor(QCursor(shape));
    }
    return old;
}

// ---- accelerators ----

HACCEL CreateAcceleratorTable(LPACCEL accel, int count) {
    if (!accel || count <= 0)
        return nullptr;
    std::lock_guard<std::mutex> g(g_lock);
    std::uintptr_t h = g_nextAccel++;
    // The entries are copied, so the caller's array may go away afterwards.
    g_accels[h].entries.assign(accel, accel + count);
    return reinterpret_cast<HACCEL>(h);
}

HACCEL LoadAccelerators(HINSTANCE, LPCSTR name) {
    const AccelRes* r = FindAccelRes(ResId(name));
    if (!r) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The const_cast is harmless because CreateAcceleratorTable only reads the entries. Each call
    // makes a new table, which DestroyAcceleratorTable removes.
    return CreateAcceleratorTable(const_cast<ACCEL*>(r->entries), r->count);
}

BOOL DestroyAcceleratorTable(HACCEL accel) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_accels.erase(reinterpret_cast<std::uintptr_t>(accel)) ? TRUE : FALSE;
}

int TranslateAccelerator(HWND hwnd, HACCEL accel, LPMSG msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return 0;
    // Works on a copy so that the lock is free during SendMessage: the command handler may load or
    // destroy tables, including this one.
    std::vector<ACCEL> entries;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_accels.find(reinterpret_cast<std::uintptr_t>(accel));
        if (it == g_accels.end())
            return 0;
        entries = it->second.entries;
    }
    QKeyEvent* e = KeyEventOf(msg->lPrivate);
    // The modifiers come from the Qt event behind the message; without one, only entries with no
    // modifiers can match.
    Qt::KeyboardModifiers mods = e ? e->modifiers() : Qt::KeyboardModifiers();
    bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier;
    for (const ACCEL& a : entries) {
        if (!(a.fVirt & FVIRTKEY))
            continue;  // character accelerators are not used
        if (a.key != msg->wParam)
            continue;
        // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
        if (static_cast<bool>(a.fVirt & FSHIFT) != shift || static_cast<bool>(a.fVirt & FCONTROL) != ctrl ||
            static_cast<bool>(a.fVirt & FALT) != alt)
            continue;
        // The 1 in the high word marks the command as coming from an accelerator. The first
        // matching entry ends the search, and the key counts as handled whatever the window
        // answers.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

// ---- global memory ----

namespace {
struct GlobalBlock {
    std::vector<unsigned char> bytes;
    int locks = 0;
};
std::map<std::uintptr_t, std::unique_ptr<GlobalBlock>> g_globals;
std::uintptr_t g_nextGlobal = 0x30000;

// The caller must hold g_lock, also while it uses the returned block.
GlobalBlock* Block(HGLOBAL h) {
    auto it = g_globals.find(reinterpret_cast<std::uintptr_t>(h));
    return it == g_globals.end() ? nullptr : it->second.get();
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    std::lock_guard<std::mutex> g(g_lock);
    auto b = std::make_unique<GlobalBlock>();
    try {
        // At least one byte is allocated, so locking a block of size 0 still gives a usable
        // pointer; GlobalSize then reports 1. The bytes are zeroed whatever the flags say.
        b->bytes.assign(bytes ? bytes : 1, 0);
    } catch (const std::bad_alloc&) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    (void)flags;
    std::uintptr_t h = g_nextGlobal++;
    g_globals[h] = std::move(b);
    return reinterpret_cast<HGLOBAL>(h);
}

// Returns null on success and the handle itself when it is unknown. The lock count is not
// consulted, so pointers from GlobalLock end with the block.
HGLOBAL GlobalFree(HGLOBAL mem) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_globals.erase(reinterpret_cast<std::uintptr_t>(mem)))
        return mem;
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL mem) {
    std::lock_guard<std::mutex> g(g_lock);
    GlobalBlock* b = Block(mem);
    if (!b) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++b->locks;
    // The bytes are never resized after GlobalAlloc, so the pointer stays the same across repeated
    // locks until GlobalFree.
    return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL mem) {
    std::lock_guard<std::mutex> g(g_lock);
    GlobalBlock* b = Block(mem);
    if (!b)
        return FALSE;
    if (b->locks > 0)
        --b->locks;
    // TRUE means the block is still locked: after two locks, the first unlock returns TRUE and the
    // second FALSE. An unlock too many leaves the count at 0.
    return b->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    std::lock_guard<std::mutex> g(g_lock);
    GlobalBlock* b = Block(mem);
    return b ? b->bytes.size() : 0;
}

// (the clipboard is in Clipboard.cpp)
