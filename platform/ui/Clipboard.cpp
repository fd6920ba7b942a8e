/*
 * Maps the Windows clipboard calls onto Qt's clipboard. EmptyClipboard publishes a ClipMime owned
 * by the opening window, and SetClipboardData fills it with bytes or, for a null block, with a
 * promise. A reader, whether GetClipboardData or Qt fetching data, makes Render send
 * WM_RENDERFORMAT to the owner, whose SetClipboardData call then supplies the bytes. Global blocks
 * are kept beside the bytes because callers expect handles that stay the clipboard's property. A
 * promise depends on its owner's window, so ClipboardOwnerDestroying has to run while that window
 * can still answer messages.
 */
#include "Clipboard.h"

#include "UiCore.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace dict::ui {
namespace {
std::mutex g_namesLock;
std::map<UINT, std::string> g_names; // registered formats of this process: id -> name as given

// The clipboard's contents as this process published them; unrendered formats are asked
// for from the owner when read.
class ClipMime : public QMimeData {
public:
    HWND owner = nullptr;
    // Bytes here take precedence over a promise for the same type; the promise stays listed after
    // it is rendered.
    std::map<QString, QByteArray> rendered;
    std::map<QString, UINT> promised; // mime -> format, not rendered yet

    QStringList formats() const override {
        QStringList out;
        for (const auto& [m, b] : rendered)
            out << m;
        for (const auto& [m, f] : promised)
            if (!rendered.count(m))
                out << m;
        return out;
    }
    bool hasFormat(const QString& mime) const override {
        return rendered.count(mime) > 0 || promised.count(mime) > 0;
    }
    void Render(const QString& mime) const;

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        // Whether rendering worked shows only in the map: an owner that did not answer leaves no
        // entry, and the reader gets an invalid variant.
        Render(mime);
        auto it = rendered.find(mime);
        if (it == rendered.end())
            return QVariant();
        if (type.id() == QMetaType::QString)
            return QString::fromUtf8(it->second);
        return it->second;
    }
};

bool g_open = false;
HWND g_opener = nullptr;
// Qt deletes the object when the contents are replaced, and the QPointer then turns null by
// itself.
QPointer<ClipMime> g_mime;         // ours while the clipboard still holds it
std::map<UINT, HGLOBAL> g_blocks;  // the blocks handed to or given out by the clipboard
thread_local UINT t_rendering = 0; // the format being rendered for a reader

// The owner answers by calling SetClipboardData, which fills rendered through OurMime, so the
// bytes are there once SendMessage returns. While t_rendering is set, a further request on this
// thread does nothing, which keeps an owner that reads the clipboard in its handler from being
// asked again in a loop.
void ClipMime::Render(const QString& mime) const {
    auto it = promised.find(mime);
    if (it == promised.end() || rendered.count(mime) || !Find(owner) || t_rendering)
        return;
    t_rendering = it->second;
    SendMessage(owner, WM_RENDERFORMAT, it->second, 0);
    t_rendering = 0;
}

// Null when the clipboard holds other contents than our last ClipMime, such as those of another
// program.
ClipMime* OurMime() {
    const QMimeData* md = QApplication::clipboard()->mimeData();
    return g_mime && md == g_mime.data() ? g_mime.data() : nullptr;
}

// Takes over the block and frees the one it replaces, except when the same handle is put again,
// which must stay valid.
void KeepBlock(UINT format, HGLOBAL h) {
    if (auto it = g_blocks.find(format); it != g_blocks.end() && it->second != h)
        GlobalFree(it->second);
    g_blocks[format] = h;
}

QByteArray BytesOf(UINT format, HGLOBAL mem) {
    SIZE_T size = GlobalSize(mem);
    const auto* p = static_cast<const char*>(GlobalLock(mem));
    if (!p)
        return QByteArray();
    QByteArray bytes(p, static_cast<qsizetype>(size));
    GlobalUnlock(mem);
    if (format == CF_TEXT) {
        qsizetype end = bytes.indexOf('\0'); // text ends at its terminator
        if (end >= 0)
            bytes.truncate(end);
    }
    return bytes;
}
} // namespace

// Format 8 gives "application/x-dictsuite-cf-8". Format 0 and ids from 0xC000 up that are not
// registered in this process give an empty string, which callers treat as an unusable format.
std::string ClipboardMimeType(UINT format) {
    switch (format) {
    case CF_TEXT:
        return "text/plain";
    case CF_WAVE:
        return "audio/wav";
    default:
        break;
    }
    if (format >= 0xC000) {
        std::lock_guard<std::mutex> g(g_namesLock);
        auto it = g_names.find(format);
        return it == g_names.end() ? std::string() : "application/x-dictsuite-clip-" + it->second;
    }
    return format ? "application/x-dictsuite-cf-" + std::to_string(format) : std::string();
}

void RenderAllClipboardFormats() {
    ClipMime* m = OurMime();
    if (!m || !Find(m->owner))
        return;
    // Walks a copy, since the owner's handler may call SetClipboardData and change the promised
    // map meanwhile.
    for (const auto& [mime, format] : std::map<QString, UINT>(m->promised))
        m->Render(mime);
}
void ClipboardOwnerDestroying(HWND hwnd) {
    ClipMime* m = OurMime();
    if (!hwnd || !m || m->owner != hwnd)
        return;
    auto pending = [](const ClipMime* c) {
        for (const auto& [mime, format] : c->promised)
            if (!c->rendered.count(mime))
                return true;
        return false;
    };
    if (pending(m)) {
        CallbackScope scope;
        SendMessage(hwnd, WM_RENDERALLFORMATS, 0, 0);
        if (g_open && g_opener == hwnd)
            CloseClipboard();  // an owner that forgot to close it while going
    }
    // The handler may have emptied or replaced the contents, so the earlier pointer must not be
    // used again.
    m = OurMime();
    if (!m || m->owner != hwnd)
        return;
    // Promises that were not kept are dropped, so that formats() no longer offers what nobody can
    // render; rendered data outlives the window.
    for (auto it = m->promised.begin(); it != m->promised.end();)
        it = m->rendered.count(it->first) ? std::next(it) : m->promised.erase(it);
    m->owner = nullptr;
}
} // namespace dict::ui

