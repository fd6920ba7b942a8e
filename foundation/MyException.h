#pragma once
// The program's exception for internal errors: a broken invariant of its own code.

#include "CString.h"
#include "File.h"

// The program's exception for internal errors (thrown by pointer, auto-delete on).
class CMyException : public CException {
public:
    explicit CMyException(const char* message);
    const char* GetRuntimeClassName() const { return "CMyException"; }
    BOOL GetErrorMessage(char* buffer, UINT size, UINT* helpContext = nullptr) const override;
    CString m_strMessage;
};
