#pragma once
// The block store between two recording stages: a producer stores blocks and gets 64-bit handles
// (area << 32 | offset), a consumer reads them back by handle and frees them. Blocks are packed
// into areas of 1 MB; at most three areas are held in memory and the others are paged to the
// store's temporary file, so a backlog grows on disk, not in memory. An area whose blocks are all
// freed is reused, and is never written out.

#include "File64.h"

#include <memory>
#include <mutex>
#include <vector>

// Where the store's diagnostic lines go (level, text). The built-in sink discards them.
class CIntermDiag {
public:
    virtual ~CIntermDiag() = default;
    virtual void Line(int level, const char* text) { (void)level, (void)text; }
};

class CIntermReusFile : public CFile64 {
public:
    static constexpr DWORD kAreaSize = 1048576;
    static constexpr int kMaxSlots = 3;

    // Reserves the three area buffers; throws CMemoryException* when they cannot be had.
    CIntermReusFile();
    ~CIntermReusFile() override;

    const char* GetRuntimeClassName() const override { return "CIntermReusFile"; }

    // Stores a block (at most one area long) and returns its handle. Throws CMyException* for a
    // block longer than an area or while a write-out runs, CFileException* for a pending file error.
    ULONGLONG WriteBlk(const void* source, DWORD length);
    // Copies length bytes of the block at handle (plus an offset inside the block) to dest.
    // Throws CFileException* when the area cannot be read in.
    void ReadBlk(ULONGLONG handle, void* dest, DWORD length);
    // Releases one block.
    void FreeBlk(ULONGLONG handle);
    // Resets the store and closes the backing file.
    void Close() override;
    void ResetAreas();

    void SetDiag(CIntermDiag* sink) { m_diag = sink ? sink : &m_ownDiag; }

    // For tests and diagnostics.
    int GetAreaCount();
    int GetAreaFilePos(int area);

private:
    struct Area {
        int live = 0;
        int filePos = -1;
        int allocNo = 0;
    };
    struct Slot {
        BYTE* memory = nullptr;
        int area = 0;
        BOOL bMustBeWritten = FALSE;
        BOOL bReadWriteNow = FALSE;
    };
    using Lock = std::unique_lock<std::mutex>;

    void MakeAreaResident(int area, Lock& lock);
    void TakeLock(Lock& lock, const char* op);
    void Diag(const char* fmt, ...);
    static BYTE* AllocArea();
    static void FreeArea(BYTE* p);
    void ResetLocked();

    DWORD m_areaSize = kAreaSize;
    int m_maxSlots = kMaxSlots;
    int m_slotsInUse = 2;
    int m_areaCount = 2;
    int m_nextFilePos = 0;
    BYTE* m_spare = nullptr;
    int m_curArea = 0;
    DWORD m_curOffset = 0;
    BOOL m_writeOut = FALSE;
    BOOL m_pendingError = FALSE;
    int m_pendingCause = 0;
    LONG m_pendingOsError = 0;
    CIntermDiag m_ownDiag;
    CIntermDiag* m_diag = &m_ownDiag;
    std::mutex CritSect;
    std::mutex m_CritSectIRF_file;
    Area m_template{0, -1, 1};
    std::vector<Area> m_areas;
    std::vector<Slot> m_slots;
};
