/*
 * Resolves the current chain cache anew on each call.
 */
#include "ChainCache.h"

#include "RecFmt.h"

namespace dict::audio {
namespace {
CMapRecFmts* g_cache = nullptr;
} // namespace

// References that GetChainCache returned earlier keep naming the previous cache.
void SetChainCache(CMapRecFmts* cache) {
    g_cache = cache;
}

CMapRecFmts& GetChainCache() {
    if (g_cache)
        return *g_cache;
    static CMapRecFmts own;
    return own;
}
} // namespace dict::audio
