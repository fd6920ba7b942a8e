#pragma once
// One bookmark interval of a save of intervals: the bookmark's id, its range (bytes of the file
// format), the bookmark list's suggested name and the path built for it.

#include "CString.h"
#include "WinTypes.h"

struct BookInterval {
    DWORD id = 0;
    DWORD start = 0;
    DWORD end = 0;
    CString text;
    CString path;
};
