#pragma once
// The binding to the DSS decoder module: the module is loaded from one fixed path (beside the
// program unless set otherwise), never looked up by a bare name, and its entry points resolved by
// name. The application owns one binding; the sound engine reaches it through
// dict::audio::GetDSSBinding.

#include "CString.h"
#include "WinTypes.h"

class CFileDSS {
public:
    using PFN_DSSInitDecoder = int (*)(int reserved, DWORD* param);
    using PFN_DSSCloseDecoder = int (*)();
    using PFN_DSSActiveFolder = int (*)(const char* folder, int reserved);
    using PFN_DSSActiveFile = int (*)(const char* path, DWORD* total, BYTE* mode);
    using PFN_DSSStartPlayback = int (*)(int, int);
    using PFN_DSSDecodeToPCM = int (*)(BYTE** block, DWORD* kind);
    using PFN_DSSGetExtIndexMark = int (*)(DWORD* marks, DWORD* count);
    using PFN_DSSGetHeaderInfoEx = int (*)(const char* nameExt, BYTE* info);

    CFileDSS() = default;
    ~CFileDSS();
    CFileDSS(const CFileDSS&) = delete;
    CFileDSS& operator=(const CFileDSS&) = delete;

    // Loads the module and resolves its entry points; FALSE (recorded, binding cleared) when the
    // module or one of the first five entry points is missing.
    BOOL InitDSS();
    // Initialises the decoder once; 0 or the DSS error code.
    int InitDecoder();
    // Closes the decoder when it was initialised and frees the module.
    void CloseDSS();

    // The module's path: absolute; empty chooses "libdsscore.so" beside the program.
    static void SetLibraryPath(const char* path);
    static CString GetLibraryPath();

    void* m_hLib = nullptr;
    BOOL m_bInit = FALSE;
    PFN_DSSInitDecoder m_pInitDecoder = nullptr;
    PFN_DSSCloseDecoder m_pCloseDecoder = nullptr;
    // Handed to the decoder by address at its initialisation: it keeps using it.
    DWORD m_dwParam = 0;
    PFN_DSSActiveFolder m_pActiveFolder = nullptr;
    PFN_DSSActiveFile m_pActiveFile = nullptr;
    PFN_DSSStartPlayback m_pStartPlayback = nullptr;
    PFN_DSSDecodeToPCM m_pDecodeToPCM = nullptr;
    PFN_DSSGetExtIndexMark m_pGetExtIndexMark = nullptr;
    PFN_DSSGetHeaderInfoEx m_pGetHeaderInfoEx = nullptr;

private:
    void Clear();
};

namespace dict::audio {
// The application's binding (not owned; null: DSS files are unknown files).
void SetDSSBinding(CFileDSS* binding);
CFileDSS* GetDSSBinding();
} // namespace dict::audio
