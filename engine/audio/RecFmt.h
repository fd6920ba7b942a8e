#pragma once
// Conversion chains between a sound file's format and a wave device: the file format, the PCM
// format its codec decodes to or encodes from (intermediate), the device's PCM format at the
// chain's rate, and the format the device is opened with (capture format, twice the rate with the
// double-rate flag). The cache keeps every chain built until it is destroyed at exit.

#include "PcmFmt.h"

#include <memory>
#include <vector>

class CMapRecFmts;

class CRecFmt {
public:
    explicit CRecFmt(CMapRecFmts* owner) : m_owner(owner) {}
    BOOL CreateRF(int deviceId, int direction, int doubleRate, const WAVEFORMATEX* fileFmt);
    BOOL CreateChainRec1x();
    BOOL CreateChainRec2x();

    int GetDeviceId() const { return m_deviceId; }
    int GetDirection() const { return m_direction; }
    int GetDoubleRate() const { return m_doubleRate; }
    const WAVEFORMATEX* GetFileFmt() const { return m_fileFmt.get(); }
    const WAVEFORMATEX* GetIntermFmt() const { return m_intermFmt.get(); }
    const WAVEFORMATEX* GetDevFmt() const { return m_devFmt.get(); }
    const WAVEFORMATEX* GetCaptFmt() const { return m_captFmt.get(); }

private:
    UINT MaxSize() const;

    CMapRecFmts* m_owner;
    int m_deviceId = -1;
    int m_direction = 0;
    int m_doubleRate = 0;
    WFmtPtr m_fileFmt;
    WFmtPtr m_intermFmt;
    WFmtPtr m_devFmt;
    WFmtPtr m_captFmt;
};

class CMapRecFmts {
public:
    CMapRecFmts() = default;
    CMapRecFmts(const CMapRecFmts&) = delete;
    CMapRecFmts& operator=(const CMapRecFmts&) = delete;
    // The chain for the four keys (owned by the cache: the same object for the same keys for the
    // rest of the run), or null with the failure in theLastError. Code 0 there: the device cannot
    // take the format; 3: the device is not enabled.
    CRecFmt* GetRecFmt(int deviceId, int direction, int doubleRate, const WAVEFORMATEX* fileFmt);
    CMapPcmFmts& GetPcmFmts() { return m_pcmFmts; }
    UINT GetMaxSize() const { return m_maxSize; }

private:
    // Declared first so that the chains go before the PCM lists.
    CMapPcmFmts m_pcmFmts;
    std::vector<std::unique_ptr<CRecFmt>> m_chains;
    UINT m_maxSize = 0;
};
