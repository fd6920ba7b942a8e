/*
 * Supplies the program's own defaults, value checks, password names and one correction to the
 * generic settings store. The store's getters call these hooks by value name; a name is looked up
 * in the tables first or matched against a numbered pattern, and an unknown name gets a neutral
 * default and passes its check. Some defaults are worked out when asked, from folders, the string
 * table, the screen size or the audio formats. Defaults are mostly pure look-ups, but the
 * log-clear times are stored and written to the registry when their default is fetched.
 */
#include "RegOpt.h"

#include "FileHelpers.h"
#include "PhoneProduct.h"
#include "StringTable.h"
#include "Time.h"
#include "Utils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

namespace {
using std::string_view;

// A null name matches nothing, so the table searches need no null test of their own. The
// comparison is case-sensitive.
bool Is(const char* name, const char* exact) {
    return name && std::strcmp(name, exact) == 0;
}

// A name "<prefix><n>" with n a single digit first..last: n, else -1.
int NumberedName(const char* name, const char* prefix, int first, int last) {
    if (!name)
        return -1;
    // The name must be exactly one character longer than the prefix: "Prompt_p5" gives 5 for the
    // range 4 to 7, while "Prompt_p" and "Prompt_p12" give -1.
    const size_t len = std::strlen(prefix);
    if (std::strncmp(name, prefix, len) != 0 || std::strlen(name) != len + 1)
        return -1;
    // A character that is no digit needs no separate test: 'a' - '0' is 49 and falls outside the
    // single-digit range.
    const int n = name[len] - '0';
    return n >= first && n <= last ? n : -1;
}

// ---- ints: default, and the valid range when there is one ----
struct IntDef {
    const char* name;
    int def;
    // the valid range; a row without one takes any value (min > max)
    int min = 1;
    int max = 0;
};
// One row gives both the default and the range of a name. The default is handed out without a
// check, so a new row must keep it inside its own range. Names have to be unique, because the
// search stops at the first match. The key rows hold character codes, so '1' stands for 49.
const IntDef kInts[] = {
    // Options, line handling
    {"InvID", 5, 1, 9},
    {"WaitUserActions", 60000},
    {"WaitUserPaused", 10000},
    // a queue limit of none or fewer entries would drop every failed copy unnoticed: refused
    {"DataFileSizeList", 50, 1, INT_MAX},
    {"AuthenticType", 1, 1, 2},
    {"PasswordType", 1, 1, 3},
    {"AccessType", 1, 1, 2},
    {"AccessUpdateType", 1, 1, 4},
    // saving and naming
    {"SaveModeType", 1, 1, 2},
    {"SaveFileType", 1, 1, 3},
    {"SaveFileCall", 50},
    {"SaveFileTime", 60},
    {"SaveLastLevel", 4},
    {"FnRuleType", 1, 1, 2},
    // alerts, logs
    {"AlertMailType", 1, 1, 2},
    {"AlertSmtpPort", 25},
    {"LogEventType", 1},
    {"LogTypeClear", 0, 0, 1},
    // Set, Wnd
    {"UsersLastID", 0},
    {"OptLastPage", 0},
    // Device
    {"Jump", 4},
    {"AnswerAfterRing", 3, 1, 9},
    {"KAppend", '1'},
    {"KHelp", '2'},
    {"KInsert", '3'},
    {"KPlay", '4'},
    {"KBack", '5'},
    {"KForward", '6'},
    {"KBegin", '8'},
    {"KEnd", '9'},
    {"KEsc", '*'},
    {"KOK", '#'},
    // Users (and the global format in Options)
    {"Time", 30},
    {"Size", 10},
    {"PriorityType", 1},
    {"FrmtLastFileNum", 0},
    {"FrmtFoldType", 2, 0, 2},
    {"FrmtFirstLevel", 0, 0, 1},
    {"FrmtDateTimeLevel", 2, 1, 2},
    {"FrmtLastLevel", 0, 0, 1},
    {"FrmtSysName", 4},
    {"FrmtUserMinName", 1},
    {"FrmtUserMaxName", 5},
    {"uAlertTypeFile", 1, 0, 1},
    {"uAlertMailType", 1, 1, 2},
    {"uAlertSmtpPort", 25},
};

const IntDef* FindInt(const char* name) {
    for (const IntDef& d : kInts)
        if (Is(name, d.name))
            return &d;
    return nullptr;
}

// The switches that are on by default; a name not listed here starts as FALSE.
const char* const kTrueBools[] = {
    "AlertIsLoop", "LogEventUse", "Tray",     "PlayClose",   "AdwCheckIn",        "AdwCheckOut",   "IsTime",
    "IsAlDef",     "IsCopyDef",   "IsFfnDef", "NewFileSCOF", "FrmtIsAddDateTime", "FrmtIsAddTime",
};

// Names are compared whole, so a user's copy with the "u" prefix needs its own entry beside the
// global one. A password missing from this list would be kept and dumped as clear text.
const char* const kPasswords[] = {
    "PasswordGlobal", "AlertSmtpPassword",  "CopyFtpPassword",
    "Pasw",           "uAlertSmtpPassword", "uCopyFtpPassword",
};

// ---- arrays of the Wnd store ----
struct ArrDef {
    // The length of the list is also the element count that a size query reports.
    const char* name;
    std::vector<int> values;
};
const ArrDef kArrays[] = {
    {"MainCol", {45, 13, 24, 15}}, {"UsersCol", {40, 10, 10, 10, 10, 10, 10}},
    {"KeyMapCol", {80, 20}},       {"SsfCol", {25, 69}},
    {"PromptCol", {18, 12, 69}},
};

const char kDefaultTemplate[] = "<UserID>_<SystemNumber-4-4>_<Date>_<Time>";

// The digit sounds: snd0..snd9 and snda..sndd.
bool IsDigitSound(const char* name) {
    // The length test keeps longer names out: "snd7" and "snda" match, "snd10" and "snde" do not.
    if (!name || std::strncmp(name, "snd", 3) != 0 || std::strlen(name) != 4)
        return false;
    const char c = name[3];
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'd');
}

