#pragma once
// The session of one answered call on one line: the snapshot of the settings that govern the
// call, the key table of the line's key map, the file-name template prompts, the user logged in
// on the call and the bookkeeping of the recording numbers. The line creates it when the call
// is connected and deletes it when the call ends; the keypad sections of the line read its
// values and call its operations. Naming and lookup of the recordings (SessNames.cpp) and the
// jobs that follow a save (SessAfterSave.cpp) are operations of the same class.
//
// Everything here runs on the GUI thread.

#include "CString.h"
#include "ErrorRecords.h"
#include "FnTemplate.h"
#include "Time.h"
#include "WinTypes.h"

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class TD;
class CUser;
class CUserPrm;

// Rules of the recording names.
constexpr int FNRULE_FORMAT = 1;
constexpr int FNRULE_TEMPLATE = 2;
// Save modes.
constexpr int SAVEMODE_FILES = 1;
constexpr int SAVEMODE_ONE_FILE = 2;
// Access modes.
constexpr int ACCESS_ALL = 1;
constexpr int ACCESS_CURRENT = 2;
// Password modes.
constexpr int PASSWORD_OWN = 1;
constexpr int PASSWORD_NONE = 2;
constexpr int PASSWORD_GLOBAL = 3;
// Authentication modes.
constexpr int AUTHENT_USERS = 1;
constexpr int AUTHENT_ANONYMOUS = 2;

// The user id file names and logs carry for anonymous callers.
constexpr const char* kAnonymousUserId = "AnonymID";

// String ids of the session's texts.
constexpr UINT IDS_SESS_NUMBERS_EXHAUSTED = 59400; // "Cannot create the file (%s) according to ..."
constexpr UINT IDS_SESS_FOLDER_FULL = 59401;       // "The user folder '%s' has reached its maximum size."
constexpr UINT IDS_SESS_AND = 59402;               // " and "
constexpr UINT IDS_SESS_USERS = 59404;             // "Users"
constexpr UINT IDS_SESS_ACTION_NEW = 59405;        // "New"
constexpr UINT IDS_SESS_ACTION_UPDATE = 59406;     // "Updt"

// Where the session reaches the rest of the application. The application sets these at
// start-up; a session without them (a test of naming alone) simply does without.
class CUsers;
namespace dict::phone {
// The user accounts and the anonymous user.
void SetSessionUsers(CUsers* users);
CUsers* GetSessionUsers();
// The line list view: it shows each line's current user (WM_MESS_CURUSER, sent) and session
// time (WM_MESS_SESSTIME, posted; driven by its TIMER_SESSCLOCK timer).
void SetLineListWnd(HWND wnd);
HWND GetLineListWnd();
} // namespace dict::phone

class CSess {
public:
    explicit CSess(TD* line);
    ~CSess();
    CSess(const CSess&) = delete;
    CSess& operator=(const CSess&) = delete;

    // ---- session ----
    BOOL InitSession();
    BOOL InitPrompts();
    TemplPrompt* GetPrompt1(int i);
    TemplPrompt* GetPrompt2(int i);
    void CopyPromptAnswers(TemplPrompts& table) const;
    int GetSessionTime() const;
    void CheckUserIDPassw(const char* typed, BOOL& loggedIn, BOOL& accepted);
    void LogIn(CUser* user);
    void LogOff();
    void UserDeleted();
    CString GetPasswordGlobal() const { return m_PasswordGlobal; }
    // The key function of a keypad character, 0 for a character without one.
    int KeyFunction(char c) const;
    // The account behind the session: the logged-in user's, else the pending user.
    CUser* GetCurUser() const;
    // Whether the logged-in user may mark recordings as priority.
    BOOL IsAskPriority() const;

