#pragma once
// One telephone line: a TAPI line device that the line application found usable. It owns its
// TAPI handles, its option store, its engine client (with an engine process of its own), the
// session of the call in progress, the trace of that call and its pending error record. The
// status word says what the line is doing, the section which keypad handler takes the caller's
// next key.
//
// Everything runs on the GUI thread.
//
// The status word (SetStatus; one state at a time, plus the WILL_BE_CLOSED flag):
//   INIT             the line object is made and its options loaded at start-up; FAIL when they
//                    cannot be, when its wave devices are missing or the line does not open.
//   INIT -> WAIT     StartService once the line is open (CLOSE instead when the service is closed).
//   WAIT -> CONNECTED  a call was answered and its session parameters are read (a closed service
//                    connects too when it plays its "closed" prompt).
//   The online states (DSTATE_ONLINE_MASK) belong to the call:
//     PLAYSYS        a system prompt plays; its end goes through the end-of-prompt table
//                    (TDPrompt.cpp), which picks the next prompt or state, by default GETDIGIT;
//     GETDIGIT       waiting for the caller's key, with the hang-up timer running;
//     USERPLAY_PLAY, USERPLAY_PAUSA   the caller's recording plays, or is paused;
//     USERREC_REC, USERREC_PAUSA      recording, or recording paused;
//     STOP           the engine is stopped while the call is reset (ResetDev).
//   online or FAIL -> WAIT (or CLOSE)  HangUpAndWait when the call has ended and the line is open again.
//   MESS_LINE_CLOSE  TAPI closed the line: the reopen timer opens it again and the line takes back
//                    the state it had.
//   CLOSE            the service is closed (CloseService); a line in a call gets the
//                    WILL_BE_CLOSED flag instead and closes when the call ends.
// The section (SetSection) says which handler takes the caller's next key (NewDigitToSection):
//   LOGIN (sub-section 1 the user id, then the password) -> OPTIONS, the options menu; none (0)
//   when calls need no login. From OPTIONS: HELP, SIGNOFF, BEF_PLAY (choosing the recording to
//   listen to) -> PLAY, and BEF_REC (naming a new recording, template prompts) -> REC. PLAY and
//   REC move between each other with the keys; leaving a changed recording asks in EXIT_FILE
//   (keep or abandon), a save may ask in PRIORITY; both return to OPTIONS. TIME_SESSION is the
//   question when the call's time limit is reached (go on or end); a size limit comes back to
//   the section it interrupted.
//
// For the keypad sections and the call session (Sess.h, the keypad section files): the line
// calls these members of CSess and reads these of its values:
//   CSess(TD* line); ~CSess(); BOOL InitSession(); BOOL AfterSave(CString path);
//   void LogOff(); BOOL SaveLastSysNumb(); BOOL SetFileNameInactive(CString& path);
//   void UserDeleted(); values: m_AuthenticType, m_AccessType, m_AccessUpdateType,
//   m_SaveModeType, m_WaitUserActions, m_WaitUserPaused, m_NumberKind, m_Prompt1Count,
//   m_pUserPrm (IsTime, Time, IsSize), m_pPendingUser (TDSess.cpp).
// Keypad digits reach traces only through m_trace.TraceDigit (a '*' while a password is typed):
// the "Digit=[%c]" line of NewDigitToSection too.

#include "CString.h"
#include "ErrorRecords.h"
#include "File.h"
#include "Messages.h"
#include "ProtBuf.h"
#include "Tapi.h"
#include "WinTypes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CRegOpt;
class CSess;
class CUser;
class CUserPrm;
class QST;

// ---- status word ----
#define DSTATE_INIT 0x1u
#define DSTATE_FAIL 0x2u
#define DSTATE_CLOSE 0x4u
#define DSTATE_WAIT 0x8u
#define DSTATE_MESS_LINE_CLOSE 0x10u
#define DSTATE_CONNECTED 0x20u
#define DSTATE_USERPLAY_PLAY 0x40u
#define DSTATE_GETDIGIT 0x80u
#define DSTATE_USERREC_REC 0x100u
#define DSTATE_PLAYSYS 0x200u
#define DSTATE_STOP 0x400u
#define DSTATE_USERPLAY_PAUSA 0x800u
#define DSTATE_USERREC_PAUSA 0x1000u
#define DSTATE_ONLINE_MASK 0x1FE0u
#define DSTATE_WILL_BE_CLOSED 0x10000000u
#define DSTATE_NOT_WILL_BE_CLOSED 0xEFFFFFFFu

