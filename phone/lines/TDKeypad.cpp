// The keypad of a line: each key the barge-in filter let through goes to the handler of the
// line's section; the login section checks the caller's user id and password, counts the failed
// attempts of the call and asks the after-login template prompts.

#include "TD.h"

#include "FNFrmt.h"
#include "PhoneProduct.h"
#include "QST.h"
#include "RegOpt.h"
#include "Sess.h"
#include "TextHelpers.h"
#include "User.h"
#include "UserPrm.h"
#include "platform/ui/WinUser.h"

#include <cstddef>
#include <iterator>

namespace {
// The digit sound of a typed character (index 0..13 for '0'..'9' and 'A'..'D'), -1 for others.
int DigitSoundIndex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'D')
        return 10 + (c - 'A');
    if (c >= 'a' && c <= 'd')
        return 10 + (c - 'a');
    return -1;
}

CString DigitSoundFile(int index) {
    const auto& host = dict::phone::GetLineHost();
    if (host.getDigitSndFile) {
        CString file = host.getDigitSndFile(index);
        if (!file.IsEmpty())
            return file;
    }
    static const char* const kNames[kDigitSoundCount] = {"snd0", "snd1", "snd2", "snd3", "snd4",
                                                         "snd5", "snd6", "snd7", "snd8", "snd9",
                                                         "snda", "sndb", "sndc", "sndd"};
    return AppOptions().GetStr(kNames[index]);
}

// The prompt i of a session's template prompt list (1: after login, 2: before a new recording).
TemplPrompt* ListPrompt(CSess& s, int list, int i) {
    return list == 1 ? s.GetPrompt1(i) : s.GetPrompt2(i);
}

int ListPlayId(int list) {
    return list == 1 ? TemplPrompt1 : TemplPrompt2;
}
} // namespace

// ---- shared by the section handlers ----

void TD::TraceTag(const char* tag) {
    Trace(FormatStr("dev=%d p:%s", static_cast<int>(m_devId), tag));
}

void TD::FailHandler(const char* tag, int point) {
    AddErrorPoint(m_error, ErrPoint(tag, point));
    PostError(TRUE);
    PlayErrorAndHangUp();
}

DWORD TD::GetErrorCode() const {
    return m_error ? m_error->GetCode() : 0;
}

void TD::SetLoginSub(int subSection) {
    SetSection(LOGIN, subSection);
    m_trace.SetPasswordEntry(subSection == 2);
}

int TD::GetKeyFunction(char digit) {
    return m_pSess ? m_pSess->KeyFunction(digit) : 0;
}

// ---- dispatch ----

void TD::TakeDigit(char digit) {
    // far more than a user id and a password: only a caller who keeps pressing keys while the
    // line cannot take them loses any
    constexpr size_t kMaxWaiting = 64;
    if (m_digitsWaiting.size() >= kMaxWaiting) {
        m_trace.WriteStr(FormatStr("Digit break [%d]", static_cast<int>(m_digitsWaiting.size())), TRUE);
        return;
    }
    m_digitsWaiting.push_back(digit);
    PassWaitingDigits();
}

void TD::PassDigit(char digit) {
    const int passed = StopPlayFile(digit, true);
    if (!passed)
        return;
    ++m_digitsInFlight;
    if (passed != StopPending) // else posted once the engine has stopped the recording
        PostDigit(digit);
}

void TD::PostDigit(char digit) {
    ::PostMessage(GetLineFrameWnd(), WM_MESS_DEV_DIGIT, reinterpret_cast<WPARAM>(this),
                  static_cast<LPARAM>(static_cast<unsigned char>(digit)));
}

bool TD::IsEchoing() const {
    if ((m_status & ~DSTATE_WILL_BE_CLOSED) != DSTATE_PLAYSYS)
        return false;
    switch (m_curPrompt) {
    case PROMPT_Digits:
    case DigitsEnd:
    case PROMPT_PlayFileName:
    case PlayFileNameEnd:
        return true;
    default:
        return false;
    }
}

void TD::PassWaitingDigits() {
    // An entry that is read back is judged as it was when OK was pressed: the keys typed
    // meanwhile wait for its check and then begin the next entry. The keys typed while the
    // engine saves wait for the prompt that follows the save.
    if (IsEchoing() || IsWaitingForEngine())
        return;
    m_digitsHeld = 0;
    while (m_digitsInFlight == 0 && !m_digitsWaiting.empty()) {
        const char next = m_digitsWaiting.front();
        m_digitsWaiting.pop_front();
        PassDigit(next);
    }
}

