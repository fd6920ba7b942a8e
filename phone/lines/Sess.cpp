// The call session: its snapshot of the settings, the template prompts, the login check, log-in
// and log-off, and the few places where it reaches its line and the application.

#include "Sess.h"

#include "FileHelpers.h"
#include "FileProt.h"
#include "Messages.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "TD.h"
#include "TapiDevs.h"
#include "TextHelpers.h"
#include "User.h"
#include "UserPrm.h"
#include "Users.h"
#include "Utils.h"
#include "WinUser.h"

#include <cmath>

namespace {
CString Res(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// Neither pointer is owned here. Both are null until the application sets them, so their users in
// this file test them first.
CUsers* g_users = nullptr;
HWND g_lineList = nullptr;

// The index of a keypad character in the key table, -1 for any other character.
int KeyIndex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c == '*')
        return 10;
    if (c == '#')
        return 11;
    return -1;
}
} // namespace

namespace dict::phone {
void SetSessionUsers(CUsers* users) {
    g_users = users;
}
CUsers* GetSessionUsers() {
    return g_users;
}
void SetLineListWnd(HWND wnd) {
    g_lineList = wnd;
}
HWND GetLineListWnd() {
    return g_lineList;
}
} // namespace dict::phone

// ---- the line and the application ----

ErrorSlot& CSess::ErrSlot() {
    return m_pLine ? m_pLine->GetErrorSlot() : m_ownSlot;
}

void CSess::Trace(const char* text, BOOL stamp) {
    if (m_pLine)
        m_pLine->GetTrace().WriteStr(text, stamp);
}

void CSess::StartFrameTimer(int kind, UINT elapse) {
    if (m_pLine)
        m_pLine->SetLineTimer(kind, elapse);
}

void CSess::KillFrameTimer(int kind) {
    if (m_pLine)
        m_pLine->KillLineTimer(kind);
}

void CSess::StopPlayFile(char digit) {
    if (m_pLine)
        m_pLine->StopPlayFile(digit);
}

void CSess::PlayErrorAndHangUp() {
    if (m_pLine)
        m_pLine->PlayErrorAndHangUp();
}

void CSess::PostLineError() {
    if (m_pLine)
        m_pLine->PostError(TRUE);
    else
        PostErrorRecord(m_ownSlot);
}

int CSess::DevIndex() const {
    return m_pLine ? m_pLine->GetDevIndex() : 0;
}

DWORD CSess::DevId() const {
    return m_pLine ? m_pLine->GetDevID() : 0;
}

CString CSess::LineName() const {
    return m_pLine ? m_pLine->GetLineName() : CString();
}

// The key is 0 without a line. Start and stop of the session clock both build the timer id from
// it, so the destructor kills the timer InitSession set.
static int TimerKey(TD* line) {
    return line ? line->GetTimerKey() : 0;
}

// ---- life ----

CSess::CSess(TD* line) : m_pLine(line) {
    RegisterLive();
    if (m_pLine)
        m_pLine->GetTrace().SetPasswordEntry(FALSE); // a new call starts with nothing hidden
}

CSess::~CSess() {
    UnregisterLive();
    if (HWND list = dict::phone::GetLineListWnd()) {
        KillTimer(list, LineTimerId(TimerKey(m_pLine), TIMER_SESSCLOCK));
        // Posted, so the destructor does not wait for the view to handle it.
        PostMessage(list, WM_MESS_SESSTIME, static_cast<WPARAM>(DevIndex()), 0);
    }
}