using namespace dict::ui;

// The name is checked and folded for the MIME type: "My Format" is kept as "my_format", while a
// name with a slash is refused with 0.
UINT RegisterClipboardFormat(LPCSTR name) {
    if (!name || !*name) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // the MIME type carries the name: only plain characters make a valid one
    std::string key;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '.' && c != ' ') {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        key.push_back(c == ' ' ? '_' : static_cast<char>(std::tolower(c)));
    }
    UINT id = RegisteredMessageId(name);
    if (!id)
        return 0;
    std::lock_guard<std::mutex> g(g_namesLock);
    g_names.emplace(id, key);
    return id;
}

int GetClipboardFormatName(UINT format, LPSTR buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    std::lock_guard<std::mutex> g(g_namesLock);
    auto it = g_names.find(format);
    if (it == g_names.end()) {
        buffer[0] = 0;
        return 0;
    }
    // Leaves room for the terminator: a name of six characters with size 4 gives three characters
    // and returns 3.
    size_t n = std::min<size_t>(it->second.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

HWND GetClipboardOwner() {
    ClipMime* m = OurMime();
    return m ? m->owner : nullptr;
}

// Opening does not nest: a second call fails until CloseClipboard, even for the same window.
BOOL OpenClipboard(HWND owner) {
    EnsureApp();
    if (g_open) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    g_open = true;
    g_opener = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    if (!g_open)
        return FALSE;
    g_open = false;
    g_opener = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!g_open)
        return FALSE;
    // The former owner hears of the loss before its blocks are freed and its contents replaced.
    // The opener becomes owner only here, not in OpenClipboard.
    HWND old = GetClipboardOwner();
    if (old && old != g_opener)
        SendMessage(old, WM_DESTROYCLIPBOARD, 0, 0);
    for (auto& [f, h] : g_blocks)
        GlobalFree(h);
    g_blocks.clear();
    auto* m = new ClipMime;
    m->owner = g_opener;
    g_mime = m;
    QApplication::clipboard()->setMimeData(m); // the clipboard owns it
    return TRUE;
}

// Returns the block on success and null on failure, but also null for a promise, so null alone
// does not tell a caller that something went wrong.
HANDLE SetClipboardData(UINT format, HANDLE mem) {
    // an owner answering a request for one of its formats may put any of its formats meanwhile
    // (the reader, perhaps another process, holds the clipboard)
    const bool rendering = t_rendering != 0;
    if (!g_open && !rendering)
        return nullptr;
    std::string mime = ClipboardMimeType(format);
    if (mime.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ClipMime* m = OurMime();
    if (!m) {
        // written without EmptyClipboard: the contents become ours from here on
        m = new ClipMime;
        m->owner = g_opener;
        g_mime = m;
        QApplication::clipboard()->setMimeData(m);
    }
    QString key = Q(mime);
    if (!mem) {
        m->promised[key] = format;
        // Older bytes would hide the new promise, as Render skips types already rendered.
        m->rendered.erase(key);
        return nullptr;
    }
    // Size 0 may mean an empty block or an invalid handle; locking tells them apart.
    if (GlobalSize(mem) == 0 && !GlobalLock(mem))
        return nullptr; // not a block of ours
    GlobalUnlock(mem);
    m->rendered[key] = BytesOf(format, mem);
    KeepBlock(format, mem); // the clipboard owns the block now
    return mem;
}

// The returned block belongs to the clipboard: callers must not free it, and it lasts only until
// the format is set or read anew or the clipboard emptied. Our own contents give back the stored
// block, others are copied into a new one.
HANDLE GetClipboardData(UINT format) {
    if (!g_open)
        return nullptr;
    std::string mime = ClipboardMimeType(format);
    const QMimeData* md = QApplication::clipboard()->mimeData();
    if (mime.empty() || !md || !md->hasFormat(Q(mime)))
        return nullptr;
    if (ClipMime* m = OurMime()) {
        m->Render(Q(mime));
        if (!m->rendered.count(Q(mime)))
            return nullptr; // the owner did not render it
        if (auto it = g_blocks.find(format); it != g_blocks.end())
            return it->second;
    }
    QByteArray bytes = format == CF_TEXT ? md->text().toUtf8() : md->data(Q(mime));
    // Text gets a terminator that the MIME data lacks: "abc" takes 4 bytes.
    size_t extra = format == CF_TEXT ? 1 : 0;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes.size()) + extra);
    if (!h)
        return nullptr;
    auto* p = static_cast<char*>(GlobalLock(h));
    std::memcpy(p, bytes.constData(), static_cast<size_t>(bytes.size()));
    if (extra)
        p[bytes.size()] = 0;
    GlobalUnlock(h);
    KeepBlock(format, h);
    return h;
}

// Needs no open clipboard and renders nothing: a format that is only promised counts as available.
BOOL IsClipboardFormatAvailable(UINT format) {
    EnsureApp();
    std::string mime = ClipboardMimeType(format);
    const QMimeData* md = QApplication::clipboard()->mimeData();
    if (mime.empty() || !md)
        return FALSE;
    if (format == CF_TEXT)
        return md->hasText() ? TRUE : FALSE;
    return md->hasFormat(Q(mime)) ? TRUE : FALSE;
}