void TD::NewDigitToSection(char digit) {
    if (m_digitsInFlight > 0)
        --m_digitsInFlight;
    if (IsEchoing() || IsWaitingForEngine()) {
        // on its way before the echo or the save began: it waits ahead of the keys pressed after it
        m_digitsWaiting.insert(std::next(m_digitsWaiting.begin(), static_cast<std::ptrdiff_t>(m_digitsHeld)),
                               digit);
        ++m_digitsHeld;
        return;
    }
    DigitToSection(digit);
    PassWaitingDigits();
}

void TD::DigitToSection(char digit) {
    // a password typed in the login never shows in the trace or the event log
    if (m_section == LOGIN && m_subSection == 2)
        m_trace.SetPasswordEntry(TRUE);
    Trace(FormatStr("dev=%d p:%s Digit=[%c]", static_cast<int>(m_devId), "QS_NEWDIGITTOSECTION",
                    m_trace.TraceDigit(digit)));
    KillLineTimer(TIMER_HANGUP);
    if (m_ignoreKeys)
        return;
    switch (m_section) {
    case LOGIN:
        SectionLogin(digit);
        break;
    case OPTIONS:
        SectionOptions(digit);
        break;
    case BEF_PLAY:
        SectionBefPlay(digit);
        break;
    case BEF_REC:
        SectionBefRec(digit);
        break;
    case SIGNOFF:
        SectionSignOff(digit);
        break;
    case PLAY:
        KillLineTimer(TIMER_PAUSED);
        SectionPlay(digit);
        break;
    case REC:
        KillLineTimer(TIMER_PAUSED);
        SectionRecord(digit);
        break;
    case EXIT_FILE:
        SectionExitModFile(digit);
        break;
    case TIME_SESSION:
        SectionLimitTimeSession(digit);
        break;
    case HELP:
        SectionHelp(digit);
        break;
    case PRIORITY:
        SectionPriority(digit);
        break;
    default:
        break; // no section: the key is dropped
    }
}

CString TD::GetSectionName(int section) {
    static const char* const names[] = {"",        "LOGIN", "OPTIONS", "BEF_PLAY",  "BEF_REC",
                                        "SIGNOFF", "PLAY",  "REC",     "EXIT_FILE", "TIME_SESSION"};
    return section >= 1 && section <= TIME_SESSION ? CString(names[section]) : CString();
}

CString TD::GetStatusName(DWORD status) {
    static const struct {
        DWORD value;
        const char* name;
    } names[] = {{DSTATE_INIT, "DSTATE_INIT"},
                 {DSTATE_FAIL, "DSTATE_FAIL"},
                 {DSTATE_CLOSE, "DSTATE_CLOSE"},
                 {DSTATE_WAIT, "DSTATE_WAIT"},
                 {DSTATE_MESS_LINE_CLOSE, "DSTATE_MESS_LINE_CLOSE"},
                 {DSTATE_CONNECTED, "DSTATE_CONNECTED"},
                 {DSTATE_USERPLAY_PLAY, "DSTATE_USERPLAY_PLAY"},
                 {DSTATE_GETDIGIT, "DSTATE_GETDIGIT"},
                 {DSTATE_USERREC_REC, "DSTATE_USERREC_REC"},
                 {DSTATE_PLAYSYS, "DSTATE_PLAYSYS"},
                 {DSTATE_STOP, "DSTATE_STOP"},
                 {DSTATE_USERPLAY_PAUSA, "DSTATE_USERPLAY_PAUSA"},
                 {DSTATE_USERREC_PAUSA, "DSTATE_USERREC_PAUSA"},
                 {DSTATE_WILL_BE_CLOSED, "DSTATE_WILL_BE_CLOSED"}};
    for (const auto& n : names)
        if (n.value == status)
            return n.name;
    return CString();
}

// ---- the login section ----