BOOL CSess::InitSession() {
    static const char* const kTag = "CSess::InitSession_";
    m_StartTime = std::time(nullptr);
    // With no callback the ticks, one a second, arrive at the list window as WM_TIMER messages.
    if (HWND list = dict::phone::GetLineListWnd())
        SetTimer(list, LineTimerId(TimerKey(m_pLine), TIMER_SESSCLOCK), 1000, nullptr);

    for (int& entry : m_KeyTable)
        entry = 0;
    if (m_pLine) {
        // Walks the function ids and enters each under its key. If two functions share a key, the
        // higher id wins; a function whose key is no keypad character gets no entry.
        for (int id = KAppend; id <= KOK; ++id) {
            const int index = KeyIndex(static_cast<char>(m_pLine->GetKey(id)));
            if (index >= 0)
                m_KeyTable[index] = id;
        }
        m_Notify = m_pLine->GetNotify();
        m_CleanRec = m_pLine->GetCleanRec();
        m_Jump = m_pLine->GetJump();
    }

    CRegOpt& opt = AppOptions();
    m_FoldRoot = opt.GetStr("FoldRoot");
    m_FnRuleType = opt.GetInt("FnRuleType");
    m_FnRuleTempl = opt.GetStr("FnRuleTempl");
    m_AuthenticType = opt.GetInt("AuthenticType");
    m_PasswordType = opt.GetInt("PasswordType");
    m_PasswordGlobal = opt.GetStr("PasswordGlobal");
    m_InvID = opt.GetInt("InvID");
    m_SaveModeType = opt.GetInt("SaveModeType");
    m_SaveFileType = opt.GetInt("SaveFileType");
    m_SaveFileCall = opt.GetInt("SaveFileCall");
    // Fractions are cut off, not rounded: 10.9 becomes 10.
    m_SaveFileSize = static_cast<int>(std::trunc(opt.GetDouble("SaveFileSize")));
    m_SaveFileTime = opt.GetInt("SaveFileTime");
    m_SaveLastLevel = opt.GetInt("SaveLastLevel");

    // Needs m_FnRuleTempl, read above. InitPrompts has already recorded the cause of a failure;
    // this only adds the point it passed through.
    if (m_FnRuleType == FNRULE_TEMPLATE && !InitPrompts()) {
        AddErrorPoint(ErrSlot(), ErrPoint(kTag, 1));
        return FALSE;
    }

    m_AccessType = opt.GetInt("AccessType");
    m_AccessUpdateType = opt.GetInt("AccessUpdateType");
    m_WaitUserActions = opt.GetInt("WaitUserActions");
    m_WaitUserPaused = opt.GetInt("WaitUserPaused");

    if (m_AuthenticType == AUTHENT_ANONYMOUS) {
        CUser* anonym = g_users ? g_users->GetAnonym() : nullptr;
        if (!anonym) {
            NewErrorRecord(ErrSlot(), ErrPoint(kTag, 2), 0, Res(IDS_ANONYM_NOT_INIT), nullptr);
            return FALSE;
        }
        // Comes after the settings are read because LogIn uses the save mode and the naming rule
        // to set the number format.
        LogIn(anonym);
        // LogIn creates m_pUserPrm, so the id can be replaced only now; the replacement is made in
        // the session's parameters.
        m_pUserPrm->ID = kAnonymousUserId;
    }
    return TRUE;
}

