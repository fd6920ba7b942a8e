// "Calls saved as one file": each call records into a temporary file, and the save appends it
// to the user's collecting file until that file is full by the configured measure; then the
// next call starts a new file.

#include "TD.h"

#include "QST.h"
#include "Sess.h"
#include "TextHelpers.h"
#include "User.h"
#include "UserPrm.h"
#include "Utils.h"

#include <climits>

BOOL TD::SaveInOneFile() {
    static const char* const kTag = "TD_SaveInOneFile";
    TraceTag(kTag);
    auto failAt = [&](int point, const char* details = nullptr) {
        AddErrorPoint(m_error, FormatStr("%s_%d", kTag, point), details);
        return FALSE;
    };
    if (!m_pSess)
        return TRUE;
    CSess& s = *m_pSess;
    QST& q = *m_pQST;

    // 1. the limit handed to the engine
    LONG maxSeconds = 0, maxBytes = 0, maxCalls = 0;
    switch (s.m_SaveFileType) {
    case 2: {
        const long long bytes =
            static_cast<long long>(s.m_SaveFileSize > 0 ? s.m_SaveFileSize : 0) * 1048576LL;
        maxBytes = static_cast<LONG>(bytes > LONG_MAX ? LONG_MAX : bytes);
        break;
    }
    case 3:
        maxSeconds = static_cast<LONG>(s.m_SaveFileTime) * 60;
        break;
    default:
        maxCalls = s.m_SaveFileCall;
        break;
    }

    // 2. the call's own recording
    if (!q.SaveFile(FALSE, FALSE))
        return failAt(1);
    const CString temp = q.GetFileName();
    q.CloseFile();

    CUser* user = s.m_pUserPrm ? s.m_pUserPrm->User : nullptr;
    const BOOL newFileSCOF = user ? user->GetNewFileSCOF() : FALSE;

    bool toNewFile = true;
    // 4. append to the user's most recent recording
    if (!newFileSCOF) {
        CString prev;
        if (!s.GetPrevFile(prev))
            return failAt(2);
        if (!prev.IsEmpty()) {
            if (!q.OpenOldFile(prev, TRUE)) {
                if (GetErrorCode() != static_cast<DWORD>(E_ACCESSDENIED))
                    return failAt(3);
                m_error.reset(); // in use elsewhere: this call starts a new file
            } else {
                LONG result = 0;
                bool complete = false;
                toNewFile = false;
                if (!q.AppendFile(temp, maxSeconds, maxBytes, maxCalls, &result)) {
                    if (GetErrorCode() != static_cast<DWORD>(E_ABORT))
                        return failAt(4);
                    m_error.reset();
                    if (result != 5) {
                        complete = true; // the file is full: it is done, this call needs a new one
                        toNewFile = true;
                    }
                } else if (result >= 1 && result <= 3) {
                    if (user && !user->Save_NewFileSCOF(m_error, TRUE))
                        return failAt(5);
                    complete = true;
                }
                if (!q.SaveFile(FALSE, FALSE))
                    return failAt(6);
                if (complete && !s.AfterSave(q.GetFileName(), FALSE))
                    return TRUE; // reported; "Error" ends the call
            }
        }
    }

    // 5. a new collecting file
    if (toNewFile) {
        if (!NewRecFileSysName(FALSE))
            return failAt(7);
        q.OpenStoredFileNew();
        const CString path = q.GetFileName();
        LONG result = 0;
        bool empty = false;
        if (!q.AppendFile(temp, maxSeconds, maxBytes, maxCalls, &result)) {
            if (GetErrorCode() != static_cast<DWORD>(E_ABORT))
                return failAt(8, FormatStr("%d", static_cast<int>(result)));
            m_error.reset();
            empty = result == 5;
        }
        if (!empty) {
            if (!q.SaveAs(path, VARIANT_TRUE))
                return failAt(9);
            if (!s.SaveLastSysNumb())
                return failAt(10);
            if (result >= 1 && result <= 3) {
                if (user && !user->Save_NewFileSCOF(m_error, TRUE))
                    return failAt(11);
                if (!s.AfterSave(q.GetFileName(), FALSE))
                    return TRUE;
            } else if (result == 0 && newFileSCOF && user && !user->Save_NewFileSCOF(m_error, FALSE)) {
                return failAt(12);
            }
        } else {
            // nothing was recorded: the name goes back
            s.ReleaseSysNumb();
        }
    }

    q.CloseFile();
    if (!DeleteAppFile(m_error, temp))
        return failAt(13);
    return TRUE;
}
