#pragma once
// The conversion chain cache the sound engine uses: the application's (it owns the cache and hands
// it over at start-up), or without one a cache of the engine's own, made on first use and kept
// until exit.

class CMapRecFmts;

namespace dict::audio {
// Not owned; null returns to the engine's own cache.
void SetChainCache(CMapRecFmts* cache);
CMapRecFmts& GetChainCache();
} // namespace dict::audio
