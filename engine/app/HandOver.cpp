/*
 * Vets what another process sends: one function unpacks the received block within its declared
 * size, the other compares executable paths through /proc.
 */
#include "HandOver.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace dict::app {

BOOL ParseHandOver(const COPYDATASTRUCT* cds, HandOver& out) {
    out = HandOver{};
    if (!cds || cds->dwData > 1)
        return FALSE;
    out.play = cds->dwData == 1 ? TRUE : FALSE;
    if (cds->cbData == 0)
        return TRUE;
    if (!cds->lpData || cds->cbData > kMaxHandOverBytes)
        return FALSE;
    const char* p = static_cast<const char*>(cds->lpData);
    // The search is bounded by cbData, so building the string from p cannot run past the block.
    const void* zero = std::memchr(p, 0, cds->cbData);
    if (!zero)
        return FALSE;
    out.path = CString(p);
    return TRUE;
}

BOOL IsSameProgram(DWORD pid) {
    if (pid == 0 || pid == static_cast<DWORD>(::getpid()))
        return TRUE;
    char mine[4096], theirs[4096];
    ssize_t a = ::readlink("/proc/self/exe", mine, sizeof mine);
    std::string other = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t b = ::readlink(other.c_str(), theirs, sizeof theirs);
    // readlink adds no terminator and truncates silently, so a result filling the buffer counts as
    // different, as does a failed read (-1).
    return a > 0 && b > 0 && a == b && a < static_cast<ssize_t>(sizeof mine) &&
                   std::memcmp(mine, theirs, static_cast<size_t>(a)) == 0
               ? TRUE
               : FALSE;
}

} // namespace dict::app
