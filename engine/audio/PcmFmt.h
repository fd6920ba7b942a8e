#pragma once
// The PCM formats one wave device accepts in one direction, sorted, and the cache of these lists
// per device and direction. Built on first use and kept for the rest of the run.

#include "MmSystem.h"
#include "WaveFmtUtil.h"

#include <memory>
#include <vector>

class CMapPcmFmts;

class CPcmFmt {
public:
    static constexpr int kMaxFormats = 100;

    explicit CPcmFmt(CMapPcmFmts* owner) : m_owner(owner) {}
    // Asks the device (without opening it) for every PCM format the codec manager offers; TRUE
    // when it takes at least one. Failures are recorded at "CPcmFmt::CreateTF_1".
    BOOL CreateTF(int deviceId, int direction);
    // Replaces the format by a copy of the nearest listed one: the highest rate not above it (else
    // the lowest), then same bits and channels, same bits, same channels, any.
    void FindNearest(WFmtPtr& format) const;
    // A listed pair of rates r and 2r with the wanted bits and channels: the wanted rate doubled
    // when listed, else the highest pair. Both outs are new blocks; FALSE with both null.
    BOOL FindDouble(const WAVEFORMATEX* wanted, WFmtPtr& single, WFmtPtr& twice) const;

    int GetDeviceId() const { return m_deviceId; }
    int GetDirection() const { return m_direction; }
    int GetCount() const { return static_cast<int>(m_formats.size()); }
    const WAVEFORMATEX& GetAt(int i) const { return m_formats[i]; }
    CMapPcmFmts* GetOwner() const { return m_owner; }

private:
    CMapPcmFmts* m_owner;
    int m_deviceId = -1;
    int m_direction = 0;
    std::vector<WAVEFORMATEX> m_formats; // PCM, 18 bytes each, sorted by rate, bits, channels
};

class CMapPcmFmts {
public:
    CMapPcmFmts() = default;
    CMapPcmFmts(const CMapPcmFmts&) = delete;
    CMapPcmFmts& operator=(const CMapPcmFmts&) = delete;
    // The device's list (owned by the cache), built on first use; null with the failure recorded.
    CPcmFmt* GetPcmFmt(int deviceId, int direction);
    UINT GetMaxSize() const { return m_maxSize; }

private:
    std::vector<std::unique_ptr<CPcmFmt>> m_lists;
    UINT m_maxSize = 0;
};

// Asks a wave device whether it takes a format, without opening it (1 recording, 0 playback).
MMRESULT QueryWaveDevice(int deviceId, int direction, const WAVEFORMATEX* format);
