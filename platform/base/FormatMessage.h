#pragma once
// The system's message texts for the Win32 error codes the platform layer produces,
// and the local memory they are handed out in.

#include "WinTypes.h"

#include <cstdarg>

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))
#define LANG_USER_DEFAULT 0x0400

#define ERROR_MR_MID_NOT_FOUND 317L

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Local memory (malloc underneath): LocalFree returns null on success.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);

// FORMAT_MESSAGE_FROM_SYSTEM only: the text of the error code `messageId`, each ending with a
// period and CR LF. The low byte of flags is the line width: 0 keeps the text's own line breaks,
// 0xFF turns them into blanks, 1-254 also wraps at that many columns. With ALLOCATE_BUFFER,
// `buffer` is a char** that receives memory to be freed with LocalFree; otherwise the text is
// copied into buffer of `size` characters. Returns the length without the terminator; 0 with
// ERROR_MR_MID_NOT_FOUND for a code without text, ERROR_INSUFFICIENT_BUFFER when it does not fit,
// ERROR_INVALID_PARAMETER for another source. Inserts are never expanded (the texts have none).
DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                    va_list* arguments);

namespace dict {
// The bare system text of a code (no line end), or null when there is none.
const char* SystemMessageText(DWORD code);
} // namespace dict