int PromptIndex(const char* name) {
    // An empty name is turned away first, since it would equal any prompt name that loads as an
    // empty string.
    if (!name || !*name)
        return -1;
    for (int i = 0; i <= static_cast<int>(IDS_PROMPT_LAST - IDS_PROMPT_FIRST); ++i)
        if (GetPromptName(i) == name)
            return i;
    return -1;
}

// The parts are joined without adding a slash, here and where log file names are appended, so each
// part has to bring its own separator.
CString RootDefault() {
    CString root;
    root.LoadString(IDS_ROOT_FOLDER);
    return GetFoldData() + root;
}

CString AlertSoundDefault() {
    const CString folder = GetFoldApp();
    const CString ding = folder + "Media/ding.wav";
    // The folder is tested before the file: with an empty folder the path would be relative and
    // could find a file in the current directory. Without the sound file the default is empty
    // text.
    return !folder.IsEmpty() && IsFileExist(ding) ? ding : CString();
}

// The folder part of a path (up to and including its last slash) names an existing folder.
BOOL FolderPartExists(const char* text) {
    // The file itself need not exist yet: "/data/logs/a.log" is judged by "/data/logs/". A bare
    // file name has no slash and is refused.
    const CString path(text ? text : "");
    const int slash = path.ReverseFind('/');
    if (slash < 0)
        return FALSE;
    return IsDirExist(path.Left(slash + 1));
}
} // namespace

CString GetPromptName(int index) {
    CString name;
    // The upper bound is inclusive. An index outside the range gives empty text instead of a
    // string that belongs to something else.
    if (index >= 0 && index <= static_cast<int>(IDS_PROMPT_LAST - IDS_PROMPT_FIRST))
        name.LoadString(IDS_PROMPT_FIRST + static_cast<UINT>(index));
    return name;
}