// ---- sections ----
#define LOGIN 1
#define OPTIONS 2
#define BEF_PLAY 3
#define BEF_REC 4
#define SIGNOFF 5
#define PLAY 6
#define REC 7
#define EXIT_FILE 8
#define TIME_SESSION 9
#define HELP 10
#define PRIORITY 11

// ---- key functions (ids of their texts) ----
#define KAppend 57001
#define KHelp 57002
#define KInsert 57003
#define KPlay 57004
#define KBack 57005
#define KForward 57006
#define KBegin 57007
#define KEnd 57008
#define KEsc 57009
#define KOK 57010

// ---- playback ids: the system prompts (ids of their names) and the others ----
#define PROMPT_Abandon 57051
#define PROMPT_AccessDenied 57052
#define PROMPT_BeepEOF 57053
#define PROMPT_BeepRec 57054
#define PROMPT_BeepRecPause 57055
#define PROMPT_BeginRecording 57056
#define PROMPT_Closed 57057
#define PROMPT_Digits 57058
#define PROMPT_Error 57059
#define PROMPT_FileName 57060
#define PROMPT_FileNameExist 57061
#define PROMPT_Help 57062
#define PROMPT_InvalidDigits 57063
#define PROMPT_InvalidFile 57064
#define PROMPT_InvalidId 57065
#define PROMPT_InvalidOpt 57066
#define PROMPT_InvalidPass 57067
#define PROMPT_LimitSize 57068
#define PROMPT_LimitSizeBefRec 57069
#define PROMPT_LimitTime 57070
#define PROMPT_MaxNumExceeded 57071
#define PROMPT_NewFile 57072
#define PROMPT_NoPrevRecorded 57073
#define PROMPT_Options 57074
#define PROMPT_OptionsAll 57075
#define PROMPT_OptionsListen 57076
#define PROMPT_OptionsRec 57077
#define PROMPT_OptionsReRec 57078
#define PROMPT_Password 57079
#define PROMPT_Paused 57080
#define PROMPT_PlayFileName 57081
#define PROMPT_Priority 57082
#define PROMPT_Saved 57083
#define PROMPT_SignOff 57084
#define PROMPT_UserId 57085
#define PROMPT_Welcome 57086
#define DigitsEnd 57087
#define PlayFileNameEnd 57088
#define TemplPrompt1 57089
#define TemplPrompt2 57091

constexpr int kSysPromptCount = 36;
constexpr int kDigitSoundCount = 14;

// The name of a playback id for traces: the prompt's name, "DigitsEnd", "PlayFileNameEnd",
// "TemplPrompt1", "TemplPrompt2", "UserFile" for 0, empty for others.
CString GetPromptIdName(int id);

// What was playing when the session time limit interrupted the caller.
struct ReplayContext {
    int promptId = 0;
    int section = -1;
    int subSection = -1;
    int kind = 0; // 1 the user's recording, 2 a system prompt, 3 an echo, 4 a template prompt
    DWORD status = 0;
    CString templFile;
};

class TD {
public:
    TD();
    ~TD();
    TD(const TD&) = delete;
    TD& operator=(const TD&) = delete;

    // ---- service ----
    BOOL Initialize();
    void UnInitialize();
    BOOL StartService();
    BOOL CloseService(BOOL ask);
    BOOL LineOpen();
    BOOL CheckLineOpen();
    void DropAndClose();

    // ---- calls ----
    BOOL NewSessionParam();
    BOOL ResetDev();
    BOOL HangUpAndWait();
    void EndUserSession();
    void DeleteSession();