void TD::SectionLogin(char digit) {
    static const char* const kTag = "TD_SectionLogin_";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    const int function = GetKeyFunction(digit);
    if (function == KEsc) {
        switch (m_subSection) {
        case 1:
            m_typedDigits.Empty();
            if (!PlaySysFile(PROMPT_UserId))
                FailHandler(kTag, 3);
            return;
        case 2:
            if (m_typedDigits.IsEmpty()) {
                SetLoginSub(1);
                m_pSess->ForgetPendingUser();
                if (!PlaySysFile(PROMPT_UserId))
                    FailHandler(kTag, 3);
            } else {
                m_typedDigits.Empty();
                if (!PlaySysFile(PROMPT_Password))
                    FailHandler(kTag, 3);
            }
            return;
        case 3: {
            if (!m_typedDigits.IsEmpty() || m_templPromptIndex > 0 ||
                m_pSess->m_AuthenticType == AUTHENT_ANONYMOUS) {
                // the same prompt again, or the one before it (an anonymous caller has no login
                // to go back to)
                if (m_typedDigits.IsEmpty() && m_templPromptIndex > 0)
                    --m_templPromptIndex;
                m_typedDigits.Empty();
                TemplPrompt* item = m_pSess->GetPrompt1(m_templPromptIndex);
                if (item && !PlaySysPrompt(TemplPrompt1, item->File))
                    FailHandler(kTag, 2);
                return;
            }
            CUser* user = m_pSess->m_pUserPrm ? m_pSess->m_pUserPrm->User : nullptr;
            EndUserSession();
            if (m_pSess->m_PasswordType != PASSWORD_NONE && user) {
                m_pSess->m_pPendingUser = user;
                SetLoginSub(2);
                if (!PlaySysFile(PROMPT_Password))
                    FailHandler(kTag, 3);
            } else {
                SetLoginSub(1);
                if (!PlaySysFile(PROMPT_UserId))
                    FailHandler(kTag, 3);
            }
            return;
        }
        default:
            m_typedDigits.Empty();
            return;
        }
    }
    if (function == KOK) {
        // The password is never read back aloud.
        if (m_pSess->m_Notify && m_subSection != 2) {
            m_echoPos = -1;
            if (!PlayBuffUserInput())
                FailHandler(kTag, 1);
        } else if (m_subSection == 3) {
            AddPrompt1Numb();
        } else if (m_subSection == 1 || m_subSection == 2) {
            CheckUserIDPassw();
        }
        return;
    }
    m_typedDigits += digit;
    SetLineTimer(TIMER_HANGUP, static_cast<UINT>(m_pSess->m_WaitUserActions));
}

BOOL TD::PlayBuffUserInput() {
    static const char* const kTag = "TD_PlayBuffUserInput_";
    const bool newFile = m_section == BEF_REC && m_subSection == 2;
    const int lead = newFile ? PROMPT_PlayFileName : PROMPT_Digits;
    const int endMark = newFile ? PlayFileNameEnd : DigitsEnd;
    if (m_echoPos < 0) {
        m_echoPos = -1;
        if (!PlaySysFile(lead)) {
            AddErrorPoint(m_error, ErrPoint(kTag, 1));
            return FALSE;
        }
        return TRUE;
    }
    const int count = m_typedDigits.GetLength();
    // characters without a digit sound are passed over
    int p = m_echoPos;
    while (p < count && DigitSoundIndex(m_typedDigits[p]) < 0)
        ++p;
    if (p >= count) {
        // nothing left to say: the end marker still has to come for the check that follows
        if (!PlayFile(GetSysFile(lead), endMark, FALSE)) {
            AddErrorPoint(m_error, ErrPoint(kTag, 3));
            return FALSE;
        }
        m_echoPos = count;
        return TRUE;
    }
    int next = p + 1;
    while (next < count && DigitSoundIndex(m_typedDigits[next]) < 0)
        ++next;
    m_echoPos = p;
    const int id = next >= count ? endMark : lead;
    if (!PlayFile(DigitSoundFile(DigitSoundIndex(m_typedDigits[p])), id, FALSE)) {
        AddErrorPoint(m_error, ErrPoint(kTag, 3));
        return FALSE;
    }
    return TRUE;
}

