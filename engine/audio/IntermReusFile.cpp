#include "IntermReusFile.h"

#include "MyException.h"
#include "Thread.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace {
using Clock = std::chrono::steady_clock;

unsigned ElapsedMs(Clock::time_point since) {
    return static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

[[noreturn]] void ThrowStoreError(const char* what) {
    throw new CMyException(FormatStr("Internal error: %s", CString("CIntermReusFile::") + what));
}

} // namespace

BYTE* CIntermReusFile::AllocArea() {
    void* p = ::mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<BYTE*>(p);
}

void CIntermReusFile::FreeArea(BYTE* p) {
    if (p)
        ::munmap(p, kAreaSize);
}

CIntermReusFile::CIntermReusFile() : m_areas(3), m_slots(kMaxSlots) {
    m_slots[0].memory = AllocArea();
    m_slots[1].memory = AllocArea();
    m_spare = AllocArea();
    if (!m_slots[0].memory || !m_slots[1].memory || !m_spare) {
        FreeArea(m_slots[0].memory);
        FreeArea(m_slots[1].memory);
        FreeArea(m_spare);
        throw new CMemoryException();
    }
    ResetLocked();
}

CIntermReusFile::~CIntermReusFile() {
    for (Slot& s : m_slots)
        FreeArea(s.memory);
    FreeArea(m_spare);
    CFile64::Abort();
}

void CIntermReusFile::Diag(const char* fmt, ...) {
    if (m_diag == &m_ownDiag)
        return; // the built-in sink discards everything
    char line[1000];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_diag->Line(0, line);
}

void CIntermReusFile::TakeLock(Lock& lock, const char* op) {
    Clock::time_point t0 = Clock::now();
    lock.lock();
    unsigned ms = ElapsedMs(t0);
    if (ms > 10)
        Diag("%s: %s - %u ms", op, "CritSect.Lock()", ms);
}

void CIntermReusFile::ResetAreas() {
    Lock lock(CritSect);
    ResetLocked();
}

void CIntermReusFile::ResetLocked() {
    if (!m_spare) {
        m_spare = m_slots[2].memory;
        m_slots[2].memory = nullptr;
    }
    m_slotsInUse = 2;
    m_areaCount = 2;
    m_nextFilePos = 0;
    m_curArea = 0;
    m_curOffset = 0;
    m_writeOut = FALSE;
    m_pendingError = FALSE;
    m_template = Area{0, -1, 1};
    for (Area& a : m_areas)
        a = Area{0, -1, 0};
    m_areas[0] = m_template;
    for (size_t j = 0; j < m_slots.size(); ++j) {
        m_slots[j].area = static_cast<int>(j);
        m_slots[j].bMustBeWritten = FALSE;
        m_slots[j].bReadWriteNow = FALSE;
        if (j >= 2 && m_slots[j].memory) {
            FreeArea(m_slots[j].memory);
            m_slots[j].memory = nullptr;
        }
    }
    if (IsOpen()) {
        try {
            SetLength64(0, 0);
        } catch (CFileException* e) {
            e->Delete();
        }
    }
}

void CIntermReusFile::Close() {
    ResetAreas();
    CFile64::Close();
}

ULONGLONG CIntermReusFile::WriteBlk(const void* source, DWORD length) {
    Lock lock(CritSect, std::defer_lock);
    TakeLock(lock, "CIntermReusFile::WriteBlk");
    if (length > m_areaSize)
        ThrowStoreError("WriteBlk-1");
    if (m_pendingError) {
        m_pendingError = FALSE;
        int cause = m_pendingCause;
        LONG os = m_pendingOsError;
        CString name = GetFilePath();
        lock.unlock();
        CFileException::Throw(cause, os, name);
    }
    if (m_writeOut)
        ThrowStoreError("WriteBlk-2");
    if (m_areas[m_curArea].live == 0)
        m_curOffset = 0;
    if (static_cast<ULONGLONG>(m_curOffset) + length > m_areaSize) {
        int chosen = -1;
        for (int i = 0; i < m_areaCount; ++i) {
            if (m_areas[i].live == 0) {
                chosen = i;
                break;
            }
        }
        if (chosen < 0) {
            chosen = m_areaCount++;
            if (static_cast<int>(m_areas.size()) < m_areaCount)
                m_areas.resize(m_areaCount, Area{0, -1, 0});
            m_areas[chosen] = m_template;
        }
        m_template.allocNo++;
        m_areas[chosen].allocNo = m_template.allocNo;
        m_curArea = chosen;
        m_curOffset = 0;
        Diag("Alloc. area %i, abs.N %i", chosen, m_template.allocNo);
    }
    MakeAreaResident(m_curArea, lock);
    std::memcpy(m_slots[0].memory + m_curOffset, source, length);
    m_slots[0].bMustBeWritten = TRUE;
    m_areas[m_curArea].live++;
    ULONGLONG handle = (static_cast<ULONGLONG>(m_curArea) << 32) | m_curOffset;
    m_curOffset += length;
    return handle;
}

void CIntermReusFile::ReadBlk(ULONGLONG handle, void* dest, DWORD length) {
    Lock lock(CritSect, std::defer_lock);
    TakeLock(lock, "CIntermReusFile::ReadBlk");
    int area = static_cast<int>(handle >> 32);
    DWORD offset = static_cast<DWORD>(handle);
    if (area < 0 || area >= m_areaCount || offset > m_areaSize || length > m_areaSize - offset)
        ThrowStoreError("ReadBlk-1");
    try {
        MakeAreaResident(area, lock);
    } catch (CFileException* e) {
        if (!m_writeOut)
            throw;
        // The failure came from writing another area out on this read's behalf: it is kept for the
        // producer, and the wanted area is made resident once more.
        m_pendingError = TRUE;
        m_pendingCause = e->m_cause;
        m_pendingOsError = e->m_lOsError;
        e->Delete();
        m_writeOut = FALSE;
        MakeAreaResident(area, lock);
    }
    std::memcpy(dest, m_slots[0].memory + offset, length);
}

