/*
 * Supplies the defaults, checks and corrections of the program's options. A table gives the plain
 * facts, and code adds whatever depends on the edition, on folders or on other options. Callers
 * name an option in any letter case; a name that the table lacks gets a zero or empty default and
 * passes its check. SetProduct has to come first, since the defaults and checks that ask for the
 * edition or the file prefix use what it stored. ParseCmdLine writes the switches of the command
 * line into their own layer and settles those that exclude each other.
 */
#include "AppOptProf.h"

#include "FileApi.h"
#include "FileHelpers.h"
#include "ShellFolders.h"
#include "StringTable.h"
#include "TextHelpers.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>

namespace {

// How an option's stored value is checked.
enum class Check {
    // No rule: InRange accepts the value without reading the row's bounds.
    Any,
    Range,   // lo <= v <= hi
    AtMost,  // v <= hi
    AtLeast, // v >= lo
    NonZero, // every array value non-zero
    Special, // decided in code by name
};

// How an option's default is found.
enum class Def {
    Value,   // the numbers or text of the table row
    Special, // decided in code by name
};

// One row of the option table. Strings take their default from defText, flags, ints and numbers
// from defNum; an array has its default in GetDefArr instead.
struct OptRow {
    const char* name;
    OptKind kind;
    Def def;
    double defNum;       // flags, ints and numbers
    const char* defText; // strings
    Check check;
    double lo, hi;
};

// Fills a bound that the row's check does not read. It is no limit: an AtMost row holds 0 in lo
// and still accepts -1.
constexpr double kNone = 0.0;

#define FLAG(n, d)                                                                                           \
    { n, OptKind::Flag, Def::Value, d, "", Check::Any, kNone, kNone }
// A row made this way needs a branch by name in GetDefInt, otherwise its default is 0, and one in
// CheckBool if a value is to be refused.
#define FLAG_SPECIAL(n)                                                                                      \
    { n, OptKind::Flag, Def::Special, 0, "", Check::Special, kNone, kNone }
// The default is fixed, but CheckBool can refuse TRUE because of another option's value.
#define FLAG_CHECKED(n, d)                                                                                   \
    { n, OptKind::Flag, Def::Value, d, "", Check::Special, kNone, kNone }
#define INT(n, d)                                                                                            \
    { n, OptKind::Int, Def::Value, d, "", Check::Any, kNone, kNone }
// Both ends belong to the range: MinMode, with 0 and 2, accepts 0, 1 and 2.
#define INT_RANGE(n, d, lo, hi)                                                                              \
    { n, OptKind::Int, Def::Value, d, "", Check::Range, lo, hi }
// There is no lower limit, so MP3TagGenre can hold its default of -1, while 149 is refused.
#define INT_ATMOST(n, d, hi)                                                                                 \
    { n, OptKind::Int, Def::Value, d, "", Check::AtMost, kNone, hi }
// There is no upper limit: TAPIReTime refuses 4 and accepts 5 and above.
#define INT_ATLEAST(n, d, lo)                                                                                \
    { n, OptKind::Int, Def::Value, d, "", Check::AtLeast, lo, kNone }
// The rule is in code: CheckInt limits ASFlashTimeOut, and CheckBool ties ASWhenPause to
// ASWhenStart.
#define INT_CHECKED(n, d)                                                                                    \
    { n, OptKind::Int, Def::Value, d, "", Check::Special, kNone, kNone }
// Default and rule both follow the edition. Change GetDefInt and CheckInt together, or an
// edition's default may fail its own check.
#define INT_SPECIAL(n)                                                                                       \
    { n, OptKind::Int, Def::Special, 0, "", Check::Special, kNone, kNone }
#define NUM(n, d)                                                                                            \
    { n, OptKind::Number, Def::Value, d, "", Check::Any, kNone, kNone }
#define NUM_RANGE(n, d, lo, hi)                                                                              \
    { n, OptKind::Number, Def::Value, d, "", Check::Range, lo, hi }
#define STR(n, d)                                                                                            \
    { n, OptKind::Str, Def::Value, 0, d, Check::Any, kNone, kNone }
// GetDefStr works the text out at each call, because folders and the file prefix are known only at
// run time.
#define STR_SPECIAL(n)                                                                                       \
    { n, OptKind::Str, Def::Special, 0, "", Check::Any, kNone, kNone }
// CheckStr picks these options by name and does not read the row's check, so a new one needs a
// branch there.
#define STR_SPECIAL_CHECKED(n)                                                                               \
    { n, OptKind::Str, Def::Special, 0, "", Check::Special, kNone, kNone }
// The default values are found by name in GetDefArr. An array unknown to it, such as FCPedalEvent,
// has none.
#define ARRAY(n, check)                                                                                      \
    { n, OptKind::Array, Def::Special, 0, "", check, kNone, kNone }
#define BIN(n)                                                                                               \
    { n, OptKind::Bin, Def::Value, 0, "", Check::Any, kNone, kNone }

// FindOption uses a row's position here as the index into OptionTable, which is built in the same
// order. Names must differ by more than letter case, because RowIndex keeps only the first of two
// equal ones.
const OptRow kRows[] = {
    // start-up
    FLAG_CHECKED("SUPlay", 0),
    FLAG("SURec", 0),
    FLAG_CHECKED("SULoadThis", 0),
    STR("SULoadFile", ""),
    FLAG("SULoadLast", 0),
    FLAG("SULastCopy", 0),
    FLAG("SUMin", 0),
    INT("FileExcl", 0),
    // window and view
    FLAG_SPECIAL("ViewShowMark"),
    FLAG("ViewShowTips", 1),
    FLAG("ViewShowBook", 0),
    FLAG("ViewAlwaysTop", 0),
    FLAG("ViewThinView", 0),
    FLAG("ViewAutoStop", 0),
    FLAG("ViewNoteWordWrap", 1),
    INT_RANGE("ViewTypeLevel", 0, 0, 1),
    NUM("ViewStepValue", 5.0),
    INT("ViewOptLastPage", 0),
    INT_RANGE("TVTypePos", 0, 0, 1),
    INT_RANGE("MinMode", 0, 0, 2),
    FLAG("MinHideEff", 1),
    FLAG("MinHideErr", 1),
    FLAG_CHECKED("MinHideMes", 0),
    FLAG("MixerInit", 1),
    // recording and playback
    FLAG("RecModeIns", 1),
    FLAG("RecModeApp", 1),
    FLAG("RecHighPrior", 0),
    FLAG("RecDelTail", 0),
    NUM("RecSizeTail", 0.0),
    INT_RANGE("RecVolMax", 0, 0, 1),
    STR_SPECIAL_CHECKED("PlayDev"),
    FLAG("PlayKeepSpeed", 0),
    INT_SPECIAL("PlaySpeedMethod"),
    NUM_RANGE("PlaySpeedPlus", 0.5, 0.01, PLAY_SPEED_STEP_UP_MAX),
    NUM_RANGE("PlaySpeedMinus", 0.1, 0.01, PLAY_SPEED_STEP_DOWN_MAX),
    FLAG("PlayStepBackUse", 0),
    NUM_RANGE("PlayStepBackSize", 5.0, 0.1, 1000),
    FLAG("PlayAPauseUse", 0),
    NUM_RANGE("PlayAPausePlay", 15.0, 1, 1000),
    NUM_RANGE("PlayAPauseSize", 5.0, 0, 1000),
    NUM_RANGE("PlayAPauseStep", 3.0, 0, 1000),
    // sound activation and tone detection
    FLAG("SBEnable", 0),
    NUM_RANGE("SBSizeWnd", 1.0, 0.1, 10),
    NUM_RANGE("SBSizeAtom", 0.1, 0.01, 0.1),
    NUM_RANGE("SBNoisePeak", 90.0, 1, 100),
    NUM_RANGE("SBNoiseLevel", 4.0, 0, 100),
    NUM_RANGE("SBSizePause", 5.0, 0.1, 1000),
    FLAG("SBSkipPart0", 0),
    FLAG("SBSkipPart1", 0),
    FLAG("SBSkipEnd", 0),
    FLAG("SBShowAdv", 0),
    FLAG("DTEnable", 0),
    INT("DTFreq1", 350),
    INT("DTFreq2", 440),
    NUM("DTTolerance", 0.1),
    NUM("DTSizeTone", 0.5),
    // automatic saving
    FLAG("ASWhenStart", 0),
    INT_CHECKED("ASWhenPause", 0),
    NUM("ASPauseSize", 15.0),
    INT("ASMinSize", 0),
    INT("ASAbandonTime", 0),
    FLAG("ASSkipPart0", 0),
    FLAG("ASSkipPart1", 0),
    STR_SPECIAL("ASWhereFold"),
    STR_SPECIAL("ASWherePrefix"),
    INT_RANGE("ASWhereTypeGen", 1, 0, 1),
    STR("ASRecComment", ""),
    FLAG("ASNotifyBeep", 0),
    INT_RANGE("ASNotifyHertz", 2000, 100, 5000),
    INT_RANGE("ASNotifyMSec", 100, 10, 1000),
    FLAG("ASNotifyPlay", 0),
    STR_SPECIAL("ASNotifyFile"),
    FLAG("ASNotifyFlash", 0),
    INT_ATMOST("ASFlashTimeAct", 30000, 600000),
    INT_CHECKED("ASFlashTimeOut", 500),
    // bookmarks
    INT("BookEventBMA", 15),
    FLAG("BookCreateBMA", 0),
    FLAG("BookAutoShow", 1),
    FLAG("BookScroll", 1),
    FLAG("BookShowIcon", 1),
    FLAG("BookWordWrap", 1),
    STR("BookPrefix", ""),
    INT("BookBegName", 0),
    INT_RANGE("BookDisPrompt", 0, 0, 1),
    FLAG("BookEndNameNumb", 0),
    FLAG("BookEndNameTime", 1),
    FLAG("BookEndNameNote", 1),
    ARRAY("BookListCol", Check::NonZero),
    INT("BookSplitRow0", -1),
    INT("BookSplitRow1", -1),
    // foot control
    FLAG("FCEnable", 0),
    STR("FCDevName", ""),
    INT("FCDevMainID", 0),
    INT_RANGE("FCNumbPedal", 3, 2, 3),
    ARRAY("FCPedalFunc", Check::Any),
    ARRAY("FCPedalEvent", Check::Any),
    NUM_RANGE("FCBackSpeed", 1.5, PLAY_SPEED_MIN, PLAY_SPEED_MAX),
    NUM_RANGE("FCForwSpeed", 1.5, PLAY_SPEED_MIN, PLAY_SPEED_MAX),
    NUM("FCBackStep", 5.0),
    NUM("FCForwStep", 5.0),
    NUM("FCStopStep", 2.0),
    INT_ATLEAST("FCTimeScan", 50, 10),
    INT_ATLEAST("FCTimeCloseCOM", 50, 10),
    INT_SPECIAL("FCMaskSupp"),
    // folders, files and traces
    INT_RANGE("FoldDefType", 0, 0, 1),
    STR_SPECIAL("FoldLastUse"),
    STR_SPECIAL("FoldDefThis"),
    STR_SPECIAL_CHECKED("FoldTemp"),
    INT_RANGE("MP3TypeFile", 0, 0, 1),
    FLAG("MP3UseTag", 0),
    STR("MP3TagTitle", ""),
    STR("MP3TagArtist", ""),
    STR("MP3TagAlbum", ""),
    STR("MP3TagComm", ""),
    STR("MP3TagYear", ""),
    INT_ATMOST("MP3TagGenre", -1, 148),
    FLAG_SPECIAL("DSSInit"),
    FLAG("DSSEnableBM", 1),
    FLAG("DSSEnableHDR", 1),
    BIN("DSSSaveWFmt"),
    FLAG("DebugUse1", 0),
    FLAG("DebugUse2", 0),
    STR_SPECIAL("DebugFile1"),
    STR_SPECIAL("DebugFile2"),
    FLAG("HKUse", 0),
    ARRAY("HKListCol", Check::NonZero),
    FLAG("TAPIInit", 1),
    INT_ATMOST("TAPIWaveOut", 10000, 60000),
    INT_ATMOST("TAPIWaveOnce", 100, 60000),
    INT_RANGE("TAPISchema", 0, 0, 1),
    INT_ATLEAST("TAPIReTime", 50, 5),
    INT("TAPIReOpen", 0),
    INT("ActiveSchem", -1),
};

#undef FLAG
#undef FLAG_SPECIAL
#undef FLAG_CHECKED
#undef INT
#undef INT_RANGE
#undef INT_ATMOST
#undef INT_ATLEAST
#undef INT_CHECKED
#undef INT_SPECIAL
#undef NUM
#undef NUM_RANGE
#undef STR
#undef STR_SPECIAL
#undef STR_SPECIAL_CHECKED
#undef ARRAY
#undef BIN

// Options each user keeps in the own branch: trace files and personal folders.
const char* const kUserOptions[] = {"DebugFile1", "DebugFile2",  "DebugUse1",   "DebugUse2",
                                    "FoldTemp",   "ASWhereFold", "ASNotifyFile"};

// GetDefArr repeats the length of these arrays as a plain number, so a changed length has to be
// changed there too. The two column lists must stay free of zeros to pass CheckArr; the pedal list
// has no such rule.
const int kBookListCol[] = {49, 25, 24};
const int kHKListCol[] = {40, 40, 19};
const int kFCPedalFunc[] = {0, 1, 3, 4, 0};

// Null gives an empty string. The cast to unsigned char matters because tolower is undefined for
// the negative values that bytes above 127 can have as plain char.
std::string Lower(const char* s) {
    std::string r(s ? s : "");
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Maps the lower-case name to its row. The static is built at the first call, once even if several
// threads arrive together, and its pointers stay valid because kRows lasts as long as the program.
const std::unordered_map<std::string, const OptRow*>& RowIndex() {
    static const std::unordered_map<std::string, const OptRow*> index = [] {
        std::unordered_map<std::string, const OptRow*> m;
        for (const OptRow& r : kRows)
            m.emplace(Lower(r.name), &r);
        return m;
    }();
    return index;
}

// Gives null for a null or unknown name, which each caller has to handle before it reads the row.
const OptRow* Row(const char* name) {
    if (!name)
        return nullptr;
    const auto& index = RowIndex();
    const auto it = index.find(Lower(name));
    return it == index.end() ? nullptr : it->second;
}

// A null name matches nothing; the test comes first because strcasecmp must not be given null.
bool Is(const char* name, const char* option) {
    return name && strcasecmp(name, option) == 0;
}

// Checks other than the three with bounds pass here, so their rules have to be applied by the
// caller.
bool InRange(const OptRow& r, double v) {
    switch (r.check) {
    case Check::Range:
        return v >= r.lo && v <= r.hi;
    case Check::AtMost:
        return v <= r.hi;
    case Check::AtLeast:
        return v >= r.lo;
    default:
        return true;
    }
}

// One check serves all option stores of the process. It is atomic so that it can be set while
// another thread checks a device; while it is null, CheckStr accepts any device.
std::atomic<CAppOptProf::PlayDevCheck> g_playDevCheck{nullptr};

// The folder of the running program, with a trailing slash; "" when its path cannot be read.
CString ProgramFolder() {
    char path[4096] = {};
    const DWORD n = GetModuleFileName(nullptr, path, sizeof path);
    // A result that fills the whole buffer means the path may have been cut off, and a cut path
    // would name a wrong folder.
    if (n == 0 || n >= sizeof path)
        return CString();
    CString p(path, static_cast<int>(n));
    const int slash = p.ReverseFind('/');
    return slash < 0 ? CString() : p.Left(slash + 1);
}

CString DocumentsFolder() {
    CString path;
    if (GetSpecialFolder(CSIDL_PERSONAL, path).first != 0)
        return CString();
    return path;
}

// An empty path stays empty; a slash added to it would turn "no folder" into the root folder.
CString AddTrailSlash(const CString& path) {
    if (path.IsEmpty())
        return path;
    // Two bytes more than the text: one for the slash that may be added, one for the ending zero.
    std::string buf(static_cast<size_t>(path.GetLength()) + 2, '\0');
    SetTrailSlash(path, 0, buf.data(), static_cast<int>(buf.size()));
    return CString(buf.c_str());
}

// The first `count` characters of a UTF-8 text (a character is never split).
CString LeftChars(const CString& text, int count) {
    const std::string& s = text.str();
    size_t i = 0;
    for (int chars = 0; i < s.size() && chars < count; ++chars) {
        // Steps over the first byte of a character, then over its continuation bytes, which have
        // the form 10xxxxxx. For a two-byte letter followed by "1" and a count of 1, i goes from 0
        // to 2 and the letter stays whole.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return CString(s.substr(0, i));
}

// Case-insensitive "begins with".
bool StartsWith(const char* text, const char* prefix) {
    // Only the length of the prefix is compared, so "DTFreq1=350" begins with "DTFreq1". Neither
    // text may be null.
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

CAppOptProf::CAppOptProf()
    : m_devSetsIn(std::make_unique<CMapWDevSet>(this, WDEVSET_RECORDING)),
      m_devSetsOut(std::make_unique<CMapWDevSet>(this, WDEVSET_PLAYBACK)),
      m_schemes(std::make_unique<CMapWSchem>(this)) {}

// The maps were given a pointer to this object, so they are released in the body, while all its
// other members still exist, and in the reverse order of their creation.
CAppOptProf::~CAppOptProf() {
    m_schemes.reset();
    m_devSetsOut.reset();
    m_devSetsIn.reset();
}

// The static table is never changed after it is built, so the pointers into it that FindOption
// hands out stay valid.
const std::vector<OptInfo>& CAppOptProf::OptionTable() {
    static const std::vector<OptInfo> table = [] {
        std::vector<OptInfo> t;
        for (const OptRow& r : kRows)
            t.push_back({r.name, r.kind});
        return t;
    }();
    return table;
}

const OptInfo* CAppOptProf::FindOption(const char* name) {
    const OptRow* r = Row(name);
    if (!r)
        return nullptr;
    // The distance of the row from the start of kRows is its index in the table.
    const auto& table = OptionTable();
    return &table[static_cast<size_t>(r - kRows)];
}

// Null counts as an empty text. The lock makes edition and prefix change together for others that
// take it.
void CAppOptProf::SetProduct(const char* edition, const char* filePrefix) {
    COptProf::WriteLock lock(*this);
    m_edition = edition ? edition : "";
    m_filePrefix = filePrefix ? filePrefix : "";
}

void CAppOptProf::SetPlayDevCheck(PlayDevCheck check) {
    g_playDevCheck.store(check);
}

// The stored edition carries the prefix, the code does not: "EDITION_LUNT" matches "LUNT" in any
// letter case.
bool CAppOptProf::IsEdition(const char* code) const {
    return m_edition.CompareNoCase(CString("EDITION_") + code) == 0;
}

// FoldDefType chooses between the folder used last and a fixed one; any other type gives an empty
// result.
CString CAppOptProf::GetDefFolder() {
    CString folder;
    switch (GetInt("FoldDefType")) {
    case 0:
        folder = GetStr("FoldLastUse");
        break;
    case 1:
        folder = GetStr("FoldDefThis");
        break;
    default:
        break;
    }
    return AddTrailSlash(folder);
}

// ---------------------------------------------------------------------------------------------
// Defaults

int CAppOptProf::GetDefInt(const char* name) {
    const OptRow* r = Row(name);
    if (!r)
        return 0;
    // Special rows are decided before the table's number is read, as that number is only a filler
    // 0 for them.
    if (r->def == Def::Special) {
        if (Is(name, "ViewShowMark"))
            return IsEdition("FOTRA") ? 0 : 1;
        // Must agree with CheckInt, which allows FOTRA nothing but 0 here.
        if (Is(name, "PlaySpeedMethod"))
            return IsEdition("FOTRA") ? 0 : 1;
        if (Is(name, "FCMaskSupp"))
            return IsEdition("ALKOR") || IsEdition("EVLAN") || IsEdition("FOTRA") || IsEdition("GUNT")
                       ? 0x6000000
                       : 0;
        // The same three editions appear in CheckBool, which refuses TRUE in all others.
        if (Is(name, "DSSInit"))
            return IsEdition("KELM") || IsEdition("LUNT") || IsEdition("MOSK") ? 1 : 0;
        return 0;
    }
    // A number option loses its fraction: PlaySpeedPlus with 0.5 gives 0, and so GetDefBool gives
    // FALSE for it.
    return r->kind == OptKind::Str ? 0 : static_cast<int>(r->defNum);
}

BOOL CAppOptProf::GetDefBool(const char* name) {
    return GetDefInt(name) != 0 ? TRUE : FALSE;
}

double CAppOptProf::GetDefDouble(const char* name) {
    const OptRow* r = Row(name);
    if (!r || r->kind == OptKind::Str)
        return 0.0;
    // The edition-dependent values exist only in GetDefInt, so they are taken from there.
    if (r->def == Def::Special)
        return GetDefInt(name);
    return r->defNum;
}

CString CAppOptProf::GetDefStr(const char* name) {
    const OptRow* r = Row(name);
    // Only string options have a text default; a number is not turned into text.
    if (!r || r->kind != OptKind::Str)
        return CString();
    if (r->def == Def::Value)
        return CString(r->defText);
    if (Is(name, "PlayDev")) {
        CString text;
        text.LoadString(IDS_SYSTEM_DEFAULT_DEVICE);
        return text;
    }
    if (Is(name, "ASWhereFold") || Is(name, "FoldDefThis"))
        return DocumentsFolder();
    if (Is(name, "ASWherePrefix"))
        return m_filePrefix;
    // The current folder at the moment of the call, so this default can differ from one call to
    // the next.
    if (Is(name, "FoldLastUse"))
        return GetCurDir();
    if (Is(name, "FoldTemp"))
        return GetTempFolder();
    if (Is(name, "DebugFile1") || Is(name, "DebugFile2")) {
        const CString folder = ProgramFolder();
        // Without the program's folder the result is empty; the bare file name would put the trace
        // into whatever folder is current.
        if (folder.IsEmpty())
            return folder;
        return folder + (Is(name, "DebugFile1") ? "Debug1_general.txt" : "Debug2_soundact.txt");
    }
    if (Is(name, "ASNotifyFile")) {
        const CString folder = ProgramFolder();
        const CString ding = folder + "Media/ding.wav";
        // The sound is offered only if the file is there, so the default does not name a missing
        // file.
        return !folder.IsEmpty() && IsFileExist(ding) ? ding : CString();
    }
    return CString();
}

// Returns the full number of default values, however many were copied. A null buffer can thus be
// used to ask for the size, and a capacity of 3 for FCPedalFunc copies 3 values and returns 5.
int CAppOptProf::GetDefArr(const char* name, int* buffer, int capacity) {
    const int* values = nullptr;
    int count = 0;
    if (Is(name, "BookListCol")) {
        values = kBookListCol;
        count = 3;
    } else if (Is(name, "HKListCol")) {
        values = kHKListCol;
        count = 3;
    } else if (Is(name, "FCPedalFunc")) {
        values = kFCPedalFunc;
        count = 5;
    }
    if (values && buffer && capacity > 0)
        std::copy_n(values, std::min(count, capacity), buffer);
    return count;
}

// ---------------------------------------------------------------------------------------------
// Checks

BOOL CAppOptProf::CheckInt(const char* name, int value) {
    const OptRow* r = Row(name);
    // Unknown options pass, as there is no rule to hold them to.
    if (!r)
        return TRUE;
    if (r->check == Check::Special) {
        if (Is(name, "PlaySpeedMethod"))
            return IsEdition("FOTRA") ? value == 0 : value == 0 || value == 1;
        // The four editions named here accept just the one mask that GetDefInt gives them; the
        // others accept any.
        if (Is(name, "FCMaskSupp"))
            return IsEdition("ALKOR") || IsEdition("EVLAN") || IsEdition("FOTRA") || IsEdition("GUNT")
                       ? value == 0x6000000
                       : TRUE;
        // Depends on the present value of ASFlashTimeAct: with that at 30000, the default 500
        // passes, while 0 and 30001 fail.
        if (Is(name, "ASFlashTimeOut"))
            return value != 0 && value <= GetInt("ASFlashTimeAct");
        return TRUE;
    }
    // Bounds apply here to int options only; a number option read as an int is not compared with
    // its range.
    if (r->kind != OptKind::Int)
        return TRUE;
    return InRange(*r, value) ? TRUE : FALSE;
}

// The rules between options only ever refuse TRUE; switching a flag off passes.
BOOL CAppOptProf::CheckBool(const char* name, BOOL value) {
    const OptRow* r = Row(name);
    if (!r)
        return TRUE;
    if (r->kind == OptKind::Flag) {
        // The rule is one-sided: SURec is not checked against SUPlay, so recording has priority
        // over playing. The branches below work the same way.
        if (Is(name, "SUPlay"))
            return !(value && GetBool("SURec"));
        if (Is(name, "SULoadThis"))
            return !(value && GetBool("SULoadLast"));
        // MinHideEff is on by default, so MinHideMes can be TRUE only after that option has been
        // switched off.
        if (Is(name, "MinHideMes"))
            return !(value && GetBool("MinHideEff"));
        if (Is(name, "DSSInit"))
            return !(value && !(IsEdition("KELM") || IsEdition("LUNT") || IsEdition("MOSK")));
        return TRUE;
    }
    // An int option, but its rule is about on and off: any value other than 0 needs ASWhenStart.
    // CheckInt does not apply this rule.
    if (Is(name, "ASWhenPause"))
        return !(value && !GetBool("ASWhenStart"));
    // an int option read as a flag keeps its own check
    return r->kind == OptKind::Int ? CheckInt(name, value) : TRUE;
}

// Both unknown names and options of another kind pass; a range is tested for number options only.
BOOL CAppOptProf::CheckDouble(const char* name, double value) {
    const OptRow* r = Row(name);
    if (!r || r->kind != OptKind::Number)
        return TRUE;
    return InRange(*r, value) ? TRUE : FALSE;
}

BOOL CAppOptProf::CheckStr(const char* name, const char* text) {
    if (Is(name, "PlayDev")) {
        // The pointer is read once into a local, so that a change by another thread cannot slip in
        // between the test and the call.
        const PlayDevCheck check = g_playDevCheck.load();
        return check ? check(text ? text : "") : TRUE;
    }
    // The temporary folder must exist already; null and empty texts fail before the disk is asked.
    if (Is(name, "FoldTemp"))
        return text && *text && IsDirExist(text) ? TRUE : FALSE;
    return TRUE;
}

BOOL CAppOptProf::CheckArr(const char* name, const int* values, int count) {
    const OptRow* r = Row(name);
    // Only the two column lists have this rule; the pedal arrays may hold zeros.
    if (!r || r->check != Check::NonZero)
        return TRUE;
    // One zero is enough to refuse the whole array. With a count of 0 nothing is looked at and the
    // array passes.
    for (int i = 0; i < count; ++i)
        if (values[i] == 0)
            return FALSE;
    return TRUE;
}

CString CAppOptProf::CorrectStr(const char* name, const CString& text) {
    // The limit counts characters, not bytes, so 30 two-byte letters are kept as 60 bytes.
    if (Is(name, "MP3TagTitle") || Is(name, "MP3TagArtist") || Is(name, "MP3TagAlbum") ||
        Is(name, "MP3TagComm"))
        return LeftChars(text, 30);
    if (Is(name, "MP3TagYear")) {
        // The cut comes before the conversion: "20245" becomes "2024" and then 2024. A result of 0
        // or less leaves the year empty.
        const int year = dict::LeadingInt(LeftChars(text, 4));
        return year > 0 ? FormatStr("%d", year) : CString();
    }
    // Lets code append a file name directly to the folder; an empty text stays empty.
    if (Is(name, "FoldTemp"))
        return AddTrailSlash(text);
    return text;
}

// The list is searched without regard to letter case; a null name gives FALSE.
BOOL CAppOptProf::IsUserOption(const char* name) const {
    for (const char* n : kUserOptions)
        if (Is(name, n))
            return TRUE;
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Command line

void CAppOptProf::ParseCmdLine(char** argv, int argc) {
    // Held to the end, so that others who take the lock see the layer only after the exclusions
    // below are settled.
    COptProf::WriteLock lock(*this);
    BushPack& layer = GetCmdLinePack();
    auto setInt = [&layer](const char* name, int value) {
        layer.AddNode(std::make_unique<BushNode>(name, static_cast<LONG>(value)));
    };
    auto setStr = [&layer](const char* name, const char* value) {
        layer.AddNode(std::make_unique<BushNode>(name, value));
    };
    // False also when the option was not given at all, which keeps the steps at the end from
    // acting on absent switches.
    auto hasNonZero = [&layer](const char* name) {
        const BushNode* n = dict::FindNodeConst(&layer, name);
        return n && n->Type() == BUSH_INT && !n->Ints().empty() && n->Ints()[0] != 0;
    };
    // These are compared by their beginning, because the argument still has "=value" attached to
    // the name.
    static const char* const kIntValueSwitches[] = {"TAPIWaveOut", "TAPISchema", "TAPIWaveOnce", "DTFreq1",
                                                    "DTFreq2",     "TAPIReTime", "RecVolMax"};
    static const char* const kStrValueSwitches[] = {"DTTolerance", "DTSizeTone"};
    // These must match as a whole and take no value: "-SBEnable" stores 1, while "-SBEnable=0"
    // matches nothing and is ignored.
    static const char* const kBareSwitches[] = {"DTEnable",    "SBEnable",    "SULastCopy",  "SBSkipPart0",
                                                "SBSkipPart1", "ASSkipPart0", "ASSkipPart1", "TAPIReOpen",
                                                "DebugUse1",   "DebugUse2"};
    auto startsWithAny = [](const char* s, const auto& list) {
        return std::any_of(std::begin(list), std::end(list), [s](const char* p) { return StartsWith(s, p); });
    };
    auto equalsAny = [](const char* s, const auto& list) {
        return std::any_of(std::begin(list), std::end(list), [s](const char* p) { return Is(s, p); });
    };

    // Starts at 1 because the first entry is by convention the program's own name.
    for (int i = 1; argv && i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg)
            continue;
        // a switch is "-name" or "/name"; "/..." with a further "/" is an absolute path
        if (arg[0] == '-' || (arg[0] == '/' && !std::strchr(arg + 1, '/'))) {
            const char* sw = arg + 1;
            if (!*sw)
                continue;
            const char* eq = std::strchr(sw, '=');
            if (Is(sw, "play") || Is(sw, "p")) {
                setInt("SUPlay", 1);
            } else if (Is(sw, "record") || Is(sw, "r")) {
                setInt("SURec", 1);
            } else if (Is(sw, "excl")) {
                setInt("FileExcl", 1);
            } else if (startsWithAny(sw, kIntValueSwitches)) {
                // The name is the part before the "=" and the value the part after it:
                // "-DTFreq1=350" stores 350 under DTFreq1. Without "=" the switch has no effect.
                if (eq)
                    setInt(std::string(sw, eq).c_str(), dict::LeadingInt(eq + 1));
            } else if (startsWithAny(sw, kStrValueSwitches)) {
                if (eq)
                    setStr(std::string(sw, eq).c_str(), eq + 1);
            } else if (StartsWith(sw, "DebugFile1") || StartsWith(sw, "DebugFile2")) {
                // The path is the next argument. If there is none, the switch is dropped and the
                // trace is not turned on.
                if (i + 1 < argc && argv[i + 1]) {
                    setInt(StartsWith(sw, "DebugFile1") ? "DebugUse1" : "DebugUse2", 1);
                    setStr(sw, argv[i + 1]);
                    // Skips the path just used; otherwise the next round would take it for a
                    // switch or for the file to load.
                    ++i;
                }
            } else if (Is(sw, "profile") || Is(sw, "pf")) {
                if (i + 1 < argc && argv[i + 1]) {
                    SetRequestedProf(argv[i + 1]);
                    ++i;
                }
            } else if (equalsAny(sw, kBareSwitches)) {
                setInt(sw, 1);
            } else if (Is(sw, "Embedding") || Is(sw, "Automation")) {
                m_automation = TRUE;
            } else if (Is(sw, "RegServer")) {
                m_register = TRUE;
            } else if (Is(sw, "UnregServer")) {
                m_unregister = TRUE;
            }
            // Unknown switches end here too, so a mistyped one is not mistaken for a file name.
            continue;
        }
        // The first plain argument is the file to load; later ones are ignored because the layer
        // then holds SULoadFile.
        if (*arg && !dict::FindNodeConst(&layer, "SULoadFile")) {
            setInt("SULoadThis", 1);
            setStr("SULoadFile", arg);
        }
    }
    // Recording is tested before playing, so with both -p and -r it is SUPlay that is set to 0
    // first, in line with the rule in CheckBool.
    if (hasNonZero("SURec"))
        setInt("SUPlay", 0);
    // With -p alone, a 0 for SURec goes into the layer, as CheckBool refuses SUPlay while SURec is
    // on.
    if (hasNonZero("SUPlay"))
        setInt("SURec", 0);
    // A file named on the command line goes before the one loaded last; CheckBool would refuse
    // SULoadThis while SULoadLast is on.
    if (hasNonZero("SULoadThis"))
        setInt("SULoadLast", 0);
}
