/*
 * Loads a decoder library at run time and keeps the addresses of its functions in a CFileDSS.
 * InitDSS has to succeed before InitDecoder can start the decoder; CloseDSS, also run by the
 * destructor and at the start of InitDSS, undoes both. The library path and the current binding
 * are shared by the whole process, the first under a mutex, the second as an atomic pointer.
 */
#include "FileDSS.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "TextHelpers.h"

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace {
std::mutex g_pathLock;
// Built at the first call, so it can be used during static initialisation elsewhere. Callers hold
// g_pathLock.
CString& LibPath() {
    static CString path;
    return path;
}
std::atomic<CFileDSS*> g_binding{nullptr};

// Gives null when the library has no such symbol.
template <typename T> T Resolve(void* lib, const char* name) {
    return reinterpret_cast<T>(::dlsym(lib, name));
}
} // namespace

CFileDSS::~CFileDSS() {
    CloseDSS();
}

void CFileDSS::SetLibraryPath(const char* path) {
    std::lock_guard<std::mutex> g(g_pathLock);
    LibPath() = path ? path : "";
}

// The set path wins; otherwise the library is expected beside the executable. The returned copy is
// made while the lock is held.
CString CFileDSS::GetLibraryPath() {
    {
        std::lock_guard<std::mutex> g(g_pathLock);
        if (!LibPath().IsEmpty())
            return LibPath();
    }
    char module[4096] = {};
    ::GetModuleFileName(nullptr, module, sizeof module);
    return SplitPath(module).driveDir + "libdsscore.so";
}

// The addresses point into the library and are worthless after dlclose, so they are all reset with
// it. The decoder is not shut down here; CloseDSS does that first.
void CFileDSS::Clear() {
    if (m_hLib)
        ::dlclose(m_hLib);
    m_hLib = nullptr;
    m_bInit = FALSE;
    m_pInitDecoder = nullptr;
    m_pCloseDecoder = nullptr;
    m_pActiveFolder = nullptr;
    m_pActiveFile = nullptr;
    m_pStartPlayback = nullptr;
    m_pDecodeToPCM = nullptr;
    m_pGetExtIndexMark = nullptr;
    m_pGetHeaderInfoEx = nullptr;
}

BOOL CFileDSS::InitDSS() {
    CloseDSS();
    CString path = GetLibraryPath();
    // A bare or relative name would be searched for; only an absolute path is loaded.
    if (path.IsEmpty() || path[0] != '/') {
        theLastError.Set("CFileDSS::InitDSS_1", ERROR_MOD_NOT_FOUND, GetWinErrText(ERROR_MOD_NOT_FOUND),
                         HexDumpTextSz(path), 0);
        return FALSE;
    }
    // RTLD_NOW makes unresolved symbols fail here, not at a later call; RTLD_LOCAL keeps the
    // library's symbols away from others loaded afterwards.
    m_hLib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_hLib) {
        const char* why = ::dlerror();
        theLastError.Set("CFileDSS::InitDSS_1", ERROR_MOD_NOT_FOUND, GetWinErrText(ERROR_MOD_NOT_FOUND),
                         HexDumpTextSz(why ? why : path.GetString()), 0);
        return FALSE;
    }
    struct Entry {
        const char* name;
        const char* tag;
        void** slot;
        bool required;
    } entries[] = {
        {"DSSInitDecoder", "CFileDSS::InitDSS_2", reinterpret_cast<void**>(&m_pInitDecoder), true},
        {"DSSActiveFolder", "CFileDSS::InitDSS_3", reinterpret_cast<void**>(&m_pActiveFolder), true},
        {"DSSActiveFile", "CFileDSS::InitDSS_4", reinterpret_cast<void**>(&m_pActiveFile), true},
        {"DSSStartPlayback", "CFileDSS::InitDSS_5", reinterpret_cast<void**>(&m_pStartPlayback), true},
        {"DSSDecodeToPCM", "CFileDSS::InitDSS_6", reinterpret_cast<void**>(&m_pDecodeToPCM), true},
        {"DSSGetExtIndexMark", "CFileDSS::InitDSS_7", reinterpret_cast<void**>(&m_pGetExtIndexMark), false},
        {"DSSGetHeaderInfoEx", "CFileDSS::InitDSS_8", reinterpret_cast<void**>(&m_pGetHeaderInfoEx), false},
        {"DSSCloseDecoder", "CFileDSS::InitDSS_9", reinterpret_cast<void**>(&m_pCloseDecoder), false},
    };
    // Each missing function is recorded under its own tag, but just a required one undoes the
    // load. After TRUE an optional pointer may be null and must be tested before use.
    for (const Entry& e : entries) {
        *e.slot = Resolve<void*>(m_hLib, e.name);
        if (*e.slot)
            continue;
        theLastError.Set(e.tag, ERROR_PROC_NOT_FOUND, GetWinErrText(ERROR_PROC_NOT_FOUND),
                         HexDumpTextSz(e.name), 0);
        if (e.required) {
            Clear();
            return FALSE;
        }
    }
    return TRUE;
}

int CFileDSS::InitDecoder() {
    // A repeated call succeeds without starting the decoder again; after a failure m_bInit stays
    // false, so the next call tries anew.
    if (m_bInit)
        return 0;
    if (!m_pInitDecoder)
        return 12; // the decoder cannot be initialised without its entry point
    m_dwParam = 0x20005;
    int r = m_pInitDecoder(0, &m_dwParam);
    m_bInit = r == 0;
    return r;
}

void CFileDSS::CloseDSS() {
    // Must come before Clear, since the function called lies in the library that Clear unloads. A
    // second call finds nothing to do.
    if (m_bInit && m_pCloseDecoder)
        m_pCloseDecoder();
    Clear();
}

namespace dict::audio {
// The pointer is not owned: the object must outlive its time as the binding.
void SetDSSBinding(CFileDSS* binding) {
    g_binding = binding;
}
CFileDSS* GetDSSBinding() {
    return g_binding;
}
} // namespace dict::audio