void CIntermReusFile::FreeBlk(ULONGLONG handle) {
    Lock lock(CritSect, std::defer_lock);
    TakeLock(lock, "CIntermReusFile::FreeBlk");
    int area = static_cast<int>(handle >> 32);
    if (area < 0 || area >= m_areaCount)
        return;
    if (--m_areas[area].live < 1) {
        m_areas[area].live = 0;
        for (int j = 0; j < m_slotsInUse; ++j) {
            if (m_slots[j].area == area && m_slots[j].memory) {
                m_slots[j].bMustBeWritten = FALSE;
                break;
            }
        }
    }
}

void CIntermReusFile::MakeAreaResident(int area, Lock& lock) {
    for (;;) {
        if (m_writeOut && m_slotsInUse < m_maxSlots && m_spare) {
            Slot& s = m_slots[m_slotsInUse];
            s.memory = m_spare;
            m_spare = nullptr;
            m_template.allocNo++;
            int fresh = m_areaCount++;
            if (static_cast<int>(m_areas.size()) < m_areaCount)
                m_areas.resize(m_areaCount, Area{0, -1, 0});
            m_areas[fresh] = m_template;
            m_areas[fresh].allocNo = m_template.allocNo;
            s.area = fresh;
            s.bMustBeWritten = FALSE;
            s.bReadWriteNow = FALSE;
            m_slotsInUse++;
        }
        int found = -1;
        for (int j = 0; j < m_slotsInUse; ++j) {
            if (m_slots[j].area == area) {
                found = j;
                break;
            }
        }
        if (found < 0) {
            int best = 0;
            int bestNo = 0;
            for (int j = 0; j < m_slotsInUse; ++j) {
                int a = m_slots[j].area;
                if (a == m_curArea && !m_writeOut)
                    continue;
                if (m_areas[a].live == 0) {
                    best = j;
                    break;
                }
                if (m_areas[a].allocNo > bestNo) {
                    bestNo = m_areas[a].allocNo;
                    best = j;
                }
            }
            found = best;
        }
        if (found > 0) {
            Slot s = m_slots[found];
            for (int j = found; j > 0; --j)
                m_slots[j] = m_slots[j - 1];
            m_slots[0] = s;
        }
        Slot& s0 = m_slots[0];
        if (s0.bReadWriteNow) {
            lock.unlock();
            Clock::time_point t0 = Clock::now();
            { std::lock_guard<std::mutex> f(m_CritSectIRF_file); }
            unsigned ms = ElapsedMs(t0);
            if (ms > 10)
                Diag("%s: %s - %u ms", "CIntermReusFile::-bReadWriteNow", "m_CritSectIRF_file.Lock()", ms);
            ::Sleep(1);
            TakeLock(lock, "CIntermReusFile::-bReadWriteNow");
            continue;
        }
        if (s0.area == area)
            return;
        // One whole area moves between the buffer and its fixed place in the backing file.
        auto transfer = [&](bool write, int which) {
            BYTE* buffer = s0.memory;
            ULONGLONG at = static_cast<ULONGLONG>(m_areas[which].filePos) * m_areaSize;
            s0.bReadWriteNow = TRUE;
            lock.unlock();
            Clock::time_point t0 = Clock::now();
            Diag(write ? "Before Write %i, %u bytes" : "Before Read %i, %u bytes", which, m_areaSize);
            auto clearFlags = [&] {
                TakeLock(lock, "CIntermReusFile::-~CClearReadWriteFlag");
                for (Slot& s : m_slots)
                    s.bReadWriteNow = FALSE;
            };
            try {
                std::lock_guard<std::mutex> f(m_CritSectIRF_file);
                Seek64(static_cast<DWORD>(at), static_cast<LONG>(at >> 32), CFile::begin);
                if (write) {
                    CFile::Write(buffer, m_areaSize);
                } else {
                    UINT got = CFile::Read(buffer, m_areaSize);
                    if (got < m_areaSize)
                        CFileException::Throw(CFileException::endOfFile, ERROR_HANDLE_EOF, GetFilePath());
                }
            } catch (...) {
                clearFlags();
                throw;
            }
            Diag(write ? "After Write, %i ms" : "After Read, %i ms", static_cast<int>(ElapsedMs(t0)));
            clearFlags();
        };
        if (!s0.bMustBeWritten) {
            s0.area = area;
            if (m_areas[area].live > 0 && m_areas[area].filePos >= 0)
                transfer(false, area);
            continue;
        }
        int victim = s0.area;
        if (m_areas[victim].filePos < 0)
            m_areas[victim].filePos = m_nextFilePos++;
        BYTE* written = s0.memory;
        m_writeOut = TRUE;
        transfer(true, victim);
        m_writeOut = FALSE;
        // The other thread may have reordered the slots while the lock was released.
        for (Slot& s : m_slots)
            if (s.memory == written)
                s.bMustBeWritten = FALSE;
    }
}

int CIntermReusFile::GetAreaCount() {
    Lock lock(CritSect);
    return m_areaCount;
}

int CIntermReusFile::GetAreaFilePos(int area) {
    Lock lock(CritSect);
    return area >= 0 && area < m_areaCount ? m_areas[area].filePos : -1;
}
