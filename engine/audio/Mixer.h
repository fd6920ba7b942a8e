#pragma once
// The mixer of one sound card: its playback destination (the speakers) and recording destination
// (the wave input) with their source lines, the recorded line's selection, line volumes on the
// engine's scale 0..65535, the microphone boost and the microphone's playback monitor. Every
// control changed while recording or searching a line is saved and put back by RestoreValues.
//
// Failures are shown at once in an error message box; the error record is not used. The answers
// "invalid line" and "invalid control" mean that a control is absent and are never shown.
// GUI thread only.

#include "CString.h"
#include "MmSystem.h"

#include <optional>
#include <vector>

// Sides of the mixer.
constexpr BOOL MIXSIDE_PLAYBACK = FALSE;
constexpr BOOL MIXSIDE_RECORDING = TRUE;

// States of a mixer.
constexpr int MIXSTATE_IDLE = -1;
constexpr int MIXSTATE_PLAYBACK = 0;
constexpr int MIXSTATE_RECORDING = 1;
constexpr int MIXSTATE_FINDLINE = 3;

// A line's volume control and its bounds.
struct VolCtrl {
    int id = -1;
    DWORD minimum = 0;
    DWORD maximum = 0;
};

struct MixLineRec {
    int lineId = -1;
    DWORD componentType = 0;
    CString name;
    // Playback: the line's mute control; recording: the mute control with per-line muting, and in
    // the destination's record the list control.
    int controlId = -1;
    DWORD controls = 0; // 0: no control of the line is looked up
    VolCtrl volume;
};

// Values and their applicable flags; an entry that is not applicable is neither read nor written.
struct MixValues {
    std::vector<int> values;
    std::vector<int> applicable;
    void Resize(size_t n) {
        values.assign(n, 0);
        applicable.assign(n, 0);
    }
    size_t Size() const { return values.size(); }
};

class CMixer {
public:
    CMixer();
    ~CMixer();
    CMixer(const CMixer&) = delete;
    CMixer& operator=(const CMixer&) = delete;

    // Closes any earlier state and opens the mixer; with a window, control changes are posted to it
    // as MM_MIXM_CONTROL_CHANGE. Id -1 or a missing driver leave it closed without a message.
    void MixInitialize(int mixerId, HWND callback, DWORD openFlags);
    void MixClose();
    HMIXER GetHandle() const { return m_handle; }
    int GetMixerID() const { return m_handle ? m_mixerId : -1; }
    int GetState() const { return m_state; }
    // 1: a list control selects the recorded line; 2: the other lines are muted; 0 before opening.
    int GetSelectMethod() const { return m_selectMethod; }

    // Line look-ups over the source lines of a side; -1 or "" when not found.
    BOOL IsLines(BOOL side) const { return GetLineCount(side) > 0; }
    int GetLineCount(BOOL side) const { return side ? m_countIn : m_countOut; }
    int FindLineByID(BOOL side, int lineId) const;
    int FindLineByType(BOOL side, DWORD componentType) const;
    int FindLineByName(BOOL side, const char* name) const; // without regard to case
    CString GetLineName(BOOL side, int index) const;
    int GetLineID(BOOL side, int index) const;
    int GetLineType(BOOL side, int index) const;
    CString GetLineNameByID(BOOL side, int lineId) const;
    int GetLineTypeByID(BOOL side, int lineId) const;
    int GetLineIDByType(BOOL side, DWORD componentType) const;
    int GetLineIDByName(BOOL side, const char* name) const;

    // Volumes on the scale 0..65535.
    bool GetVolumeCtrl(BOOL side, int lineId, VolCtrl& out) const;
    bool IsVolumeCtrl(BOOL side, int lineId) const;
    bool GetVolume(BOOL side, int lineId, int& volume);
    bool GetVolumeValue(const VolCtrl& control, int& volume);
    bool SetVolumeValue(BOOL side, int lineId, UINT volume);