// Parses the template for the number kind, the digit limits and the prompt slots it uses, then
// loads the settings of those slots into two lists by Kind. Under the template rule LogIn leaves
// the number values set here as they are.
BOOL CSess::InitPrompts() {
    static const char* const kTag = "CSess::InitPrompts_";
    TemplPrompts table{};
    TemplPromptFlags used{};
    int kind = 0, maxDigits = 0, minDigits = 0;
    CString reason;
    if (!ParseTempl(m_FnRuleTempl, TEMPL_PATTERN, nullptr, nullptr, nullptr, &table, &used, &kind, &maxDigits,
                    &minDigits, nullptr, reason)) {
        NewErrorRecord(ErrSlot(), ErrPoint(kTag, 1), 0,
                       FormatStr(Res(IDS_TEMPL_ERROR), TemplFailText(reason)), nullptr);
        return FALSE;
    }
    m_NumberKind = kind;
    m_MaxDigits = maxDigits;
    m_MinDigits = minDigits;

    CRegOpt& opt = AppOptions();
    m_Prompts1.clear();
    m_Prompts2.clear();
    for (int slot = 0; slot < 8; ++slot) {
        TemplPrompt& item = table[static_cast<size_t>(slot)];
        // The lists skip unused slots, so a position in a list is not the slot number. With slots
        // 2 and 5 in use, both of Kind 1, m_Prompts1[0] has Number 2 and m_Prompts1[1] has Number
        // 5; CopyPromptAnswers needs Number to find the way back.
        item.Number = slot;
        item.Kind = opt.GetInt(FormatStr("Prompt_p%d", slot));
        item.File = opt.GetStr(FormatStr("Prompt_f%d", slot));
        item.Answer.Empty();
        // A slot the template does not use may lack its sound file without failing the call.
        if (!used[static_cast<size_t>(slot)])
            continue;
        if (item.File.IsEmpty() || !IsFileExist(item.File)) {
            // Prompts of earlier slots may already be listed. Lists and counts are emptied
            // together, so GetPrompt1 and GetPrompt2 return null after a failure instead of a
            // partial set.
            m_Prompts1.clear();
            m_Prompts2.clear();
            NewErrorRecord(ErrSlot(), ErrPoint(kTag, 2), ERROR_FILE_NOT_FOUND,
                           FormatStr(Res(IDS_PROMPT_ERROR), slot, GetWinErrText(ERROR_FILE_NOT_FOUND)),
                           nullptr);
            m_Prompt1Count = m_Prompt2Count = 0;
            return FALSE;
        }
        if (item.Kind == 1)
            m_Prompts1.push_back(item);
        else if (item.Kind == 2)
            m_Prompts2.push_back(item);
    }
    m_Prompt1Count = static_cast<int>(m_Prompts1.size());
    m_Prompt2Count = static_cast<int>(m_Prompts2.size());
    return TRUE;
}

TemplPrompt* CSess::GetPrompt1(int i) {
    // The pointer leads into the vector and is valid only until InitPrompts rebuilds the list.
    return i >= 0 && i < m_Prompt1Count ? &m_Prompts1[static_cast<size_t>(i)] : nullptr;
}

TemplPrompt* CSess::GetPrompt2(int i) {
    return i >= 0 && i < m_Prompt2Count ? &m_Prompts2[static_cast<size_t>(i)] : nullptr;
}

void CSess::CopyPromptAnswers(TemplPrompts& table) const {
    // Only the Answer is written, at the prompt's slot; slots in neither list keep what the table
    // held.
    for (const auto* list : {&m_Prompts1, &m_Prompts2})
        for (const TemplPrompt& item : *list)
            if (item.Number >= 0 && item.Number < 8)
                table[static_cast<size_t>(item.Number)].Answer = item.Answer;
}

int CSess::GetSessionTime() const {
    // Measured by the system's wall clock, so a change of the system time during the call shifts
    // the result.
    return static_cast<int>(std::time(nullptr) - m_StartTime);
}

int CSess::KeyFunction(char c) const {
    const int index = KeyIndex(c);
    return index >= 0 ? m_KeyTable[index] : 0;
}

CUser* CSess::GetCurUser() const {
    // A logged-in session answers from m_pUserPrm even when User is null there. After UserDeleted
    // the result is therefore null although the caller is still logged in.
    if (m_pUserPrm)
        return m_pUserPrm->User;
    return m_pPendingUser;
}

BOOL CSess::IsAskPriority() const {
    return m_pUserPrm && m_pUserPrm->AskPriority && m_SaveModeType != SAVEMODE_ONE_FILE ? TRUE : FALSE;
}

