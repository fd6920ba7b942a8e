// The line's side of its call session: creating and ending it, and the session values that the
// line's own steps read (with the stores' values while no session exists).

#include "TD.h"

#include "Sess.h"

#include "PhoneProduct.h"
#include "RegOpt.h"
#include "UserPrm.h"

// The old session is destroyed first, so a line never holds two. The new one stays in m_pSess even
// if InitSession fails, and the getters below then read from it.
BOOL TD::CreateSession() {
    DestroySession();
    m_pSess = new CSess(this);
    return m_pSess->InitSession();
}

// The pointer must be cleared here, since a null m_pSess is what sends the getters below to the
// stored options.
void TD::DestroySession() {
    delete m_pSess;
    m_pSess = nullptr;
}

void TD::SessAfterSave(const char* path) {
    if (m_pSess)
        m_pSess->AfterSave(path ? path : "");
}

void TD::SessLogOff() {
    if (m_pSess)
        m_pSess->LogOff();
}

// With no session there is nothing to save, which counts as success; StartRecording would
// otherwise fail with point 11.
BOOL TD::SessSaveLastSysNumb() {
    return m_pSess ? m_pSess->SaveLastSysNumb() : TRUE;
}

void TD::SessUserDeleted() {
    if (m_pSess)
        m_pSess->UserDeleted();
}

CUserPrm* TD::SessUserPrm() {
    return m_pSess ? m_pSess->m_pUserPrm.get() : nullptr;
}

CUser* TD::SessPendingUser() {
    return m_pSess ? m_pSess->m_pPendingUser : nullptr;
}

BOOL TD::SessSetFileNameInactive(CString& path) {
    return m_pSess ? m_pSess->SetFileNameInactive(path) : TRUE;
}

// The session's own value comes before the stored option.
int TD::SessAuthenticType() {
    return m_pSess ? m_pSess->m_AuthenticType : AppOptions().GetInt("AuthenticType");
}
int TD::SessAccessType() {
    return m_pSess ? m_pSess->m_AccessType : AppOptions().GetInt("AccessType");
}
int TD::SessAccessUpdateType() {
    return m_pSess ? m_pSess->m_AccessUpdateType : AppOptions().GetInt("AccessUpdateType");
}
int TD::SessSaveModeType() {
    return m_pSess ? m_pSess->m_SaveModeType : AppOptions().GetInt("SaveModeType");
}
int TD::SessWaitUserActions() {
    return m_pSess ? m_pSess->m_WaitUserActions : AppOptions().GetInt("WaitUserActions");
}
int TD::SessWaitUserPaused() {
    return m_pSess ? m_pSess->m_WaitUserPaused : AppOptions().GetInt("WaitUserPaused");
}
// This value has no stored option behind it, so it reads as 0 without a session.
int TD::SessNumberKind() {
    return m_pSess ? m_pSess->m_NumberKind : 0;
}
int TD::SessPrompt1Count() {
    return m_pSess ? m_pSess->m_Prompt1Count : 0;
}
// A missing session and a session without user parameters both read as no limit.
BOOL TD::SessUserIsSize() {
    CUserPrm* prm = SessUserPrm();
    return prm ? prm->IsSize : FALSE;
}
BOOL TD::SessUserIsTime() {
    CUserPrm* prm = SessUserPrm();
    return prm ? prm->IsTime : FALSE;
}
int TD::SessUserTime() {
    CUserPrm* prm = SessUserPrm();
    return prm ? prm->Time : 0;
}
