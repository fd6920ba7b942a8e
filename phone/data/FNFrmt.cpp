/*
 * Builds the names of .wav files from a set of naming options and takes such names apart again. A
 * name is the first level, then the number and an optional date and time in either order, joined
 * by "_". The building and the reading functions must agree on that layout and on its widths, 8
 * digits for the date and 4 for the time. The options pass through one Fields listing whether they
 * are loaded, saved or compared, so a field added there takes part in all of these.
 */
#include "FNFrmt.h"

#include "RegData.h"
#include "RegFields.h"
#include "Utils.h"

#include <cctype>
#include <string>
#include <vector>

namespace {
CString Padded(const char* text, int digits) {
    CString s(text ? text : "");
    // Pads on the left and never cuts: with 4 digits "7" becomes "0007" and "12345" stays as it
    // is. The test also keeps the difference positive for the cast.
    if (s.GetLength() < digits)
        s = CString(std::string(static_cast<size_t>(digits - s.GetLength()), '0').c_str()) + s;
    return s;
}

CString DateTimePart(BOOL isAddDateTime, BOOL isAddTime, BOOL search, const SYSTEMTIME& now) {
    if (!isAddDateTime)
        return CString();
    CString s = "_";
    // A search gets one "?" per digit, so the pattern is as long as a real name. The time depends
    // on the date: without the date, isAddTime has no effect.
    s += search ? CString("????????") : DateText(now);
    if (isAddTime) {
        s += "_";
        s += search ? CString("????") : TimeText(now);
    }
    return s;
}

bool AllDigits(const std::string& s, size_t length) {
    if (s.size() != length)
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

CString LoadText(UINT id, const char* fallback) {
    CString s;
    if (!s.LoadString(id) || s.IsEmpty())
        s = fallback;
    return s;
}
} // namespace

// With these values NumberDigits gives 4, and the date and time follow the number.
CFNFrmt::CFNFrmt()
    : FoldType(2), FirstLevel(0), DateTimeLevel(2), IsAddDateTime(TRUE), IsAddTime(TRUE), LastLevel(0),
      SysName(4), UserMinName(1), UserMaxName(5), SaveMode(1), OneFileDigits(4) {}

void CFNFrmt::Copy(const CFNFrmt& other) {
    *this = other;
}

void CFNFrmt::ReadOpt(CRegData& store) {
    dict::phone::RegRead read(store);
    Fields(*this, read);
}

void CFNFrmt::WriteOpt(CRegData& store) const {
    dict::phone::RegWrite write(store);
    Fields(*this, write);
}

BOOL CFNFrmt::IsDefOpt(CRegData& store) const {
    // The defaults are loaded into a copy, so the check leaves the current options alone.
    CFNFrmt defaults(*this);
    defaults.SetDefOpt(store);
    return dict::phone::RegValues::Of(*this) == dict::phone::RegValues::Of(defaults);
}

void CFNFrmt::SetDefOpt(CRegData& store) {
    dict::phone::RegRead read(store, "", true);
    Fields(*this, read);
}

// Compares with what the store holds, whereas IsDefOpt compares with the defaults.
BOOL CFNFrmt::IsChangedOpt(CRegData& store) const {
    dict::phone::RegDiffers differs(store);
    Fields(*this, differs);
    return differs.Differs();
}

int CFNFrmt::NumberDigits() const {
    // SaveMode 2 decides first and LastLevel then has no say. Otherwise LastLevel 1 takes the
    // user's maximum width, which is 5 after construction.
    if (SaveMode == 2)
        return OneFileDigits;
    return LastLevel == 1 ? UserMaxName : SysName;
}

CString CFNFrmt::GetExample() const {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return GetExampleAt(now);
}

CString CFNFrmt::GetExampleAt(const SYSTEMTIME& now) const {
    CString path;
    if (FoldType == 1)
        path = Fold;
    else {
        path = LoadText(IDS_EXAMPLE_ROOT, "Root/");
        if (FoldType == 0)
            path += ExampleUser;
    }
    // The empty check comes first because an empty path would be indexed at -1.
    if (path.IsEmpty() || path[path.GetLength() - 1] != '/')
        path += "/";
    path += FirstLevel != 0 ? Prefix : ExampleUser;
    const CString dateTime = DateTimePart(IsAddDateTime, IsAddTime, FALSE, now);
    const int digits = NumberDigits();
    const CString number = "_" + Padded("1", digits);
    path += DateTimeLevel == 1 ? dateTime + number : number + dateTime;
    path += ".wav";
    return path;
}

CString CFNFrmt::MakeName(const char* userName, const char* numberText, BOOL search,
                          const SYSTEMTIME& now) const {
    const CString first =
        SafeNamePart((FirstLevel == 1 && !Prefix.IsEmpty()) ? Prefix.GetString() : userName);
    const CString dateTime = DateTimePart(IsAddDateTime, IsAddTime, search, now);
    const CString number = "_" + SafeNamePart(Padded(numberText, NumberDigits()));
    return first + (DateTimeLevel == 1 ? dateTime + number : number + dateTime) + ".wav";
}

BOOL IsDigitStr(const char* text) {
    // Null and empty text both count as digits, so a caller that needs a number must test for
    // emptiness itself.
    if (!text)
        return TRUE;
    for (; *text; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text)))
            return FALSE;
    return TRUE;
}