    // ---- naming and lookup ----
    BOOL GenNewSysFile(CString& number, CString& path);
    BOOL GenNewUserFile(const char* typed, CString& path);
    BOOL GetOldFile(const char* typed, CString& path);
    BOOL GetPrevFile(CString& path);
    BOOL SetFileNameActive(CString& path, BOOL rename = TRUE);
    BOOL SetFileNameInactive(CString& path, BOOL rename = TRUE);
    BOOL SaveLastSysNumb();
    void ReleaseSysNumb();
    BOOL IsSizeLimitBegan(const char* path);
    // The next system number: its text, and whether the numbers wrapped round to 1.
    CString NextSysNumb(BOOL& wrapped);
    // Whether a file name starts with "Active-" (case-sensitive).
    static BOOL IsActiveName(const char* fileName);
    // The walk back through earlier recordings starts again from the newest.
    void ResetPrevWalk();
    // The name (without prefix) last handed out to this session; it counts as taken for the
    // other sessions while this one lives.
    const CString& GetReservedName() const { return m_ReservedName; }
    // The folders this user's recordings are saved in.
    std::vector<CString> GetRecFolds() const;

    // ---- after a save ----
    // FALSE when the recording could not lose its prefix: then the failure is reported, "Error"
    // is on its way and no job was made.
    BOOL AfterSave(CString path, BOOL priority = FALSE);
    // What AfterSave does once the engine has closed the recording: newFile tells whether it was
    // a new recording.
    BOOL AfterClose(CString path, BOOL priority, BOOL newFile);
    // A recording of the line's engine that could not be saved (a full disk, a folder gone) is
    // not lost with the call: it is saved under its own name into the temporary folder, and the
    // event log says where. FALSE when it could not be kept either (the log says so too).
    BOOL KeepUnsaved();

    // ---- the snapshot (read by the keypad sections) ----
    TD* m_pLine;
    int m_WaitUserActions = 60000;
    int m_WaitUserPaused = 10000;
    FILETIME m_PrevLimit{0xFFFFFFFFu, 0xFFFFFFFFu}; // all bits set: no bound
    std::time_t m_StartTime = 0;
    int m_NumberKind = 0; // 0 system number, 1 typed by the caller
    int m_MaxDigits = 4;
    int m_MinDigits = 4;
    int m_LastSysNumb = 0;
    BOOL m_bReload = TRUE;
    BOOL m_Notify = FALSE;
    double m_CleanRec = 0.5;
    int m_Jump = 4;
    CString m_FoldRoot;
    int m_FnRuleType = FNRULE_FORMAT;
    CString m_FnRuleTempl;
    int m_AuthenticType = AUTHENT_USERS;
    int m_PasswordType = PASSWORD_OWN;
    CString m_PasswordGlobal;
    int m_InvID = 5;
    int m_SaveModeType = SAVEMODE_FILES;
    int m_SaveFileType = 1;
    int m_SaveFileCall = 50;
    int m_SaveFileSize = 10; // MB, whole
    int m_SaveFileTime = 60; // minutes
    int m_SaveLastLevel = 4;
    int m_AccessType = ACCESS_ALL;
    int m_AccessUpdateType = 1;
    std::vector<TemplPrompt> m_Prompts1; // asked after the login, in slot order
    std::vector<TemplPrompt> m_Prompts2; // asked before a new file, in slot order
    int m_Prompt1Count = 0;
    int m_Prompt2Count = 0;
    int m_KeyTable[12] = {};              // '0'..'9', '*', '#'
    std::unique_ptr<CUserPrm> m_pUserPrm; // the logged-in user, effective values
    CUser* m_pPendingUser = nullptr;      // id accepted, password awaited (not owned)
    BOOL m_bUserDeleted = FALSE;
    BOOL m_bPendingDeleted = FALSE; // the awaited user's account was deleted

    // The caller gives up the user id whose password is awaited.
    void ForgetPendingUser();

    // The line's error slot (the session's own while it has no line).
    ErrorSlot& ErrSlot();

private:
    // ---- the line and the application ----
    void Trace(const char* text, BOOL stamp);
    void StartFrameTimer(int kind, UINT elapse);
    void KillFrameTimer(int kind);
    void StopPlayFile(char digit);
    void PlayErrorAndHangUp();
    // Posts the line's error record with its trace and empties the slot.
    void PostLineError();
    int DevIndex() const;
    DWORD DevId() const;
    CString LineName() const;