// Works in two calls: the first, with a null buffer, answers the size needed, and the second
// passes a buffer of exactly that size to be filled. A result of 0 means that no default format is
// available.
int GetDefWFrmt(BYTE* buffer, int size) {
    ErrorSlot& slot = AppErrorSlot();
    const DWORD max = GetMaxSizeWFmt(slot);
    if (max == 0) {
        AddErrorPoint(slot, ErrPoint("App::GetDefWFrmt_", 1));
        PostErrorRecord(slot);
        if (buffer && size > 0)
            std::memset(buffer, 0, static_cast<size_t>(size));
        return 0;
    }
    // Any other size counts as a size query and leaves the buffer untouched, so a caller must not
    // take the returned size as proof that it was filled.
    if (!buffer || size != static_cast<int>(max))
        return static_cast<int>(max);
    // The block has the largest format size, as the format found may need more room than a bare
    // WAVEFORMATEX. Fields not set below stay zero.
    std::vector<BYTE> format(max, 0);
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(format.data());
    wf->wFormatTag = 2; // ADPCM
    wf->nChannels = 1;
    wf->nSamplesPerSec = 8000;
    wf->wBitsPerSample = 4;
    const int found = GetQueryWFmt(slot, format,
                                   0x00020000L | 0x00040000L | 0x00080000L); // channels, rate, bits
    // Cleared before the result is examined, so that neither an error nor a search without a match
    // leaves old bytes in the buffer.
    std::memset(buffer, 0, static_cast<size_t>(size));
    // A negative result is an error and is posted; zero means no matching format and is passed on
    // quietly.
    if (found < 0) {
        AddErrorPoint(slot, ErrPoint("App::GetDefWFrmt_", 1));
        PostErrorRecord(slot);
        return 0;
    }
    if (found == 0)
        return 0;
    // The vector was handed to the query, so its present size is used as a bound too. After a
    // shorter result the rest of the buffer stays zero.
    std::memcpy(buffer, format.data(), std::min(format.size(), static_cast<size_t>(size)));
    return size;
}

CRegOpt::CRegOpt() = default;
CRegOpt::~CRegOpt() = default;

// Changes the answer, not the stored value: a stored 2 comes back into force once "AccessType" is
// no longer 1. "AccessType" is read through GetInt, so its default 1 counts too, and with nothing
// stored for it a 2 is answered as 1. The nested call ends there because its name differs.
int CRegOpt::CorrectInt(const char* name, int value) {
    // "Save calls as one file" is never in force while callers may reach all files of their folder
    if (Is(name, "SaveModeType") && value == 2 && GetInt("AccessType") == 1)
        return 1;
    return value;
}

int CRegOpt::GetDefInt(const char* name) {
    // The table goes first; the numbered prompt names that follow have no rows in it.
    if (const IntDef* d = FindInt(name))
        return d->def;
    if (NumberedName(name, "Prompt_p", 0, 3) >= 0)
        return 1;
    if (NumberedName(name, "Prompt_p", 4, 7) >= 0)
        return 2;
    return 0;
}

BOOL CRegOpt::GetDefBool(const char* name) {
    for (const char* n : kTrueBools)
        if (Is(name, n))
            return TRUE;
    return FALSE;
}

double CRegOpt::GetDefDouble(const char* name) {
    if (Is(name, "SaveFileSize"))
        return 10.0;
    if (Is(name, "LogFileSize"))
        return 5.0;
    if (Is(name, "CleanRec"))
        return 0.5;
    return 0.0;
}

CString CRegOpt::GetDefStr(const char* name) {
    if (!name)
        return CString();
    if (Is(name, "FnRuleTempl"))
        return kDefaultTemplate;
    if (Is(name, "FoldRoot"))
        return RootDefault();
    if (Is(name, "FoldTemp"))
        return GetTempFolder();
    if (Is(name, "LocDevPlay"))
        return "(system default)";
    if (Is(name, "AlertFile"))
        return AlertSoundDefault();
    if (Is(name, "LogEventFile"))
        return RootDefault() + "KleVEvent.log";
    if (Is(name, "LogSmtpFile"))
        return RootDefault() + "KleVSmtp.log";
    if (Is(name, "Name"))
        return "NoName";
    if (Is(name, "NameAnonym"))
        return "Anonymous";
    // Uses the getter, not the default, so a user without a sound of their own gets the global one
    // as currently set, or its default if that file is gone.
    if (Is(name, "uAlertFile"))
        return GetStr("AlertFile");
    // The value's name is also the file name: "snd5" leads to "SndDigit/snd5.wav" under the
    // program folder.
    if (IsDigitSound(name))
        return GetFoldApp() + "SndDigit/" + name + ".wav";
    const int f = NumberedName(name, "Prompt_f", 0, 7);
    if (f >= 0)
        return GetFoldApp() + FormatStr("SndSys/Prompt%d.wav", f);
    if (PromptIndex(name) >= 0)
        return GetFoldApp() + "SndSys/" + name + ".wav";
    return CString();
}