    // ---- state ----
    void SetStatus(DWORD value);
    void SetSection(int section, int subSection);
    BOOL IsOnLine() const { return (m_status & DSTATE_ONLINE_MASK) != 0; }
    BOOL IsFail() const { return (m_status & DSTATE_FAIL) != 0; }
    BOOL IsWaiting() const;
    BOOL IsClosed() const;
    DWORD GetStatus() const { return m_status; }
    DWORD GetPrevStatus() const { return m_prevStatus; }
    int GetSection() const { return m_section; }
    int GetSubSection() const { return m_subSection; }

    // ---- line options ----
    BOOL GetClose();
    void SetClose(BOOL v);
    BOOL GetPlayClose();
    void SetPlayClose(BOOL v);
    BOOL GetNotify();
    void SetNotify(BOOL v);
    int GetJump();
    void SetJump(int v);
    int GetAnswerAfterRing();
    void SetAnswerAfterRing(int v);
    double GetCleanRec();
    void SetCleanRec(double v);
    BOOL GetAdwCheckIn();
    void SetAdwCheckIn(BOOL v);
    BOOL GetAdwCheckOut();
    void SetAdwCheckOut(BOOL v);
    CString GetWaveInOpt();
    void SetWaveIn(const char* name);
    CString GetWaveOutOpt();
    void SetWaveOut(const char* name);
    CString GetWaveIn();
    CString GetWaveOut();
    // The keypad character of a key function 57001..57010 (0 for another id).
    int GetKey(int keyFunction);
    void SetKey(int keyFunction, int character);
    static CString GetKeyOptName(int keyFunction);
    // The sound file of a system prompt 57051..57086.
    CString GetSysFile(int promptId);
    void SetSysFile(int promptId, const char* path);
    CRegOpt& GetOptions() { return *m_pOpt; }

    // ---- prompts and barge-in ----
    // openNoWait: the prompt's file is opened and played without waiting for the engine (an engine
    // call of step kStepPromptOpen, played by PlayOpenedSysFile once the open has been answered)
    BOOL PlaySysFile(int promptId, bool openNoWait = false);
    // The prompt whose open was begun plays; false (TD_PlaySysFile_2 in the record) when the open
    // failed.
    bool PlayOpenedSysFile(HRESULT hr);
    BOOL PlaySysPrompt(int playId, const char* file);
    BOOL PlayFile(const char* path, int playId, BOOL user);
    void EventMurStopPlay();
    void EventMurError();
    // The line timer of an engine error that waited for the call's end: reported now if the call goes on.
    void EngineErrorWaited();
    // The process of the line's engine (pid) has ended: a call in progress ends (its hang-up
    // keeps what was recorded), a waiting line gets a new engine at once.
    void EventEngineGone(DWORD pid);
    void PlayErrorAndHangUp();
    // mayWait: the stop of a recording may go out without waiting (StopPending: the key's end
    // follows the engine's answer)
    int StopPlayFile(char digit, bool mayWait = false);
    static constexpr int StopPending = 2;
    // A keypad digit of the call, from the line callback. The keys reach the sections one at a
    // time and in the order pressed: a key that comes while the one before it is still on its
    // way to its section waits in the keypad buffer, and meets the barge-in filter only once
    // that key has been handled, so that the filter judges it by the prompt that plays then.
    // While an entry is read back its keys wait until the entry has been checked.
    void TakeDigit(char digit);
    // The engine calls of a key go out without the line waiting for them: the stop of a recording
    // when a key comes, the save at OK, the close of the saved recording and the open and play of
    // the prompt after it. The engine works while the server serves its other lines, and the
    // key's steps after a call (its section; the filing; the priority question or "Saved") follow
    // the engine's answer (EventEngineCall), each sending the next call. Keys typed meanwhile wait
    // in the keypad buffer; any other event of the line first takes the answers of every call on
    // its way and the steps after them (FinishEngineCall), so that it finds the line as it would
    // have been.
    void EventEngineCall(std::uint32_t callNo);
    void FinishEngineCall();
    bool IsWaitingForEngine() const;