std::vector<CString> CSess::GetRecFolds() const {
    std::vector<CString> folds;
    // Under the template rule there is one root folder for everyone, login or not. Otherwise the
    // user's own and priority folders are returned, and nothing while nobody is logged in.
    if (m_FnRuleType == FNRULE_TEMPLATE) {
        CString root = m_FoldRoot;
        SetTrailSlashStr(root, 0);
        folds.push_back(root);
    } else if (m_pUserPrm) {
        CString fold = m_pUserPrm->GetUserFold();
        CString prior = m_pUserPrm->GetPriorFold();
        SetTrailSlashStr(fold, 0);
        SetTrailSlashStr(prior, 0);
        folds.push_back(fold);
        folds.push_back(prior);
    }
    return folds;
}

// ---- login ----

void CSess::CheckUserIDPassw(const char* typedText, BOOL& loggedIn, BOOL& accepted) {
    loggedIn = FALSE;
    accepted = FALSE;
    const CString typed = typedText ? typedText : "";
    // The pending state decides whether the text is an id or a password. A deleted pending account
    // still counts as the password step, so the next text is refused, not looked up as an id,
    // until ForgetPendingUser, LogIn or LogOff clears the flag.
    if (!m_pPendingUser && !m_bPendingDeleted) {
        // the user id
        if (typed.IsEmpty())
            return;
        if (theTapiDevs) {
            // GetCurUser also reports pending users, so an id is taken as soon as another caller
            // has entered it, before any password. The caller gets the same result as for an
            // unknown id.
            for (int i = 0; i < theTapiDevs->GetSize(); ++i) {
                TD* line = theTapiDevs->GetAt(i);
                CSess* other = line ? line->GetSession() : nullptr;
                CUser* user = other ? other->GetCurUser() : nullptr;
                if (user && user->GetID() == typed)
                    return; // in use on a line
            }
        }
        if (!g_users)
            return;
        for (int i = 0; i < g_users->GetCount(); ++i) {
            CUser* user = g_users->GetArrayItem(i);
            if (user && user->GetID() == typed) {
                m_pPendingUser = user;
                accepted = TRUE;
                if (m_PasswordType == PASSWORD_NONE)
                    loggedIn = TRUE;
                break;
            }
        }
    } else {
        // the password
        if (m_bUserDeleted || m_bPendingDeleted || !m_pPendingUser)
            return;
        // An empty entry never matches, even if the stored password is empty too. After a mismatch
        // m_pPendingUser stays set, so the next text is again checked as a password.
        BOOL equal = FALSE;
        if (m_PasswordType == PASSWORD_GLOBAL)
            equal = !typed.IsEmpty() && typed == m_PasswordGlobal;
        else
            equal = !typed.IsEmpty() && m_pPendingUser->GetPaswState() != PASW_UNREADABLE &&
                    typed == m_pPendingUser->GetPasw();
        if (equal) {
            accepted = TRUE;
            loggedIn = TRUE;
        }
    }
    if (loggedIn)
        LogIn(m_pPendingUser);
}

void CSess::ForgetPendingUser() {
    m_pPendingUser = nullptr;
    m_bPendingDeleted = FALSE;
}

