/*
 * Keeps the process-wide link in one atomic pointer that it does not own.
 */
#include "WaveDevLink.h"

#include <atomic>

namespace dict {
namespace {
std::atomic<WaveDevLink*> g_link{nullptr};
} // namespace

void SetWaveDevLink(WaveDevLink* link) { g_link.store(link); }
WaveDevLink* GetWaveDevLink() { return g_link.load(); }
} // namespace dict