    // ---- prompt files held, device report, current user ----
    void ProtectSYSFiles();
    void UnProtectSYSFiles();
    CString GetDevInfo();
    CUserPrm* GetUserPrm();
    CUser* GetCurUser();
    void UserDeleted();

    // ---- device data (set by the line application) ----
    DWORD GetDevID() const { return m_devId; }
    const CString& GetLineName() const { return m_lineName; }
    int GetDevIndex() const { return m_devIndex; }
    void SetDevIndex(int index) { m_devIndex = index; }
    int GetTimerKey() const { return m_timerKey; }
    void SetTimerKey(int key) { m_timerKey = key; }
    HLINE GetLineHandle() const { return m_hLine; }
    HCALL GetCallHandle() const { return m_hCall; }
    void SetCallHandle(HCALL h) {
        m_hCall = h;
        m_answerReq = 0;
    }
    // the request that answers the present call, 0 while none is on its way
    DWORD GetAnswerRequest() const { return m_answerReq; }
    void SetAnswerRequest(DWORD req) { m_answerReq = req; }
    void SetLineHandle(HLINE h) { m_hLine = h; }
    DWORD GetApiVersion() const { return m_apiVersion; }
    void SetDeviceData(DWORD devId, DWORD apiVersion, const char* lineName, DWORD waveInId,
                       const char* waveInName, DWORD waveOutId, const char* waveOutName,
                       std::vector<BYTE> devCaps, std::vector<BYTE> devStatus);
    const CString& GetWaveInName() const { return m_waveInName; }
    const CString& GetWaveOutName() const { return m_waveOutName; }
    // Loads the line's option store from HKEY_CURRENT_USER\<product key>\Device\<line name>.
    BOOL LoadOptions();

    // ---- what the line application, the engine client and the sections share ----
    QST* GetEngine() { return m_pQST.get(); }
    CSess* GetSession() { return m_pSess; }
    ErrorSlot& GetErrorSlot() { return m_error; }
    CProtBuf& GetTrace() { return m_trace; }
    int GetCurPrompt() const { return m_curPrompt; }
    void SetCurPrompt(int id) { m_curPrompt = id; }
    std::deque<int>& GetPromptQueue() { return m_promptQueue; }
    BOOL IsInitialized() const { return m_initialized; }

