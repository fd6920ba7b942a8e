/*
 * Answers device, mixer, phone line and format questions by passing them on to the lists and
 * look-ups the link was given. A missing list or look-up gives -1 or an empty name, so callers
 * need no check of their own. A nonzero direction asks the recording list, zero the playback list.
 */
#include "AudioDevLink.h"

#include "AudioEnv.h"
#include "Mixer.h"
#include "WFmt.h"

namespace {
// Narrows a CMixer to its recording side: the line and volume calls pass MIXSIDE_RECORDING, so
// callers deal with line ids and types alone.
class SchemMixerOnCMixer : public dict::SchemMixer {
public:
    void Open(int mixerId) override { m_mixer.MixInitialize(mixerId, nullptr, 0); }
    int GetMixerID() const override { return m_mixer.GetMixerID(); }
    int GetRecLineIDByType(DWORD type) const override { return m_mixer.GetLineIDByType(MIXSIDE_RECORDING, type); }
    int GetRecLineTypeByID(int lineId) const override { return m_mixer.GetLineTypeByID(MIXSIDE_RECORDING, lineId); }
    bool GetRecVolume(int lineId, int& volume) override { return m_mixer.GetVolume(MIXSIDE_RECORDING, lineId, volume); }

private:
    CMixer m_mixer;
};
} // namespace

int CAudioDevLink::WaveIdByName(int direction, const char* name) {
    return List(direction) ? List(direction)->GetIDByName(name) : -1;
}
CString CAudioDevLink::WaveNameById(int direction, int deviceId) {
    return List(direction) ? List(direction)->GetNameByID(deviceId) : CString();
}
int CAudioDevLink::DefaultWaveDev(int direction) { return List(direction) ? List(direction)->GetDefDev() : -1; }
int CAudioDevLink::MixerIdOfWave(int direction, int deviceId) {
    return List(direction) ? List(direction)->GetMixerID(deviceId) : -1;
}
int CAudioDevLink::MixerIdByName(const char* name) { return m_mixers ? m_mixers->GetIDByName(name) : -1; }
CString CAudioDevLink::MixerNameById(int mixerId) { return m_mixers ? m_mixers->GetNameByID(mixerId) : CString(); }
int CAudioDevLink::TapiLineByName(const char* name) { return tapiByName ? tapiByName(name) : -1; }
int CAudioDevLink::TapiLineByWaveIn(int waveInId, CString& name) {
    // Emptied first, so that without a look-up the caller doesn't keep a name from an earlier
    // call.
    name.Empty();
    return tapiByWaveIn ? tapiByWaveIn(waveInId, name) : -1;
}
BOOL CAudioDevLink::IsKnownFormat(const WAVEFORMATEX* format) { return format && IsKnownWFmt(format); }
UINT CAudioDevLink::MaxFormatSize() {
    // Asked once and then remembered; 0 stands for "not asked yet", so an answer of 0 would be
    // asked for again.
    if (m_maxSize == 0)
        m_maxSize = GetMaxSizeWFmt();
    return m_maxSize;
}
int CAudioDevLink::QueryFormat(WAVEFORMATEX* buffer, DWORD enumFlags) { return GetQueryWFmt(buffer, enumFlags); }
void CAudioDevLink::ReportError() { dict::audio::ReportError(); }
std::unique_ptr<dict::SchemMixer> CAudioDevLink::NewMixer() { return std::make_unique<SchemMixerOnCMixer>(); }
