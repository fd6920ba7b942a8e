#pragma once
// What the setup wizard recorded under the product key in the machine branch (version, usage mode,
// option sharing and access, installation folder and date), and the layout version and sharing mode
// each user's options were last written for. Every routine returns TRUE, or FALSE with theLastError
// filled under its own location tag.
//
//   HKLM <product key>\ProductVersion   MajorVer, MinorVer, CommonReg, CommonSet, SetAccess (REG_DWORD)
//   HKLM <product key>                  Path (REG_SZ), InstDateLastVer (REG_BINARY SYSTEMTIME)
//   HKCU <product key>\OptionVersion    MajorVer, MinorVer, CommonReg, CommonSet (REG_DWORD)

#include "CString.h"
#include "Registry.h"
#include "WinTypes.h"

// MajorVer and MinorVer of root\keyPath; both outs are 0 until read.
BOOL GetProductVer(HKEY root, const char* keyPath, int& major, int& minor);
BOOL ReadProductVersion(const char* productKey, int& major, int& minor);
BOOL ReadOptionVersion(const char* productKey, int& major, int& minor);

// CommonReg of root\keyPath (0 single-user, 1 common application); -1 until read.
BOOL GetComReg(HKEY root, const char* keyPath, int& value);
BOOL ReadComRegInstalled(const char* productKey, int& value);
BOOL ReadComRegOption(const char* productKey, int& value);

// CommonSet of root\keyPath (0 own options per user, 1 one set for all); -1 until read.
BOOL GetComSet(HKEY root, const char* keyPath, int& value);
BOOL ReadProductComSet(const char* productKey, int& value);
BOOL ReadOptionComSet(const char* productKey, int& value);

// SetAccess of HKLM productKey\ProductVersion (0 read-only, 1 full access); -1 until read.
BOOL GetComSetAccess(const char* productKey, int& value);

// Writers: the key is created when missing.
BOOL SetProductVer(HKEY root, const char* keyPath, int major, int minor);
BOOL WriteOptionVersion(const char* productKey, int major, int minor);
BOOL SetComReg(HKEY root, const char* keyPath, int value);
BOOL WriteComRegOption(const char* productKey, int value);
BOOL SetComSet(HKEY root, const char* keyPath, int value);
BOOL WriteOptionComSet(const char* productKey, int value);

// The installation folder: Path under the product key, else the App Paths entry of programFile (may
// be null or empty). Nothing recorded is not a failure: the folder stays empty.
BOOL GetPathInst(const char* productKey, CString& folder, const char* programFile);
// The installation date of the current version; 0 until read.
BOOL GetDateInst(const char* productKey, FILETIME& time);