void TD::CheckUserIDPassw() {
    static const char* const kTag = "TD_CheckUserIDPassw_";
    TraceTag(kTag);
    if (!m_pSess)
        return;
    CSess& s = *m_pSess;
    BOOL failed = m_typedDigits.IsEmpty();
    int prompt = 0;
    if (!failed) {
        const CString typed = m_typedDigits;
        m_typedDigits.Empty();
        BOOL loggedIn = FALSE, accepted = FALSE;
        s.CheckUserIDPassw(typed, loggedIn, accepted);
        if (loggedIn) {
            m_trace.SetPasswordEntry(FALSE);
            if (s.m_AccessType == ACCESS_CURRENT) {
                if (IsSizeLimitBefRec()) {
                    prompt = PROMPT_LimitSizeBefRec;
                } else if (s.m_Prompt1Count > 0) {
                    if (!RunPrompt1())
                        FailHandler(kTag, 1);
                    return;
                } else {
                    if (!ChoiceAfterLogin())
                        FailHandler(kTag, 1);
                    return;
                }
            } else if (s.m_Prompt1Count > 0) {
                if (!RunPrompt1())
                    FailHandler(kTag, 1);
                return;
            } else {
                SetSection(OPTIONS, -1);
                prompt = PROMPT_Options;
            }
        } else if (accepted) {
            // The failed attempts of the call go on counting: a new user id gives no new tries.
            SetLoginSub(2);
            prompt = PROMPT_Password;
        } else {
            failed = TRUE;
        }
    }
    if (failed) {
        ++m_failedAttempts;
        if (m_failedAttempts < s.m_InvID)
            prompt = m_subSection == 2 ? PROMPT_InvalidPass : PROMPT_InvalidId;
        else
            prompt = PROMPT_MaxNumExceeded;
    }
    if (prompt && !PlaySysFile(prompt))
        FailHandler(kTag, 1);
}

BOOL TD::RunPrompt1() {
    static const char* const kTag = "TD_RunPrompt1_";
    TraceTag(kTag);
    if (!m_pSess)
        return TRUE;
    SetLoginSub(3);
    return StartTemplPrompts(kTag, 1);
}

BOOL TD::StartTemplPrompts(const char* tag, int list) {
    m_templPromptIndex = 0;
    m_typedDigits.Empty();
    TemplPrompt* item = m_pSess ? ListPrompt(*m_pSess, list, 0) : nullptr;
    if (item && !PlaySysPrompt(ListPlayId(list), item->File)) {
        AddErrorPoint(m_error, ErrPoint(tag, 1));
        return FALSE;
    }
    return TRUE;
}

void TD::AddPrompt1Numb() {
    static const char* const kTag = "TD_AddPrompt1Numb_";
    TraceTag(kTag);
    if (!m_pSess || !AnswerTemplPrompt(kTag, 1))
        return;
    if (m_pSess->m_AccessType == ACCESS_CURRENT) {
        if (!ChoiceAfterLogin())
            FailHandler(kTag, 3);
        return;
    }
    SetSection(OPTIONS, -1);
    if (!PlaySysFile(PROMPT_Options))
        FailHandler(kTag, 3);
}

BOOL TD::AnswerTemplPrompt(const char* tag, int list) {
    TemplPrompt* item = ListPrompt(*m_pSess, list, m_templPromptIndex);
    if (!item)
        return FALSE;
    const int n = m_typedDigits.GetLength();
    // only digits answer a prompt: its answer becomes part of a file name
    if (n > item->MaxDigits || n < item->MinDigits || !IsDigitStr(m_typedDigits)) {
        m_typedDigits.Empty();
        if (!PlaySysFile(PROMPT_InvalidDigits))
            FailHandler(tag, 1);
        return FALSE;
    }
    item->Answer = m_typedDigits;
    m_typedDigits.Empty();
    if (TemplPrompt* next = ListPrompt(*m_pSess, list, m_templPromptIndex + 1)) {
        ++m_templPromptIndex;
        if (!PlaySysPrompt(ListPlayId(list), next->File))
            FailHandler(tag, 2);
        return FALSE;
    }
    return TRUE;
}

BOOL TD::ChoiceAfterLogin() {
    TraceTag("TD_ChoiceAfterLogin");
    if (!m_pSess)
        return TRUE;
    if (m_pSess->m_SaveModeType == SAVEMODE_ONE_FILE)
        return m_pSess->m_Prompt2Count > 0 ? RunPrompt2() : ChoiceP1_ForAccessCurrOnlyP2_SaveOneFile();
    return OptionsRecordKey();
}
