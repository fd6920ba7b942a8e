#pragma once
// The names the main view makes for files of its own: the files of a save of bookmark
// intervals (built from bookmark notes, which are outside text) and the files of Auto Save mode.
// No name made here overwrites an existing file.

#include "CString.h"
#include "WinTypes.h"

namespace savenames {
// A note made fit for a file name: \/:*?"<>| become blanks, control characters are dropped.
CString CleanText(const char* text);
// A file name without its extension: trailing dots and blanks dropped; a single blank when
// nothing is left.
CString TrimName(const char* name);
// TRUE when path names a file directly inside folder (the two compared as absolute paths).
BOOL IsInFolder(const char* folder, const char* path);
// dir + name + ext when no file has it, else dir + name + " (n)" + ext with the first free n
// from 2; "" when the 1001 names tried are all taken.
CString FreeName(const CString& dir, const CString& name, const CString& ext);

// The largest number that a file "<folder><lead>NNNNNN.*" of the folder carries after its lead
// (0 when none). lead is plain text: a "%" in it is no format.
int ScanSequence(const CString& folder, const CString& lead);
// "<folder><lead>NNNNNN" for n (six digits).
CString SequenceStem(const CString& folder, const CString& lead, int n);
// TRUE when some file of the folder is named stem + "." + any extension.
BOOL StemTaken(const CString& stem);
// "<folder><lead>YYYYMMDD_hhmmss.<ext>", with "_2", "_3" ... before the extension when that
// name is taken (two parts in one second, or a clock set back); "" when 1000 are taken.
CString TimeStampName(const CString& folder, const CString& lead, const SYSTEMTIME& t, const CString& ext);
} // namespace savenames