    // ---- naming ----
    CString Padded(const char* number) const;
    CString UserName() const;
    CString TemplUserId() const;
    BOOL FindNumberFrmt(const char* tag, const CString& padded, CString& found);
    // The recording of a padded number under the template rules, searched from the root folder;
    // a failure adds the caller's tag with point 1 (the template) or 2 (the search).
    BOOL FindNumberTempl(const char* tag, const CString& padded, CString& found);
    // A new name for a padded number under the template rules, with the answers to the prompts;
    // a failure is recorded under the caller's tag and point, and path is left empty.
    BOOL ExpandNewName(const char* tag, int point, const CString& padded, CString& path);
    BOOL IsReservedFrmt(const CString& padded) const;
    BOOL IsReservedTempl(const CString& padded) const;
    BOOL FinishNewName(const char* tag, CString& path);
    // A new name made by the rule of the session (a failure adds the tag with point 1 for the
    // template rules, 2 for the format rules), then finished.
    BOOL NewNameByRule(const char* tag, const std::function<BOOL()>& byTempl,
                       const std::function<BOOL()>& byFrmt, CString& path);
    // A new name needs the user: without one a record with the tag and point 6.
    BOOL HasUserPrm(const char* tag);
    // A padded number looked up under the format rules, or the template rules with templ: found
    // names the recording that has it; taken also when another session holds a new name with it.
    BOOL LookUpNumber(const char* tag, BOOL templ, const CString& padded, CString& found, BOOL& taken);
    // The next system number that no recording has (number, and padded as names carry it). A
    // failed search, or every number taken (a record with exhaustedPoint), gives FALSE.
    BOOL NextFreeSysNumber(const char* tag, BOOL templ, int exhaustedPoint, CString& number, CString& padded);
    // Whether no recording has the number the caller typed; a taken one is recorded with
    // takenPoint.
    BOOL TypedNumberFree(const char* tag, BOOL templ, int takenPoint, const CString& padded);
    BOOL GenNewSysFileFormt(CString& number, CString& path);
    BOOL GenNewSysFileTempl(CString& number, CString& path);
    BOOL GenNewUserFileFrmt(const char* typed, CString& path);
    BOOL GenNewUserFileTempl(const char* typed, CString& path);
    BOOL GetOldFileFrmt(const char* typed, CString& path);
    BOOL GetOldFileTempl(const char* typed, CString& path);
    BOOL GetPrevFileFrmt(CString& path);
    BOOL GetPrevFileTempl(CString& path);
    BOOL GetNameNumbFileFrmt(const char* folder, const char* number, BOOL prefix, CString& found);
    // Whether a file of the folder is a recording by the template rules (of the number, or of
    // any number without one); with prefix its name may carry "Active-".
    BOOL FitsTemplName(const CString& folder, const char* fileName, const char* number, BOOL prefix);
    BOOL GetNameNumbFileTempl(const char* pattern, const char* number, BOOL prefix, CString& found);
    BOOL GetNameNumbFileTempl_tree(const char* folder, const char* pattern, const char* number,
                                   CString& found);
    BOOL NumbTree(const char* folder, const char* pattern, const char* number, CString& found, int depth);
    BOOL GetPrevFileFrmt_fold(const char* pattern, BOOL prefix);
    BOOL GetPrevFileTempl_tree(const char* folder, const char* pattern);
    BOOL PrevTree(const char* folder, const char* pattern, int depth);
    BOOL GetPrevFileTempl_fold(const char* pattern, BOOL prefix);
    // Whether a path fits the whole template below the root folder for the user, its folder
    // levels too (any number when number is null).
    BOOL FitsTemplPath(const char* path, const char* number) const;
    // The listing pattern of the template's last level ("?" for what varies), ".wav" appended.
    BOOL TemplPattern(const char* number, CString& pattern) const;
    void OfferPrev(const CString& path, const FILETIME& time);
    void RegisterLive();
    void UnregisterLive();

    ErrorSlot m_ownSlot; // used only while the session has no line
    CString m_ReservedName;
    // The walk through earlier recordings: recordings are ordered by last-write time, then by
    // path; each request returns the latest one before the limit (time, path).
    CString m_PrevLimitPath;
    CString m_PrevBest;
    FILETIME m_PrevBestTime{};
    BOOL m_bPrevFound = FALSE;
};
