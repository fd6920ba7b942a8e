/*
 * Offers clipboard formats to a drop target and runs the drag. A format waits either as a finished
 * block in m_cached or as a bare id in m_delayed. DoDragDrop wraps both in a SourceMime, and when
 * the target reads one, retrieveData calls BytesOf, which renders a delayed format through
 * OnRenderGlobalData and keeps the block. A registered drop hook takes the place of the real drag
 * and reads the same SourceMime.
 */
#include "OleDataSource.h"

#include "Clipboard.h"
#include "UiCore.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace dict::ui {
namespace {
// Guards g_dropHook. DoDragDrop copies the hook under this lock and calls the copy after releasing
// it, so a hook may itself call SetDropHook without a deadlock.
std::mutex g_hookLock;
DropHook g_dropHook;

constexpr const char* kUriList = "text/uri-list";

// The offered formats under their MIME types, rendered when a target reads them.
class SourceMime : public QMimeData {
public:
    explicit SourceMime(COleDataSource* source, std::vector<UINT> formats)
        : m_source(source), m_formats(std::move(formats)) {}

    QStringList formats() const override {
        QStringList out;
        for (UINT f : m_formats) {
            // A file list is offered as text/uri-list and, if ClipboardMimeType has a name for
            // CF_HDROP, under that name too; retrieveData answers both.
            if (f == CF_HDROP)
                out << kUriList;
            std::string m = ClipboardMimeType(f);
            if (!m.empty())
                out << Q(m);
        }
        return out;
    }
    bool hasFormat(const QString& mime) const override { return formats().contains(mime); }

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override {
        for (UINT f : m_formats) {
            bool uris = f == CF_HDROP && mime == kUriList;
            if (!uris && Q(ClipboardMimeType(f)) != mime)
                continue;
            std::vector<std::uint8_t> bytes;
            if (!m_source || !m_source->BytesOf(f, bytes))
                return QVariant();
            if (uris) {
                QList<QVariant> urls;
                for (const std::string& p : ParseDropFiles(bytes.data(), bytes.size()))
                    urls << QUrl::fromLocalFile(Q(p));
                return urls;
            }
            QByteArray b(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
            // A reader that asks for a string gets the bytes decoded as UTF-8; other readers get
            // them raw.
            if (type.id() == QMetaType::QString)
                return QString::fromUtf8(b);
            return b;
        }
        return QVariant();
    }

private:
    // Not owned: the source must outlive this object, since each read goes back to it. The format
    // list beside it is a snapshot taken in NewMimeData.
    COleDataSource* m_source;
    std::vector<UINT> m_formats;
};
} // namespace

std::vector<std::string> ParseDropFiles(const std::uint8_t* data, size_t size) {
    std::vector<std::string> out;
    if (!data || size < sizeof(DROPFILES))
        return out;
    DROPFILES h;
    std::memcpy(&h, data, sizeof h);
    // The paths must start behind the 20-byte header and inside the block, so the loop below
    // starts with at < size.
    if (h.pFiles < sizeof(DROPFILES) || h.pFiles >= size || h.fWide)
        return out; // wide lists are not made by this system
    size_t at = h.pFiles;
    // For "/a" at offset 20 in a 24-byte block, the first zero is at 22, so len is 2 and at
    // becomes 23; the zero there gives len 0 and ends the list.
    while (at < size) {
        const auto* start = data + at;
        const void* zero = std::memchr(start, 0, size - at);
        if (!zero)
            return {}; // a path without its terminator: not a valid list
        size_t len = static_cast<size_t>(static_cast<const std::uint8_t*>(zero) - start);
        if (len == 0)
            return out; // the empty path ends the list
        out.emplace_back(reinterpret_cast<const char*>(start), len);
        at += len + 1;
    }
    return {}; // the list was not ended
}

void SetDropHook(DropHook hook) {
    std::lock_guard<std::mutex> g(g_hookLock);
    g_dropHook = std::move(hook);
}
} // namespace dict::ui