    // Trace: "dev=%d p:<text>" lines are built by the callers; this writes one line, stamped,
    // into the call's trace and, at the event log's "Debugging" level, into the event log.
    void Trace(const char* text);
    // The same into the event log only.
    void TraceLog(const char* text);
    // An activity line at the event log's "Audit" level ("%s;%d;;;%s\r\n").
    void Audit(UINT textId);
    // Posts the line's record (with a copy of the trace when asked) to the main frame.
    void PostError(BOOL withTrace);
    // The line's timers on the main frame. Once the caller has hung up (CallGone) the hang-up
    // timer can no longer be put off or killed until the line has hung up.
    void SetLineTimer(int kind, UINT ms);
    // mode: the call's disconnect mode, how the caller's end ended.
    // silentMs: how long a far end that vanished (LINEDISCONNECTMODE_UNAVAIL) had been silent
    void CallGone(DWORD mode = LINEDISCONNECTMODE_UNKNOWN, DWORD silentMs = 0);
    // Whether the caller has hung up, told to the line or not yet.
    bool CallerHasGone() const;
    // What the caller's hang-up put at the end of the recording, to be cut when the call ends: the
    // sound of a hang-up that is only heard on the line (5 s); nothing for a hang-up that was
    // signalled (a SIP BYE) or a caller that vanished (its silence is the time-out's).
    double HangUpTail() const;
    void KillLineTimer(int kind);
    void KillAllLineTimers();
    // The session values the line reads (defaults without a session).
    int SessAuthenticType();
    int SessAccessType();
    int SessAccessUpdateType();
    int SessSaveModeType();
    int SessWaitUserActions();
    int SessWaitUserPaused();
    int SessNumberKind();
    int SessPrompt1Count();
    BOOL SessUserIsSize();
    BOOL SessUserIsTime();
    int SessUserTime();
    // The stored file renamed without "Active-" by the session; path gets the new name.
    BOOL SessSetFileNameInactive(CString& path);

private:
    // Drops an engine whose process has gone and loads a new one, with a line in the event log;
    // when none can be loaded the line fails and tries again with its reopen timer.
    BOOL ReplaceEngine();
    // At the end of a call whose engine died: the caller's new recording, written by the engine
    // straight into its file, gets the header of the audio present and is filed as saved.
    void KeepRecordingOfDeadEngine();
    // A line of the event log (when it is kept), "<line>;<id>;;;<text>".
    void LogLine(const CString& text);
    void StartRecording(int& point);
    void EndOfPrompt(int endedId, int& point);
    void WriteReplay(int promptId, int kind, const char* templFile);
    BOOL StopPrompt(int& point);
    // The barge-in filter for one key, which is posted to its section when it passes.
    void PassDigit(char digit);
    // The keys that wait, each once the key before it has been handled, and none while typed
    // digits are read back (IsEchoing).
    void PassWaitingDigits();
    // Typed digits are being read back before their check (their lead prompt or a digit plays).
    bool IsEchoing() const;
    void DigitToSection(char digit);
    // The session's life (TDSess.cpp).
    BOOL CreateSession();
    void DestroySession();
    void SessAfterSave(const char* path);
    void SessLogOff();
    BOOL SessSaveLastSysNumb();
    void SessUserDeleted();
    CUserPrm* SessUserPrm();
    CUser* SessPendingUser();
    // An answer typed to a template prompt of a list (1: after login, 2: before a new
    // recording): digits within the prompt's bounds become its answer and the next prompt of the
    // list plays. TRUE when the list is answered to its end.
    BOOL AnswerTemplPrompt(const char* tag, int list);
    // The first prompt of a template prompt list plays (none when the list is empty); a failure
    // adds the caller's tag with point 1.
    BOOL StartTemplPrompts(const char* tag, int list);

public:
    // --- keypad sections, session limits and calls as one file ---
    // (declared and built by the keypad sections in TDKeypad.cpp, TDOptions.cpp, TDKeys.cpp,
    // TDLimits.cpp and TDOneFile.cpp; the line calls the first group.)
    void NewDigitToSection(char digit);
    int GetKeyFunction(char digit);
    BOOL PlayBuffUserInput();
    void CheckUserIDPassw();
    BOOL RunPrompt1();
    void AddPrompt1Numb();
    BOOL ChoiceAfterLogin();
    static CString GetSectionName(int section);
    static CString GetStatusName(DWORD status);
    void NewRecFileUserName();
    void AddPrompt2Numb();
    void CheckOldPlayFile();
    BOOL IsSizeLimitBefRec();
    void TimerPaused();
    BOOL SaveInOneFile();
    void EventLimitTime();
    void CheckLimitSizeDuringRecord();
    // the handlers behind NewDigitToSection
    void SectionLogin(char digit);
    void SectionOptions(char digit);
    void SectionSignOff(char digit);
    void SectionHelp(char digit);
    void SectionBefRec(char digit);
    void SectionBefPlay(char digit);
    void SectionPlay(char digit);
    void SectionRecord(char digit);
    void SectionExitModFile(char digit);
    void SectionPriority(char digit);
    void SectionLimitTimeSession(char digit);
    // choosing and naming the recording
    BOOL RunPrompt2();
    BOOL ChoiceP2_SaveIndFile();
    BOOL ChoiceP1_ForAccessCurrOnlyP2_SaveOneFile();
    BOOL NewRecFileSysName(BOOL checkSize);
    BOOL IsSizeLimitNewFile(const char* folder);
    // The save at OK; tag and point: the handler's failure point (FailHandler) of a save that
    // fails once the engine has answered.
    BOOL SaveFile(const char* tag, int point);
    // What follows a save at OK: the priority question, or the session's filing and "Saved".
    BOOL AfterSaveFile();
    // The session's filing of the saved recording, once the engine has closed it, and "Saved".
    BOOL FileAndSaySaved();
    // The answer of the oldest engine call on its way taken, and the key's steps after it.
    void GoOnAfterEngineCall();
    void GoOnAfterStop(HRESULT hr);
    void GoOnAfterSave(HRESULT hr);
    void GoOnAfterClose();
    void GoOnAfterPromptOpen(HRESULT hr);
    void PostDigit(char digit);
    // The prompt that leads to recording: "BeginRecording", or in current-file access the one
    // of the access right.
    int GetRecordingPrompt();
    // The record key of the options menu: the size check, the before-new-file prompts or a new file.
    BOOL OptionsRecordKey();
    // The failure rule of the handlers: the tag with its point into the record, the record with
    // the trace to the main frame, "Error" and hang-up.
    void FailHandler(const char* tag, int point);
    // The code of the record in the line's slot (0 when empty).
    DWORD GetErrorCode() const;
    // LOGIN sub-section; the trace hides the digits while a password is typed.
    void SetLoginSub(int subSection);
    // "dev=%d p:<tag>" into the trace.
    void TraceTag(const char* tag);
    // --- end of the keypad sections ---