int CRegOpt::GetDefArr(const char* name, int* buffer, int capacity) {
    std::vector<int> values;
    if (Is(name, "MainRect")) {
        int cx = 0, cy = 0;
        GetScreenSize(cx, cy);
        // Both x edges come before both y edges, unlike the order of a RECT. A 1920 by 1080 screen
        // gives 710, 1210, 390, 690: a centred window of 500 by 300.
        values = {cx / 2 - 250, cx / 2 + 250, cy / 2 - 150, cy / 2 + 150};
    } else {
        for (const ArrDef& d : kArrays)
            if (Is(name, d.name))
                values = d.values;
    }
    const int count = static_cast<int>(values.size());
    // Copies what fits but still returns the full count, so a null buffer can be used to ask for
    // the size.
    if (buffer)
        for (int i = 0; i < count && i < capacity; ++i)
            buffer[i] = values[static_cast<size_t>(i)];
    return count;
}

int CRegOpt::GetDefBin(const char* name, BYTE* buffer, int capacity) {
    if (Is(name, "TapiRecWFmt"))
        return GetDefWFrmt(buffer, capacity);
    if (Is(name, "LastTimeLogClearEvent") || Is(name, "LastTimeLogClearSmtp")) {
        // A size query must return before the clock is read; otherwise merely asking for the
        // length would store a time and write the registry.
        if (!buffer || capacity != LOGCLEAR_TIME_SIZE)
            return LOGCLEAR_TIME_SIZE;
        SYSTEMTIME now{};
        GetLocalTime(&now);
        // The block is copied by the constant, so the build stops if the structure ever has
        // another size.
        static_assert(sizeof(SYSTEMTIME) == LOGCLEAR_TIME_SIZE, "a SYSTEMTIME block is 16 bytes");
        std::memcpy(buffer, &now, LOGCLEAR_TIME_SIZE);
        // stored at once, so the next read answers the same time
        SetBin(name, buffer, LOGCLEAR_TIME_SIZE);
        ErrorSlot& slot = AppErrorSlot();
        // The write saves the whole tree, including other changes not yet written, and needs the
        // path remembered by an earlier ReadRegOpt. If it fails the answer is 0 although the
        // buffer has been filled, so callers must go by the count.
        if (!WriteRegOpt(slot)) {
            AddErrorPoint(slot, ErrPoint("CRegOpt::GetDefBin_", 1));
            PostErrorRecord(slot);
            return 0;
        }
        return LOGCLEAR_TIME_SIZE;
    }
    return 0;
}

BOOL CRegOpt::CheckInt(const char* name, int value) {
    // A row whose minimum exceeds its maximum has no range and takes any value. With a range both
    // ends are allowed: "InvID" accepts 1 and 9, but not 0 or 10.
    if (const IntDef* d = FindInt(name))
        return d->min > d->max || (value >= d->min && value <= d->max);
    if (NumberedName(name, "Prompt_p", 0, 8) >= 0)
        return value >= 1 && value <= 2;
    return TRUE;
}

// Paths are tested against the disk when the check runs, so a stored folder that has been removed
// gives way to the default without being erased from the store.
BOOL CRegOpt::CheckStr(const char* name, const char* text) {
    if (!name)
        return TRUE;
    if (Is(name, "FnRuleTempl"))
        return text && *text;
    if (Is(name, "FoldRoot") || Is(name, "FoldTemp"))
        return IsDirExist(text);
    if (Is(name, "AlertFile"))
        return IsFileExist(text);
    if (Is(name, "LogEventFile") || Is(name, "LogSmtpFile"))
        return FolderPartExists(text);
    if (NumberedName(name, "Prompt_f", 0, 7) >= 0)
        return IsFileExist(text);
    // Digit sounds are left out even if the prompt table lists them, so their stored path is taken
    // without looking for the file.
    if (!IsDigitSound(name) && PromptIndex(name) >= 0)
        return IsFileExist(text);
    return TRUE;
}

// The base class relies on this answer both for protecting a value and for masking it in the dump.
BOOL CRegOpt::IsPasswordName(const char* name) const {
    for (const char* n : kPasswords)
        if (Is(name, n))
            return TRUE;
    return FALSE;
}
