/*
 * Builds exceptions for internal errors and throws them by pointer, with a message that names the
 * object's class and the failing place.
 */
#include "MyException.h"

#include "TextHelpers.h"

#include <algorithm>
#include <cstring>

CMyException::CMyException(const char* message) : CException(TRUE), m_strMessage(message) {}

BOOL CMyException::GetErrorMessage(char* buffer, UINT size, UINT* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    if (buffer && size > 0) {
        // One byte is kept for the terminator: a 20-character message in a buffer of 8 gives 7
        // characters and the NUL.
        const UINT n = std::min(static_cast<UINT>(m_strMessage.GetLength()), size - 1);
        std::memcpy(buffer, m_strMessage.GetString(), n);
        buffer[n] = '\0';
    }
    return TRUE;
}

void ThrowInternalError(const CObject* object, const char* text) {
    const CString where = CString(object ? object->GetRuntimeClassName() : "") + "::" + (text ? text : "");
    throw new CMyException(FormatStr("Internal error: %s", where));
}