    // ---- fields, in the order of the line's data ----
    DWORD m_status = DSTATE_INIT;
    DWORD m_prevStatus = DSTATE_INIT;
    CString m_typedDigits;
    int m_failedAttempts = 0;
    int m_echoPos = -1;
    int m_errorFlag = 0;
    int m_templPromptIndex = 0;
    ReplayContext m_replay;
    std::vector<std::shared_ptr<CFile>> m_heldFiles; // 36 prompts, then 14 digit sounds
    int m_initialized = 0;
    CSess* m_pSess = nullptr; // owned (created and destroyed through the session links)
    std::unique_ptr<CRegOpt> m_pOpt;
    std::unique_ptr<QST> m_pQST;
    CString m_lineName;
    CString m_waveInName;
    CString m_waveOutName;
    DWORD m_devId = 0;
    DWORD m_waveInId = 0;
    DWORD m_waveOutId = 0;
    DWORD m_apiVersion = 0;
    int m_devIndex = 0;
    int m_timerKey = 0;
    std::vector<BYTE> m_devCaps;   // LINEDEVCAPS block
    std::vector<BYTE> m_devStatus; // LINEDEVSTATUS block
    HLINE m_hLine = 0;
    HCALL m_hCall = 0;
    DWORD m_answerReq = 0;
    int m_curPrompt = 0;
    int m_section = -1;
    int m_subSection = -1;
    ErrorSlot m_error;
    std::deque<int> m_promptQueue;
    int m_digitsInFlight = 0;
    std::deque<char> m_digitsWaiting; // the keypad buffer: keys behind the one in flight
    size_t m_digitsHeld = 0;          // keys at its front that reached a section during an echo
    int m_ignoreKeys = 0;
    int m_ignorePlayEnds = 0;
    CProtBuf m_trace{kLineTraceSize};
    // kinds of the frame timers armed (bit 1 << kind), so that they can all be killed
    unsigned m_armedTimers = 0;
    bool m_callGone = false;
    bool m_engineErrorWaited = false; // an engine error at a prompt's start waits for the call's end
    static constexpr UINT kEngineErrorWaitMs = 1000;
    DWORD m_disconnectMode = 0;     // how the caller's end ended; 0 while it has not
    DWORD m_disconnectSilentMs = 0; // the silence a vanished far end left before the end
    // what follows the answer of an engine call (kStepNone: nothing)
    enum EngineStep { kStepNone, kStepStop, kStepSave, kStepFiling, kStepPromptOpen };
    char m_stopDigit = 0;  // the key whose stop is on its way
    CString m_saveFailTag; // the handler's failure point of the save on its way
    int m_saveFailPoint = 0;
    CString m_filedPath;     // the saved recording, filed once the engine has closed it
    BOOL m_filedNew = FALSE; // whether it was a new recording
    int m_openPrompt = 0;    // the prompt whose open is on its way
    int m_openFailPoint = 0; // the save's failure point when that open fails
};