// Cuts known parts off the name until only the number is left. "A_B_0007_20240305_0907.wav" with
// first level "A_B" leaves "0007_20240305_0907", then "0007_20240305", then "0007".
BOOL CheckNameFrmt(const char* fileName, const char* firstLevel, const char* numberText, int digits,
                   BOOL isAddDateTime, BOOL isAddTime, BOOL dateTimeLast) {
    std::string name = fileName ? fileName : "";
    // Only the last dot counts, so dots in a user's name survive. The extension itself is not
    // compared.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return FALSE;
    name.resize(dot);
    // The first level is matched over its whole length, so a name or prefix holding "_" still fits.
    const std::string first = std::string(firstLevel ? firstLevel : "") + "_";
    if (name.compare(0, first.size(), first) != 0)
        return FALSE;
    std::string rest = name.substr(first.size());
    if (isAddDateTime && dateTimeLast) {
        // Working from the right, the time has to go before the date, since it stands last.
        if (isAddTime) {
            const auto us = rest.rfind('_');
            if (us == std::string::npos || !AllDigits(rest.substr(us + 1), 4))
                return FALSE;
            rest.resize(us);
        }
        const auto us = rest.rfind('_');
        if (us == std::string::npos || !AllDigits(rest.substr(us + 1), 8))
            return FALSE;
        rest.resize(us);
    } else if (isAddDateTime) {
        auto us = rest.find('_');
        if (us == std::string::npos || !AllDigits(rest.substr(0, us), 8))
            return FALSE;
        rest = rest.substr(us + 1);
        if (isAddTime) {
            us = rest.find('_');
            if (us == std::string::npos || !AllDigits(rest.substr(0, us), 4))
                return FALSE;
            rest = rest.substr(us + 1);
        }
    }
    // A given number must match as text, padding included: "7" does not fit "0007", and digits is
    // ignored. Without one, any number of exactly that width fits; testing digits > 0 first keeps
    // a negative width out of the cast.
    if (numberText)
        return rest == numberText;
    return digits > 0 && AllDigits(rest, static_cast<size_t>(digits));
}

// The fields are counted from the right: the first level is a user's name or a prefix, which may
// hold "_" itself (a "/" or "\" of a name becomes one), while the number and the date and time never do.
BOOL GetNumbFileNameFrmt(const char* fileName, BOOL isAddDateTime, BOOL dateTimeLast, CString& number) {
    // Cleared first, so a FALSE result leaves no number from an earlier call.
    number.Empty();
    std::string name = fileName ? fileName : "";
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return FALSE;
    name.resize(dot);
    std::vector<std::string> fields;
    for (size_t pos = 0;;) {
        const auto us = name.find('_', pos);
        // Empty fields are kept, so "A__1" gives three fields and positions still count correctly
        // from the right.
        fields.push_back(name.substr(pos, us == std::string::npos ? std::string::npos : us - pos));
        if (us == std::string::npos)
            break;
        pos = us + 1;
    }
    if (fields.size() < 2)
        return FALSE;
    // The last field is the number when there is no date or the date comes first.
    size_t at = fields.size() - 1;
    if (isAddDateTime && dateTimeLast) {
        // the date (8 digits), or the date and the time (4 digits), follow the number
        const size_t n = fields.size();
        // Counts the fields behind the number. "A_B_0007_20240305_0907" has 5 fields and skip 2,
        // so the number is at 5 - 1 - 2 = 2, which is "0007".
        size_t skip = 0;
        if (AllDigits(fields[n - 1], 8))
            skip = 1;
        else if (n >= 3 && AllDigits(fields[n - 1], 4) && AllDigits(fields[n - 2], 8))
            skip = 2;
        // At least two fields must remain in front of the date, the first level and the number.
        if (skip == 0 || n < skip + 2) {
            // not a name the rules made with the date last: the field after the first level
            if (n < 3)
                return FALSE;
            at = 1;
        } else {
            at = n - 1 - skip;
        }
    }
    number = fields[at].c_str();
    return TRUE;
}

// Swaps characters one for one, so a padded number keeps its width: "a/b" becomes "a_b". Bytes
// from 0x80 up pass unchanged.
CString SafeNamePart(const char* text) {
    std::string s = text ? text : "";
    bool dotsOnly = !s.empty();
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            c = '_';
        if (c != '.')
            dotsOnly = false;
    }
    // A part made of dots alone, such as "..", would name a directory, so it becomes "__". Empty
    // text stays empty.
    if (dotsOnly)
        s.assign(s.size(), '_');
    return CString(s.c_str());
}
