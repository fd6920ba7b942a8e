#pragma once
// The file-name template engine. A template is a relative path under the Root folder made of
// literal text and tokens in angle brackets; ".wav" is appended to what it gives:
//
//   <UserID>_<SystemNumber-4-4>_<Date>_<Time>   ->   1234_0007_20060314_0905.wav
//
// Tokens: <Date>, <Time>, <UserName>, <UserID>, <SystemNumber-min-max> (min = max, 1..4),
// <UserNumber-min-max> and <Prompt0-min-max> .. <Prompt7-min-max> (1 <= min <= max <= 12).
// A template holds <UserID> and exactly one kind of number token.
//
// Folders are separated by "/" ("\" of older templates counts as "/"). No template and no value
// can make a name outside the Root folder: an expansion that starts with "/", holds an empty,
// "." or ".." component or a control character is refused like a syntax error, and in every
// value the characters ":", "\", "/", "<", ">" and control characters become "_".

#include "CString.h"
#include "WinTypes.h"

#include <array>

// One template prompt (index = prompt number).
struct TemplPrompt {
    int Number = 0;
    int Kind = 0; // 1 played after the user is authenticated, 2 before a new file is created
    int MaxDigits = 0;
    int MinDigits = 0;
    CString File;   // its sound file
    CString Answer; // the digits the caller typed
};
using TemplPrompts = std::array<TemplPrompt, 8>;
using TemplPromptFlags = std::array<BOOL, 8>;

enum TemplMode {
    TEMPL_EXPAND = 0,  // a name (or example): date and time of now, defaults for missing values
    TEMPL_PATTERN = 1, // a search pattern for one folder: "?" for date, time, numbers and prompts
    TEMPL_MATCH = 2,   // tests matchName against the token fields
};

// The engine. TRUE on success, modes 0 and 1 then leaving the expansion in result. A reported
// failure leaves its message in result; a syntax error leaves result untouched. numberKind is 0
// for SystemNumber, 1 for UserNumber; maxDigits and minDigits are those of the number token;
// promptUsed[k] is set when the token of prompt k occurs. Every pointer may be null.
BOOL ParseTempl(const char* templ, int mode, const char* numberText, const char* userName, const char* userId,
                TemplPrompts* prompts, TemplPromptFlags* promptUsed, int* numberKind, int* maxDigits,
                int* minDigits, const char* matchName, CString& result);

// The example name of a template (mode 0 without user values, ".wav" appended). On failure the
// text holds the message (empty after a syntax error).
BOOL GetTemplExample(const char* templ, TemplPromptFlags* promptUsed, CString& text);

// The name of a new recording (mode 0: root + "/" + expansion + ".wav"), or the search pattern
// for one folder (mode 1: the part after the template's last "/", ".wav" appended).
BOOL GenFileNameTempl(const char* templ, int mode, const char* numberText, const char* userName,
                      const char* userId, TemplPrompts* prompts, const char* root, CString& text);

// TRUE when the file name of path (without folder and extension) fits the part of the template
// after its last "/" for the user, and for the number when one is given.
BOOL CheckFileNameTempl(const char* templ, const char* numberText, const char* userName, const char* userId,
                        const char* path);

// TRUE when the template expands and the expansion holds no character a file name may not hold;
// else FALSE with the message (empty after a syntax error).
BOOL CheckTempl(const char* templ, CString& message);

// How a failure is shown: "<Syntax error> " + the message.
CString TemplFailText(const CString& message);

// The default template.
constexpr const char* kDefaultTempl = "<UserID>_<SystemNumber-4-4>_<Date>_<Time>";

// String ids of the template messages.
constexpr UINT IDS_TEMPL_SYNTAX = 58354;
constexpr UINT IDS_TEMPL_NEED_TOKEN = 58358;
constexpr UINT IDS_TEMPL_EQUAL_RANGE = 58359;
constexpr UINT IDS_TEMPL_RANGE = 58360;
constexpr UINT IDS_TEMPL_ONE_OF = 58363;
constexpr UINT IDS_TEMPL_NOT_BOTH = 58364;
constexpr UINT IDS_TEMPL_MINIMUM = 58366;
constexpr UINT IDS_TEMPL_MAXIMUM = 58367;
constexpr UINT IDS_TEMPL_MIN_AND_MAX = 58368;
constexpr UINT IDS_TEMPL_BAD_CHARS = 58369;
constexpr UINT IDS_TEMPL_ERROR = 58373;  // "Template error: %s"
constexpr UINT IDS_PROMPT_ERROR = 58374; // "Prompt%d error: %s"
