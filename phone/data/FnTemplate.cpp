/*
 * Expands file-name templates, builds search patterns from them and tests existing names against
 * them, with one engine, ParseTempl, behind each of these jobs. The engine keeps a working copy of
 * the template; in each pass it takes the leftmost token, checks its spelling and digit range,
 * works out a value and writes it over the token, until no "<" is left. Rules about the whole
 * template, such as the required tokens, are checked after that loop. The functions around the
 * engine choose the mode, cut off folders or add root and extension, and hand on the message of a
 * failure.
 */
#include "FnTemplate.h"

#include "TextHelpers.h"
#include "Time.h"
#include "Utils.h"

#include <cctype>
#include <string>

namespace {
// The order matters: tokens before TOK_SYSNUMBER are written without a range, those from it on
// need "-min-max", and a prompt's number is its token minus TOK_PROMPT0. The values also index
// kTokenNames, so the two lists must change together.
enum Token {
    TOK_DATE,
    TOK_TIME,
    TOK_USERNAME,
    TOK_USERID,
    TOK_SYSNUMBER,
    TOK_USERNUMBER,
    TOK_PROMPT0,
    TOK_COUNT = TOK_PROMPT0 + 8,
};

const char* const kTokenNames[TOK_COUNT] = {"Date",       "Time",    "UserName", "UserID",  "SystemNumber",
                                            "UserNumber", "Prompt0", "Prompt1",  "Prompt2", "Prompt3",
                                            "Prompt4",    "Prompt5", "Prompt6",  "Prompt7"};

CString Res(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// An empty string passes, so a caller that needs a certain length must test it itself. An empty
// range bound gets through here and is then read as 0 by DigitValue.
bool DigitsOnly(const std::string& s) {
    // isdigit is undefined for negative values, which bytes from 0x80 up become where char is
    // signed; hence the cast.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A digit field of a token: empty reads 0; more digits than any limit reads as out of range.
int DigitValue(const std::string& s) {
    // At most six digits reach std::stoi, so it cannot overflow and throw. 1000000 lies above both
    // limits tested later, 4 and 12.
    if (s.size() > 6)
        return 1000000;
    return s.empty() ? 0 : std::stoi(s);
}

// Fills with zeros on the left and never shortens: "42" at width 4 gives "0042", while "123456"
// stays whole. The early return also keeps the unsigned subtraction from wrapping.
std::string Padded(const std::string& text, int width) {
    if (static_cast<int>(text.size()) >= width)
        return text;
    return std::string(static_cast<size_t>(width) - text.size(), '0') + text;
}

// A value as it may stand in a file name.
std::string SafeValue(std::string value) {
    // Without "<" and ">" a value cannot be taken for a token by a later pass of ParseTempl, and
    // without separators it stays within one path component. Dots are kept, so a value of ".." is
    // left for StaysInside to refuse.
    for (char& c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ':' || c == '\\' || c == '/' || c == '<' || c == '>' || u < 0x20 || u == 0x7f)
            c = '_';
    }
    return value;
}

// TRUE when the expansion stays below the Root folder.
bool StaysInside(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // An empty component comes from a doubled or a trailing slash, as in "a//b" or "a/". Only
        // whole components are compared, so ".._x" passes.
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    for (char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

bool FieldIsDigits(const std::string& name, size_t pos, size_t length) {
    // The position is tested first because name.size() - pos is unsigned and would wrap to a huge
    // number for a pos past the end.
    if (pos > name.size() || name.size() - pos < length)
        return false;
    return DigitsOnly(name.substr(pos, length));
}

bool FieldEquals(const std::string& name, size_t pos, const std::string& value) {
    // compare throws when pos is past the end, so that test must stay in front.
    return pos <= name.size() && name.compare(pos, value.size(), value) == 0 &&
           name.size() - pos >= value.size();
}

std::string Normalised(const char* templ) {
    std::string s = templ ? templ : "";
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

// The part after the last "/".
std::string LastPart(const std::string& s) {
    const auto slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}
} // namespace

// The optional outputs are filled while tokens are being read, so they may already have changed
// when the call returns FALSE.
BOOL ParseTempl(const char* templ, int mode, const char* numberText, const char* userName, const char* userId,
                TemplPrompts* prompts, TemplPromptFlags* promptUsed, int* numberKind, int* maxDigits,
                int* minDigits, const char* matchName, CString& result) {
    std::string work = Normalised(templ);
    const std::string name = matchName ? matchName : "";
    // The clock is read once, so that <Date> and <Time> in one name belong to the same moment,
    // even around midnight.
    SYSTEMTIME now;
    GetLocalTime(&now);
    bool seenUserId = false, seenSystem = false, seenUser = false;
    if (promptUsed)
        promptUsed->fill(FALSE);

    for (;;) {
        const size_t lt = work.find('<');
        if (lt == std::string::npos)
            break;
        // The search starts at the beginning, not at lt, so a stray ">" before the token is
        // refused too: in "a>b<UserID>" gt is 1 and lt is 3. The "+ 2" refuses "<>".
        const size_t gt = work.find('>');
        if (gt == std::string::npos || gt < lt + 2)
            return FALSE;

        int token = -1;
        for (int t = 0; t < TOK_COUNT && token < 0; ++t) {
            // The closing character is part of the comparison, so a plain token with a range, or a
            // number token without one, matches nothing and is a syntax error.
            const std::string want = std::string(kTokenNames[t]) + (t < TOK_SYSNUMBER ? ">" : "-");
            if (work.compare(lt + 1, want.size(), want) == 0)
                token = t;
        }
        if (token < 0)
            return FALSE;

        int lo = 0, hi = 0;
        if (token >= TOK_SYSNUMBER) {
            // For "<SystemNumber-4-4>" at lt = 0 the minimum starts at 0 + 1 + 12 + 1 = 14, the
            // second dash is at 15 and gt is 17, which leaves one digit for each bound.
            const size_t minStart = lt + 1 + std::string(kTokenNames[token]).size() + 1;
            const size_t dash = work.find('-', minStart);
            // A dash beyond gt belongs to later text, as in "<SystemNumber-4>_<Prompt0-1-2>".
            if (dash == std::string::npos || dash > gt)
                return FALSE;
            const std::string minText = work.substr(minStart, dash - minStart);
            const std::string maxText = work.substr(dash + 1, gt - dash - 1);
            if (!DigitsOnly(minText) || !DigitsOnly(maxText))
                return FALSE;
            lo = DigitValue(minText);
            hi = DigitValue(maxText);
            // This comes before the range messages, so a reversed range such as 5-2 is a syntax
            // error without a message.
            if (hi < lo)
                return FALSE;
            if (token == TOK_SYSNUMBER) {
                if (lo != hi || lo < 1 || lo > 4) {
                    result = FormatStr(Res(IDS_TEMPL_EQUAL_RANGE), Res(IDS_TEMPL_MIN_AND_MAX), "SystemNumber",
                                       1, 4);
                    return FALSE;
                }
            } else if (lo < 1 || lo > 12) {
                result = FormatStr(Res(IDS_TEMPL_RANGE), Res(IDS_TEMPL_MINIMUM), kTokenNames[token], 1, 12);
                return FALSE;
            } else if (hi < 1 || hi > 12) {
                result = FormatStr(Res(IDS_TEMPL_RANGE), Res(IDS_TEMPL_MAXIMUM), kTokenNames[token], 1, 12);
                return FALSE;
            }
        }

        // The value, and how mode 2 tests the name at this place.
        std::string value;
        enum { CMP_DIGITS, CMP_EQUAL } compare = CMP_DIGITS;
        size_t width = 0;
        // hi stays 0 for tokens without a range, and the test keeps hi - 1 from wrapping. A
        // maximum of 4 gives "0001".
        const std::string defaultNumber = hi > 0 ? std::string(static_cast<size_t>(hi) - 1, '0') + "1" : "";
        switch (token) {
        case TOK_DATE:
            value = mode == TEMPL_PATTERN ? "????????" : DateText(now).GetString();
            width = 8;
            break;
        case TOK_TIME:
            value = mode == TEMPL_PATTERN ? "????" : TimeText(now).GetString();
            width = 4;
            break;
        case TOK_USERNAME:
        case TOK_USERID: {
            const char* given = token == TOK_USERNAME ? userName : userId;
            // A missing name is shown as the token's own name, which gives examples such as
            // "UserID_0001".
            value = SafeValue(given ? given : kTokenNames[token]);
            compare = CMP_EQUAL;
            break;
        }
        case TOK_SYSNUMBER:
        case TOK_USERNUMBER:
            if (maxDigits)
                *maxDigits = hi;
            if (minDigits)
                *minDigits = lo;
            // A given number is used in pattern mode too, so the search narrows to that number
            // instead of "?" for each digit.
            if (numberText) {
                value = SafeValue(Padded(numberText, hi));
                compare = CMP_EQUAL;
            } else {
                value = mode == TEMPL_PATTERN ? std::string(static_cast<size_t>(hi), '?') : defaultNumber;
                width = static_cast<size_t>(hi);
            }
            break;
        default: { // a prompt
            const int k = token - TOK_PROMPT0;
            // The digit limits are written back into the caller's record in every mode; the typed
            // answer is used only outside pattern mode.
            TemplPrompt* record = prompts ? &(*prompts)[static_cast<size_t>(k)] : nullptr;
            if (record) {
                record->MaxDigits = hi;
                record->MinDigits = lo;
            }
            if (mode == TEMPL_PATTERN)
                value = std::string(static_cast<size_t>(hi), '?');
            else if (record && !record->Answer.IsEmpty())
                value = SafeValue(Padded(record->Answer.GetString(), hi));
            else
                value = defaultNumber;
            width = static_cast<size_t>(hi);
            break;
        }
        }

        const std::string tokenText = work.substr(lt, gt - lt + 1);
        if (mode == TEMPL_MATCH) {
            // Writing the value in shifts the rest of work so that the next token's position is
            // also its position in name. With id "12" and name "12_0042", the user id is tested at
            // 0 and the number then at 3. Only this occurrence is replaced, as each has its own
            // place to test.
            work.replace(lt, tokenText.size(), value);
            const bool fits =
                compare == CMP_EQUAL ? FieldEquals(name, lt, value) : FieldIsDigits(name, lt, width);
            if (!fits)
                return FALSE;
        } else {
            // Identical tokens are replaced together. The search goes on behind the inserted
            // value, so new text is not scanned again.
            for (size_t at = work.find(tokenText); at != std::string::npos;
                 at = work.find(tokenText, at + value.size()))
                work.replace(at, tokenText.size(), value);
        }

        if (token == TOK_USERID)
            seenUserId = true;
        else if (token == TOK_SYSNUMBER) {
            seenSystem = true;
            if (numberKind)
                *numberKind = 0;
        } else if (token == TOK_USERNUMBER) {
            seenUser = true;
            if (numberKind)
                *numberKind = 1;
        } else if (token >= TOK_PROMPT0 && promptUsed)
            (*promptUsed)[static_cast<size_t>(token - TOK_PROMPT0)] = TRUE;
    }

    // The rules below concern a complete template; a match may be given a part without <UserID> or
    // a number token.
    if (mode == TEMPL_MATCH)
        return TRUE;
    if (!seenUserId) {
        result = FormatStr(Res(IDS_TEMPL_NEED_TOKEN), "UserID");
        return FALSE;
    }
    if (seenSystem && seenUser) {
        result = FormatStr(Res(IDS_TEMPL_NOT_BOTH), "SystemNumber", "UserNumber");
        return FALSE;
    }
    if (!seenSystem && !seenUser) {
        result = FormatStr(Res(IDS_TEMPL_ONE_OF), "SystemNumber", "UserNumber");
        return FALSE;
    }
    // Tested on the finished text because a value can fill a whole component, as the user name
    // ".." does in "<UserName>/<UserID>".
    if (!StaysInside(work))
        return FALSE; // a name outside the Root folder counts as a syntax error
    result = work.c_str();
    return TRUE;
}

BOOL GetTemplExample(const char* templ, TemplPromptFlags* promptUsed, CString& text) {
    // ParseTempl leaves the text untouched on a syntax error, so it is emptied first and the
    // caller can tell that case from a failure with a message.
    text.Empty();
    if (!ParseTempl(templ, TEMPL_EXPAND, nullptr, nullptr, nullptr, nullptr, promptUsed, nullptr, nullptr,
                    nullptr, nullptr, text))
        return FALSE;
    text += ".wav";
    return TRUE;
}

BOOL GenFileNameTempl(const char* templ, int mode, const char* numberText, const char* userName,
                      const char* userId, TemplPrompts* prompts, const char* root, CString& text) {
    text.Empty();
    // The pattern serves one folder, so root is not used and the last part alone must hold
    // <UserID> and a number token.
    if (mode == TEMPL_PATTERN) {
        const std::string part = LastPart(Normalised(templ));
        if (!ParseTempl(part.c_str(), TEMPL_PATTERN, numberText, userName, userId, prompts, nullptr, nullptr,
                        nullptr, nullptr, nullptr, text))
            return FALSE;
        text += ".wav";
        return TRUE;
    }
    CString name;
    if (!ParseTempl(templ, TEMPL_EXPAND, numberText, userName, userId, prompts, nullptr, nullptr, nullptr,
                    nullptr, nullptr, name)) {
        // On failure name holds the message, or nothing after a syntax error, and goes out without
        // root or extension.
        text = name;
        return FALSE;
    }
    CString folder(root ? root : "");
    SetTrailSlashStr(folder, 1);
    text = folder + name + ".wav";
    return TRUE;
}

BOOL CheckFileNameTempl(const char* templ, const char* numberText, const char* userName, const char* userId,
                        const char* path) {
    const std::string part = LastPart(Normalised(templ));
    std::string file = LastPart(path ? path : "");
    // Only the last extension is cut: "a.b.wav" is tested as "a.b".
    const auto dot = file.rfind('.');
    if (dot != std::string::npos)
        file.resize(dot);
    // Match mode has no expansion to return, but a range error would still write its message here.
    CString unused;
    return ParseTempl(part.c_str(), TEMPL_MATCH, numberText, userName, userId, nullptr, nullptr, nullptr,
                      nullptr, nullptr, file.c_str(), unused);
}

BOOL CheckTempl(const char* templ, CString& message) {
    message.Empty();
    CString expanded;
    // With no values given, the expansion consists of token names, digits and the template's
    // literal text, so a bad character found below comes from the literal text.
    if (!ParseTempl(templ, TEMPL_EXPAND, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, expanded)) {
        message = expanded;
        return FALSE;
    }
    if (HasBadFileChars(expanded)) {
        message = FormatStr(Res(IDS_TEMPL_BAD_CHARS), GetBadFileChars());
        return FALSE;
    }
    return TRUE;
}

CString TemplFailText(const CString& message) {
    return FormatStr("<%s> %s", Res(IDS_TEMPL_SYNTAX), message);
}
