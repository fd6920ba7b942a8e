#pragma once
// The class library's OLE data source as a drag source: formats are offered now
// (CacheGlobalData) or on request (DelayRenderData, rendered by OnRenderGlobalData when the
// drop target reads them); DoDragDrop runs the drag on Qt's drag and drop. A CF_HDROP file
// list also travels as text/uri-list, so that any desktop program takes the files.

#include "Wnd.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QMimeData;

using DROPEFFECT = DWORD;
#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4

#define TYMED_HGLOBAL 1
#define DVASPECT_CONTENT 1

struct FORMATETC {
    UINT cfFormat;
    void* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
using LPFORMATETC = FORMATETC*;

#pragma pack(push, 1)
// The header of a CF_HDROP block; the zero-terminated paths follow at pFiles, ended by an
// empty one.
struct DROPFILES {
    DWORD pFiles;
    POINT pt;
    BOOL fNC;
    BOOL fWide;
};
#pragma pack(pop)
static_assert(sizeof(DROPFILES) == 20, "DROPFILES is 20 bytes");

class COleDropSource;

class COleDataSource : public CCmdTarget {
public:
    COleDataSource() = default;
    ~COleDataSource() override;
    // Forgets every offered format (cached blocks are freed).
    void Empty();
    // Offers a block now; the data source owns it from here on.
    void CacheGlobalData(UINT format, HGLOBAL mem, LPFORMATETC etc = nullptr);
    // Offers a format that OnRenderGlobalData produces when it is asked for.
    void DelayRenderData(UINT format, LPFORMATETC etc = nullptr);
    // Runs the drag; the effect the drop target chose, DROPEFFECT_NONE when nothing was dropped.
    DROPEFFECT DoDragDrop(DWORD effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                          LPCRECT startDragRect = nullptr, COleDropSource* dropSource = nullptr);
    // Produces a delayed format: TRUE with the block in *mem (a caller-supplied *mem is filled).
    virtual BOOL OnRenderGlobalData(LPFORMATETC etc, HGLOBAL* mem);
    // The offered data as a drop target reads it (renders delayed formats on request).
    QMimeData* NewMimeData();
    DICT_DECLARE_RUNTIME_CLASS(COleDataSource)

    // The bytes of a format, rendering it when delayed; false when it cannot be had.
    bool BytesOf(UINT format, std::vector<std::uint8_t>& out);

private:
    std::map<UINT, HGLOBAL> m_cached;
    std::vector<UINT> m_delayed;
};

namespace dict::ui {
// The paths of a CF_HDROP block; empty for a malformed one (sizes are checked).
std::vector<std::string> ParseDropFiles(const std::uint8_t* data, size_t size);
// Tests take the drop here instead of a real drag: the hook reads the data like a drop target
// and gives the effect.
using DropHook = std::function<DROPEFFECT(const QMimeData& data, DWORD allowedEffects)>;
void SetDropHook(DropHook hook);
} // namespace dict::ui