void CSess::LogIn(CUser* user) {
    // Cleared before the null test, so LogIn(nullptr) still ends a pending login but leaves a
    // logged-in user in place.
    m_pPendingUser = nullptr;
    m_bPendingDeleted = FALSE;
    if (!user)
        return;
    m_pUserPrm = std::make_unique<CUserPrm>(*user, TRUE);
    m_pUserPrm->User = user;

    // Sent, not posted: the message carries a pointer to the name's buffer, which must stay valid
    // until the view has handled it.
    if (HWND list = dict::phone::GetLineListWnd())
        SendMessage(list, WM_MESS_CURUSER, static_cast<WPARAM>(DevIndex()),
                    reinterpret_cast<LPARAM>(m_pUserPrm->Name.GetString()));
    m_LastSysNumb = 0;
    m_bReload = TRUE;

    const CString usersWord = Res(IDS_SESS_USERS);
    const CString account = FormatStr("UserID=%d\r\n", user->GetRecordId()) + user->GetStore().GetText();
    Trace("", FALSE);
    Trace(usersWord, TRUE);
    Trace(account, FALSE);
    if (m_pLine) {
        m_pLine->GetTrace().SetPasswordEntry(FALSE);
        m_pLine->GetTrace().FixHead();
    }

    if (GetLogEventUse()) {
        const int type = GetLogEventType();
        // Type 3 logs the whole account text and type 2 one line with semicolons; other types log
        // nothing at login.
        if (type == 3) {
            AppEventLog().WriteStr("\r\n", FALSE);
            AppEventLog().WriteStr(FormatStr("%s\r\n", usersWord), TRUE);
            AppEventLog().WriteStr(account, FALSE);
        } else if (type == 2) {
            AppEventLog().WriteStr(FormatStr("%s;%d;%s;%d;%s\r\n", LineName(), static_cast<int>(DevId()),
                                             m_pUserPrm->Name, m_pUserPrm->RecordId, Res(IDS_LOG_LOGIN)),
                                   TRUE);
        }
    }

    ResetPrevWalk();
    // Must precede the next block, which reads these fields. With m_SaveLastLevel 4, LastLevel
    // becomes 0 and SysName 4, so the session gets m_NumberKind 0 and both digit limits 4.
    if (m_SaveModeType == SAVEMODE_ONE_FILE) {
        m_pUserPrm->Frmt.SysName = m_SaveLastLevel;
        m_pUserPrm->Frmt.LastLevel = 0;
    }
    if (m_FnRuleType != FNRULE_TEMPLATE) {
        m_NumberKind = m_pUserPrm->Frmt.LastLevel;
        // System numbers have one fixed width, hence equal limits; numbers typed by the caller may
        // vary between the user's minimum and maximum.
        if (m_NumberKind == 0) {
            m_MaxDigits = m_MinDigits = m_pUserPrm->Frmt.SysName;
        } else {
            m_MaxDigits = m_pUserPrm->Frmt.UserMaxName;
            m_MinDigits = m_pUserPrm->Frmt.UserMinName;
        }
    }
    // Time is in minutes, the timer in milliseconds: 5 gives 300000. Zero or a negative value
    // counts as one minute.
    if (m_pUserPrm->IsTime)
        StartFrameTimer(TIMER_LIMITTIME,
                        static_cast<UINT>(m_pUserPrm->Time > 0 ? m_pUserPrm->Time : 1) * 60000u);
}

void CSess::LogOff() {
    m_pUserPrm.reset();
    m_pPendingUser = nullptr;
    m_bPendingDeleted = FALSE;
    // Without this reset CheckUserIDPassw would refuse every password of the next login on the
    // same call.
    m_bUserDeleted = FALSE;
    if (HWND list = dict::phone::GetLineListWnd())
        SendMessage(list, WM_MESS_CURUSER, static_cast<WPARAM>(DevIndex()), 0);
    // Limits started for this user must not fire after the log-off. The session clock keeps
    // running because it belongs to the call and stops in the destructor.
    KillFrameTimer(TIMER_HANGUP);
    KillFrameTimer(TIMER_LIMITTIME);
    KillFrameTimer(TIMER_LIMITSIZE);
    KillFrameTimer(TIMER_PAUSED);
}

// Meant for a session whose GetCurUser is the deleted account, called before that object goes:
// m_bUserDeleted is set without a check and blocks the password step until LogOff. A logged-in
// caller keeps m_pUserPrm and can go on with the call.
void CSess::UserDeleted() {
    if (m_pUserPrm)
        m_pUserPrm->User = nullptr; // nothing is written back to the deleted account
    if (m_pPendingUser) {
        // the account is gone with its object: the session keeps no pointer to it, and every
        // password typed for it is refused
        m_pPendingUser = nullptr;
        m_bPendingDeleted = TRUE;
    }
    m_bUserDeleted = TRUE;
}
