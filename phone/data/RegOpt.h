#pragma once
// The telephone server's settings store: every value name of the program with its default, its
// check and, for one name, a correction. One class serves every store (Options, Set, Wnd, each
// line's Device store and each user's store); the tables apply to a name in whatever store it
// is asked for. Names are matched exactly (case-sensitive).

#include "RegData.h"

// String ids of the settings texts.
constexpr UINT IDS_KEYFUNC_FIRST = 57001; // KAppend .. KOK function texts (10)
constexpr UINT IDS_PROMPT_FIRST = 57051;  // the 36 system prompt names
constexpr UINT IDS_PROMPT_LAST = 57086;
constexpr UINT IDS_PROMPT_PLAYS = 57150;      // "Plays %s.": when a system prompt is played
constexpr UINT IDS_PROMPT_WHEN_FIRST = 57151; // and for each prompt name, in the same order, when
constexpr UINT IDS_ROOT_FOLDER = 58348;     // "Root/"
constexpr UINT IDS_ANONYM_NOT_INIT = 58350; // "Anonymous user is not initialized."

// Size of the SYSTEMTIME blocks of the log-clear times.
constexpr int LOGCLEAR_TIME_SIZE = 16;

class CRegOpt : public CRegData {
public:
    CRegOpt();
    ~CRegOpt() override;

    int CorrectInt(const char* name, int value) override;
    int GetDefInt(const char* name) override;
    BOOL GetDefBool(const char* name) override;
    double GetDefDouble(const char* name) override;
    CString GetDefStr(const char* name) override;
    int GetDefArr(const char* name, int* buffer, int capacity) override;
    int GetDefBin(const char* name, BYTE* buffer, int capacity) override;
    BOOL CheckInt(const char* name, int value) override;
    BOOL CheckStr(const char* name, const char* text) override;
    BOOL IsPasswordName(const char* name) const override;
};

// The default recording format of the lines (ADPCM, mono, 8000 Hz, 4 bits, completed by the
// codec manager) in a block of the codec manager's largest format size. With a buffer of exactly
// that size: fills it and answers the size, or 0 with the buffer zeroed when the codec manager
// has no such format (0 with a record in the application's slot, posted, when it fails). Without a
// buffer, or with another size, it answers the largest format size.
int GetDefWFrmt(BYTE* buffer, int size);

// The 36 system prompt names (the texts of their string ids).
CString GetPromptName(int index);
