// The DSS decoder module: the entry points the sound engine loads by name, over one decoder that
// works on one DSS file at a time. Every entry point returns 0 for success or a DSS error code,
// except DSSDecodeToPCM, which returns non-zero while more blocks follow.

#include "DssDecoder.h"

#include <cstring>
#include <mutex>
#include <string>

namespace {
using dict::vendor::DssDecoder;
// Held through the whole of each entry point, since all of them share the one decoder and the
// state below.
std::mutex g_lock;
bool g_init = false;
DWORD* g_param = nullptr;
std::string g_folder;
DssDecoder& Decoder() {
    static DssDecoder d;
    return d;
}
// True only after DSSActiveFile has succeeded; playback, decoding, index marks and header
// information all depend on it.
bool g_active = false;
} // namespace

#define DSS_EXPORT extern "C" __attribute__((visibility("default")))

// Has to come before the other calls, apart from DSSCloseDecoder. Calling it again without closing
// keeps the folder and the active file.
DSS_EXPORT int DSSInitDecoder(int, DWORD* param) {
    std::lock_guard<std::mutex> g(g_lock);
    g_param = param;
    g_init = true;
    return 0;
}

DSS_EXPORT int DSSActiveFolder(const char* folder, int) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_init)
        return dict::vendor::kDssErrNotInit;
    if (!folder || !*folder)
        return dict::vendor::kDssErrNoFolder;
    // The length limit stops the scan at 260 characters, so a longer name is cut there.
    g_folder.assign(folder, strnlen(folder, 260));
    return 0;
}

DSS_EXPORT int DSSActiveFile(const char* path, DWORD* total, BYTE* mode) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_init)
        return dict::vendor::kDssErrNotInit;
    // Only checks that a folder has been set; the path is opened as given, without joining the
    // two.
    if (g_folder.empty())
        return dict::vendor::kDssErrNoFolder;
    if (!path || !total || !mode)
        return dict::vendor::kDssErrInvalid;
    // Cleared before the open, so a failure leaves no file active even if one was before. The
    // caller's total and mode are written only on success.
    g_active = false;
    int r = Decoder().Open(std::string(path, strnlen(path, 261)));
    if (r != 0)
        return r;
    *total = Decoder().Total();
    *mode = Decoder().Mode();
    g_active = true;
    return 0;
}

DSS_EXPORT int DSSStartPlayback(int, int) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_init)
        return dict::vendor::kDssErrNotInit;
    if (!g_active)
        return dict::vendor::kDssErrInvalid;
    return Decoder().Start();
}

DSS_EXPORT int DSSDecodeToPCM(BYTE** block, DWORD* kind) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!block || !kind)
        return 0;
    *block = nullptr;
    // The block is already null here, which tells the caller that there is no data; kind is left
    // as it was.
    if (!g_init || !g_active)
        return 0;
    bool more = false;
    *block = const_cast<BYTE*>(Decoder().Next(more));
    *kind = Decoder().Kind();
    // The result is 0 for the final block too, so the caller must check the block pointer before
    // treating 0 as the end of the data.
    return *block && more ? 1 : 0;
}

DSS_EXPORT int DSSGetExtIndexMark(DWORD* marks, DWORD* count) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_init)
        return dict::vendor::kDssErrNotInit;
    if (!g_active || !marks || !count)
        return dict::vendor::kDssErrInvalid;
    const auto& h = Decoder().Header();
    // The caller's array needs room for every mark in the header, as count is only written and
    // never read as a limit.
    std::memcpy(marks, h.marks, sizeof(DWORD) * static_cast<size_t>(h.markCount));
    *count = static_cast<DWORD>(h.markCount);
    return 0;
}

DSS_EXPORT int DSSGetHeaderInfoEx(const char* nameExt, BYTE* info) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_init)
        return dict::vendor::kDssErrNotInit;
    if (!g_active || !nameExt || !info)
        return dict::vendor::kDssErrInvalid;
    dict::vendor::FillDssInfo(Decoder().Header(), info);
    return 0;
}

// Succeeds even when nothing was initialised. The folder name is kept, so after a new
// DSSInitDecoder a file can be opened without setting it again.
DSS_EXPORT int DSSCloseDecoder() {
    std::lock_guard<std::mutex> g(g_lock);
    Decoder().Close();
    g_active = false;
    g_init = false;
    g_param = nullptr;
    return 0;
}