using namespace dict::ui;

COleDataSource::~COleDataSource() {
    Empty();
}

void COleDataSource::Empty() {
    for (auto& [f, h] : m_cached)
        GlobalFree(h);
    m_cached.clear();
    m_delayed.clear();
}

void COleDataSource::CacheGlobalData(UINT format, HGLOBAL mem, LPFORMATETC) {
    // The old block is freed unless the same handle is offered again, which would otherwise leave
    // the map holding freed memory.
    if (auto it = m_cached.find(format); it != m_cached.end() && it->second != mem)
        GlobalFree(it->second);
    m_cached[format] = mem;
    m_delayed.erase(std::remove(m_delayed.begin(), m_delayed.end(), format), m_delayed.end());
}

void COleDataSource::DelayRenderData(UINT format, LPFORMATETC) {
    if (std::find(m_delayed.begin(), m_delayed.end(), format) == m_delayed.end())
        m_delayed.push_back(format);
}

BOOL COleDataSource::OnRenderGlobalData(LPFORMATETC, HGLOBAL*) {
    return FALSE;
}

bool COleDataSource::BytesOf(UINT format, std::vector<std::uint8_t>& out) {
    auto it = m_cached.find(format);
    if (it == m_cached.end()) {
        if (std::find(m_delayed.begin(), m_delayed.end(), format) == m_delayed.end())
            return false;
        FORMATETC etc{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        HGLOBAL mem = nullptr;
        // mem goes in as null, so the override has to allocate the block; on success the source
        // owns it and Empty frees it.
        if (!OnRenderGlobalData(&etc, &mem) || !mem)
            return false;
        it = m_cached.emplace(format, mem).first; // rendered once; kept for later readers
    }
    SIZE_T size = GlobalSize(it->second);
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(it->second));
    // An empty block may lock to null; that counts as success with no bytes.
    if (!p && size)
        return false;
    out.assign(p, p + size);
    GlobalUnlock(it->second);
    return true;
}

QMimeData* COleDataSource::NewMimeData() {
    std::vector<UINT> formats;
    for (auto& [f, h] : m_cached)
        formats.push_back(f);
    // A rendered format stays in m_delayed as well, so it is skipped here to avoid offering it
    // twice.
    for (UINT f : m_delayed)
        if (!m_cached.count(f))
            formats.push_back(f);
    // The caller takes ownership: a unique_ptr on the hook path, the QDrag on the other.
    return new SourceMime(this, std::move(formats));
}

DROPEFFECT COleDataSource::DoDragDrop(DWORD effects, LPCRECT, COleDropSource*) {
    EnsureApp();
    if (m_cached.empty() && m_delayed.empty())
        return DROPEFFECT_NONE;
    DropHook hook;
    {
        std::lock_guard<std::mutex> g(g_hookLock);
        hook = g_dropHook;
    }
    if (hook) {
        std::unique_ptr<QMimeData> data(NewMimeData());
        // An effect outside the allowed ones is masked away: MOVE (2) with COPY (1) allowed gives
        // 0, which is DROPEFFECT_NONE.
        return hook(*data, effects) & effects;
    }
    Qt::DropActions actions;
    if (effects & DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (effects & DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    if (effects & DROPEFFECT_LINK)
        actions |= Qt::LinkAction;
    QWidget* from = QApplication::activeWindow();
    QObject* owner = from ? static_cast<QObject*>(from) : static_cast<QObject*>(qApp);
    QDrag drag(owner);
    drag.setMimeData(NewMimeData());
    CallbackScope scope;
    Qt::DropAction done = drag.exec(actions, Qt::CopyAction);
    switch (done) {
    case Qt::CopyAction:
        return DROPEFFECT_COPY;
    case Qt::MoveAction:
        return DROPEFFECT_MOVE;
    case Qt::LinkAction:
        return DROPEFFECT_LINK;
    default:
        return DROPEFFECT_NONE;
    }
}
