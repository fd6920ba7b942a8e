#pragma once
// The file-name format rules of the recordings: the folder, the first component (the user's name
// or a prefix), an optional date/time component and a number (given by the system or typed by
// the caller), and the recognisers of names the rules made.
//
//   Anna_0007_20060314_0905.wav   date/time after the number (DateTimeLevel 2)
//   Anna_20060314_0905_0007.wav   date/time before it (DateTimeLevel 1)
//
// One record lives in the global Options store, one in each user's store, under "Frmt" + the
// field name.

#include "CString.h"
#include "Time.h"
#include "WinTypes.h"

class CRegData;

class CFNFrmt {
public:
    CFNFrmt();

    void Copy(const CFNFrmt& other);
    // The eleven stored values, through the store's typed getters / setters.
    void ReadOpt(CRegData& store);
    void WriteOpt(CRegData& store) const;
    // TRUE when each of the eleven equals the store's default (strings exactly).
    BOOL IsDefOpt(CRegData& store) const;
    void SetDefOpt(CRegData& store);
    // TRUE when one of the eleven differs from what the store holds now.
    BOOL IsChangedOpt(CRegData& store) const;
    // The eleven stored values under their names in a store, for the walkers of RegFields.h.
    template <typename Self, typename V> static void Fields(Self& f, V& v) {
        v.Int("FrmtFoldType", f.FoldType);
        v.Str("FrmtFold", f.Fold);
        v.Int("FrmtFirstLevel", f.FirstLevel);
        v.Str("FrmtPrefix", f.Prefix);
        v.Int("FrmtDateTimeLevel", f.DateTimeLevel);
        v.Bool("FrmtIsAddDateTime", f.IsAddDateTime);
        v.Bool("FrmtIsAddTime", f.IsAddTime);
        v.Int("FrmtLastLevel", f.LastLevel);
        v.Int("FrmtSysName", f.SysName);
        v.Int("FrmtUserMinName", f.UserMinName);
        v.Int("FrmtUserMaxName", f.UserMaxName);
    }

    // The example path shown while the rules are edited, at the current or the given time.
    CString GetExample() const;
    CString GetExampleAt(const SYSTEMTIME& now) const;

    // The file name (without folder) the rules give for the user and the number text (padded
    // with "0" to the number's digits), at the given local time; in search form the date and the
    // time are question marks. Slashes and control characters of the user's name or the prefix
    // become "_", so a name never leaves its folder.
    CString MakeName(const char* userName, const char* numberText, BOOL search, const SYSTEMTIME& now) const;
    // The digits of the number component under these rules (SaveMode 2: OneFileDigits; a typed
    // number: UserMaxName; else SysName).
    int NumberDigits() const;

    int FoldType;      // 0 user folder, 1 Fold, 2 the Root folder
    CString Fold;      // folder when FoldType is 1
    int FirstLevel;    // 0 the user's name, 1 Prefix
    CString Prefix;    // first component when FirstLevel is 1
    int DateTimeLevel; // 1 date/time before the number, 2 after it
    BOOL IsAddDateTime;
    BOOL IsAddTime;
    int LastLevel;   // 0 system number, 1 number typed by the caller
    int SysName;     // digits of the system number, 1..4
    int UserMinName; // fewest digits the caller may type, 1..12
    int UserMaxName; // most digits the caller may type, 1..12
    CString ExampleUser;
    int SaveMode;      // 1 individual files, 2 calls saved as one file (not stored)
    int OneFileDigits; // digits of the number in one-file mode (not stored)
};

// TRUE when every character is a decimal digit (the empty text too).
BOOL IsDigitStr(const char* text);

// TRUE when the file name is one the rules make: the first level (already carrying "Active-" when
// a file in use is looked for) and "_", the date/time where the rules put it, and the number:
// equal to numberText when given, else digits decimal digits.
BOOL CheckNameFrmt(const char* fileName, const char* firstLevel, const char* numberText, int digits,
                   BOOL isAddDateTime, BOOL isAddTime, BOOL dateTimeLast);

// The number component of a name the rules made; FALSE (number empty) when it has none.
BOOL GetNumbFileNameFrmt(const char* fileName, BOOL isAddDateTime, BOOL dateTimeLast, CString& number);

// A caller's or administrator's text made fit to be one component of a file name: "/", "\" and
// control characters become "_", and a text of dots only ("." or "..") becomes underscores.
CString SafeNamePart(const char* text);

// String ids of the naming texts.
constexpr UINT IDS_PRIORITY_FOLD = 58345; // "Priority"
constexpr UINT IDS_EXAMPLE_ROOT = 58372;  // the example's root folder
constexpr UINT IDS_ACTIVE_PREFIX = 58375; // "Active-"
