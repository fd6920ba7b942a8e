#pragma once
// The wave device names the engine knows, asked once of the application's engine client: the
// recording (wave-in) names and the playback (wave-out) names, in the engine's order. The lines
// check their devices against them; the configuration fills its device choices from them.

#include "CString.h"
#include "ComTypes.h"
#include "WinTypes.h"

#include <vector>

class QS;

class CWaveDevs {
public:
    CWaveDevs() = default;
    ~CWaveDevs() = default;

    // The client asked (the application's); set before InitWaveDevs.
    void SetClient(QS* client) { m_client = client; }
    BOOL InitWaveDevs();
    BOOL InitWaveDev(VARIANT_BOOL input);
    int GetCountIn() const { return static_cast<int>(m_in.size()); }
    int GetCountOut() const { return static_cast<int>(m_out.size()); }
    CString GetNameIn(int index) const;
    CString GetNameOut(int index) const;
    BOOL FindWaveIn(const char* name) const;
    BOOL FindWaveOut(const char* name) const;
    // Takes the names as given, for an engine that lists no devices (the test engine).
    void SetNames(std::vector<CString> in, std::vector<CString> out) {
        m_in = std::move(in);
        m_out = std::move(out);
    }

private:
    std::vector<CString> m_in;
    std::vector<CString> m_out;
    QS* m_client = nullptr;
};

// The application's device names (the lines check their devices against these) and the
// application's engine client, set by the application.
CWaveDevs& AppWaveDevs();
namespace dict::phone {
void SetAppEngineClient(QS* client);
}
QS* AppEngineClient();