    // Recording from a line with a wave scheme's mixer values.
    bool SetRecLine(int lineId, int useSystem, int mutePlayValue, int turboMicValue);
    bool SetRecLineMax(int lineId, int useSystem, int mutePlayValue, int turboMicValue);
    // The line search: every recording line at maximum, the monitor and the speakers muted.
    bool SetFindLine(int lineId);
    bool SelectNextRecLine(int& lineId);
    bool SelectRecLine(int lineId);
    bool SetPlayMode();
    void ResetMode() { m_state = MIXSTATE_IDLE; }
    void RestoreValues();

    // The boost control (-1 none), for the wizards and tests.
    int GetBoostCtrl() const { return m_boostCtrl; }

private:
    const std::vector<MixLineRec>& Lines(BOOL side) const { return side ? m_linesIn : m_linesOut; }
    HMIXEROBJ Obj() const { return reinterpret_cast<HMIXEROBJ>(m_handle); }
    void ShowFail(const char* tag, MMRESULT code) const;
    // A control of the type on the line: its id, -1 when absent; other errors are shown.
    int LookupCtrl(DWORD lineId, DWORD type, const char* tag, VolCtrl* volume, DWORD* items, MMRESULT* result);
    MMRESULT ReadValues(int controlId, DWORD items, std::vector<LONG>& values);
    MMRESULT WriteValues(int controlId, DWORD items, std::vector<LONG>& values);
    // The read-save-write step of one control: reads its value into previous, then writes value
    // where it differs (asSwitch: only on against off counts). False, with the failure shown under
    // the step's tag, when either fails (a control id of -1 fails the read); previous holds the
    // value whenever the read succeeded.
    bool ReplaceValue(int controlId, LONG value, bool asSwitch, std::optional<LONG>& previous,
                      const char* readTag, const char* writeTag);
    // The same step over the controls of the lines and their destination (the last), where
    // values marks them applicable; save, when it has room for all, gets the values read.
    bool ReplaceValues(const std::vector<int>& controls, bool asSwitch, const MixValues& values,
                       MixValues* save, const char* readTag, const char* writeTag);
    // The step itself, once the sizes are checked: one entry of values and save per control.
    bool ReplaceEach(const std::vector<int>& controls, bool asSwitch, const MixValues& values,
                     MixValues* save, const char* readTag, const char* writeTag);
    void TakeLine(MixLineRec& rec, const MIXERLINE& line);

    void InitDest();
    void InitLineOut();
    void InitLineIn();
    void InitTurboMic();
    bool SetSelectLine(int lineId, MixValues* save);
    bool SetSelectValues(MixValues& values, MixValues* save);
    bool SetMaxVolumeLineIn(int lineId, MixValues* save);
    bool SetVolumeLineIn(const MixValues& values, MixValues* save);
    bool SetBoolValueCtrl(int controlId, int value, int* save, bool* saved);
    bool SetMuteMicOut(int value, MixValues* save);
    bool SetMuteMicMaster(MixValues* save);
    bool SetMuteLineOut(const MixValues& values, MixValues* save);
    bool PrepareRec(int lineId, bool maxVolume, int useSystem, int mutePlayValue, int turboMicValue);
    void ClearSaved();

    HMIXER m_handle = nullptr;
    int m_mixerId = -1;
    int m_selectMethod = 0;
    UINT m_destCount = 0;
    int m_destOut = -1;
    int m_destIn = -1;
    int m_state = MIXSTATE_IDLE;
    int m_countOut = 0;
    int m_countIn = 0;
    std::vector<MixLineRec> m_linesOut;
    std::vector<MixLineRec> m_linesIn;
    MixValues m_saveMute;
    bool m_saveMuteFlag = false;
    MixValues m_saveSelect;
    bool m_saveSelectFlag = false;
    MixValues m_saveVolume;
    bool m_saveVolumeFlag = false;
    int m_boostCtrl = -1;
    int m_saveBoost = 0;
    bool m_saveBoostFlag = false;
};
