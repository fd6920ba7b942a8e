// Naming and lookup of a caller's recordings: new names with the next system number or the
// caller's number, recordings by number, the walk back through earlier recordings, the
// "Active-" prefix of recordings a line has open, the user's last system number and the size
// limit of the user's folder.

#include "Sess.h"

#include "FNFrmt.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "TextHelpers.h"
#include "User.h"
#include "UserPrm.h"
#include "Utils.h"

#include <set>
#include <string>

namespace {
CString Res(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// The prefix comes from the string table, so the search patterns, the name check and the renaming
// all have to take it from here to agree on one spelling.
CString ActivePrefix() {
    return Res(IDS_ACTIVE_PREFIX);
}

// The sessions alive in this process: a name handed out to one of them counts as taken for the
// others until its session ends or names another file, so two calls on one account (or two
// anonymous callers) never get the same name, even before either file exists.
std::set<const CSess*>& LiveSessions() {
    // Built at the first use. The set holds plain pointers that it does not own, and
    // ReservedElsewhere calls through them, so a session has to be taken out with UnregisterLive
    // before it is destroyed.
    static std::set<const CSess*> sessions;
    return sessions;
}

// How deep a template search descends below the root folder.
constexpr int kMaxTreeDepth = 64;

// 10^digits, the count of numbers of that many digits (capped).
int NumberCount(int digits) {
    // Four digits give 10000. From eight digits on the result stays at 100000000, which still fits
    // an int, and zero or fewer digits give 1.
    int n = 1;
    for (int i = 0; i < digits && n < 100000000; ++i)
        n *= 10;
    return n;
}

bool IsDir(const WIN32_FIND_DATA& data) {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The error code is handed in and not read here, because the calls that build the record could
// change what GetLastError returns.
void ListError(ErrorSlot& slot, const char* tag, int point, DWORD code, const CString& pattern) {
    NewErrorRecord(slot, ErrPoint(tag, point), code, GetWinErrText(code), HexDumpTextStr(pattern));
}

// What a visitor of a listing tells the walk: go on, stop there, or stop on a failure the visitor
// has recorded itself.
enum class Visit { Next, Stop, Fail };

// Hands each entry that matches the pattern to the visitor. A pattern without any match is no
// error; a listing that cannot start is recorded under the tag with startPoint, one that breaks
// off with nextPoint.
template <typename Visitor>
BOOL WalkMatches(ErrorSlot& slot, const char* tag, int startPoint, int nextPoint, const CString& pattern,
                 Visitor visit) {
    // FindFirstFile already fills data with the first match, so the loop below shows that entry to
    // the visitor before it asks for the next one.
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // These two codes mean that nothing matched. Any other code, such as ERROR_PATH_NOT_FOUND
        // for a missing folder, is recorded as a failure, which is why searches in folders that
        // may not exist yet ask IsDirExist first.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES)
            return TRUE;
        ListError(slot, tag, startPoint, code, pattern);
        return FALSE;
    }
    BOOL ok = TRUE;
    for (;;) {
        const Visit next = visit(data);
        // Fail and Stop both end the loop. Fail also turns the result to FALSE, but adds no
        // record, since the visitor has made one.
        if (next == Visit::Fail)
            ok = FALSE;
        if (next != Visit::Next)
            break;
        if (!FindNextFile(find, &data)) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_FILES) {
                ListError(slot, tag, nextPoint, code, pattern);
                ok = FALSE;
            }
            break;
        }
    }
    // The loop is left by break alone, so the handle is closed exactly once; the early returns
    // above happen while no handle is open.
    FindClose(find);
    return ok;
}

// Hands the path of each subfolder of a folder (ending in a slash) to the visitor; the points are
// those of WalkMatches.
template <typename Visitor>
BOOL WalkSubfolders(ErrorSlot& slot, const char* tag, int startPoint, int nextPoint, const CString& folder,
                    Visitor visit) {
    // The folder has to end in a slash already, because the pattern and the entry names are
    // appended to it directly.
    return WalkMatches(slot, tag, startPoint, nextPoint, folder + "*.*", [&](const WIN32_FIND_DATA& data) {
        const std::string name = data.cFileName;
        // Without skipping the two dot entries the recursive walks would enter the same folder
        // again and climb above the folder they started in.
        if (!IsDir(data) || name == "." || name == "..")
            return Visit::Next;
        // The subfolder is handed on without a trailing slash; NumbTree and PrevTree add it
        // themselves.
        return visit(folder + data.cFileName);
    });
}

// A path with its last component's extension removed.
std::string WithoutExtension(const std::string& path) {
    // A dot before the last slash belongs to a folder name and is left alone: "11/0003.wav"
    // becomes "11/0003", while "a.b/c" stays as it is.
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

// A template that could not be expanded: failed is what the expansion gave back.
void TemplError(ErrorSlot& slot, const char* tag, int point, const CString& failed) {
    NewErrorRecord(slot, ErrPoint(tag, point), 0, FormatStr(Res(IDS_TEMPL_ERROR), TemplFailText(failed)),
                   nullptr);
}

// The step of the session's naming rules: the template one or the format one. A failing step
// adds the caller's tag with point 1 (template) or 2 (format).
template <typename Templ, typename Frmt>
BOOL ByRule(ErrorSlot& slot, const char* tag, int ruleType, Templ byTempl, Frmt byFrmt) {
    // Any rule type other than FNRULE_TEMPLATE takes the format step. The failing step has
    // recorded the error already, so only a point is added to that record here.
    if (ruleType == FNRULE_TEMPLATE) {
        if (!byTempl()) {
            AddErrorPoint(slot, ErrPoint(tag, 1));
            return FALSE;
        }
    } else if (!byFrmt()) {
        AddErrorPoint(slot, ErrPoint(tag, 2));
        return FALSE;
    }
    return TRUE;
}
} // namespace

// ---- helpers ----

BOOL CSess::IsActiveName(const char* fileName) {
    // Expects a bare file name, not a path, and compares case-sensitively from its first
    // character. A null name, or one shorter than the prefix, gives FALSE.
    const CString prefix = ActivePrefix();
    return fileName && std::string(fileName).compare(0, static_cast<size_t>(prefix.GetLength()),
                                                     prefix.str()) == 0
               ? TRUE
               : FALSE;
}

// Fills up with zeros on the left to m_MaxDigits: "7" becomes "00007" when that is 5. A longer
// number is returned whole, not cut, and null counts as an empty number, which gives zeros alone.
CString CSess::Padded(const char* number) const {
    std::string n = number ? number : "";
    if (static_cast<int>(n.size()) < m_MaxDigits)
        n.insert(0, static_cast<size_t>(m_MaxDigits) - n.size(), '0');
    return CString(n.c_str());
}

// Empty for a caller without an account; the template functions are then called with an empty name
// and, from TemplUserId, an empty ID.
CString CSess::UserName() const {
    return m_pUserPrm ? m_pUserPrm->Name : CString();
}

CString CSess::TemplUserId() const {
    return m_pUserPrm ? m_pUserPrm->ID : CString();
}

void CSess::RegisterLive() {
    LiveSessions().insert(this);
}

// Has to run while the object is still whole, because another session's ReservedElsewhere would
// otherwise call GetReservedName on a dead pointer. Erasing a session that is not in the set does
// nothing.
void CSess::UnregisterLive() {
    LiveSessions().erase(this);
}

BOOL CSess::FitsTemplPath(const char* path, const char* number) const {
    // The path must lie below the root folder and fit the whole template there, its folder
    // levels included: a caller reaches only recordings of his own folders.
    CString root = m_FoldRoot;
    // The closing slash keeps a sibling folder out: without it "/x/Root2/a.wav" would count as
    // lying below "/x/Root".
    SetTrailSlashStr(root, 1);
    const std::string full = path ? path : "";
    // An empty root is refused outright, since a prefix of length zero would match any path.
    if (root.IsEmpty() || full.compare(0, static_cast<size_t>(root.GetLength()), root.str()) != 0)
        return FALSE;
    std::string rel = WithoutExtension(full.substr(static_cast<size_t>(root.GetLength())));
    // the prefix of an open recording belongs to the file, not to the name the rules give
    const auto slash = rel.rfind('/');
    // The prefix is looked for in the last component alone; a folder whose name happens to begin
    // with it keeps its name and has to match the template as it stands.
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    if (IsActiveName(rel.c_str() + nameAt))
        rel.erase(nameAt, static_cast<size_t>(ActivePrefix().GetLength()));

    CString pattern;
    // A template that cannot be expanded fits no path. Nothing is recorded here, so to the caller
    // this looks like a file that does not match.
    if (!ParseTempl(m_FnRuleTempl, TEMPL_PATTERN, number, UserName(), TemplUserId(), nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, pattern))
        return FALSE;
    const std::string pat = pattern.str();
    // Each "?" stands for exactly one character, so lengths that differ can never match, and equal
    // lengths let the loop index both strings with one counter.
    if (pat.size() != rel.size())
        return FALSE;
    for (size_t i = 0; i < pat.size(); ++i) {
        // A wildcard position takes a decimal digit and nothing else, which is stricter than the
        // file listing, where "?" matches other characters too.
        if (pat[i] == '?') {
            if (rel[i] < '0' || rel[i] > '9')
                return FALSE;
        } else if (pat[i] != rel[i]) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CSess::TemplPattern(const char* number, CString& pattern) const {
    // The whole template is expanded, so that the tokens of its folder levels count too; the
    // listing pattern is its last level.
    CString full;
    if (!ParseTempl(m_FnRuleTempl, TEMPL_PATTERN, number, UserName(), TemplUserId(), nullptr, nullptr,
                    nullptr, nullptr, nullptr, nullptr, full)) {
        // On failure the pattern carries what the expansion gave back, and the callers pass it to
        // TemplError for the message.
        pattern = full;
        return FALSE;
    }
    const std::string f = full.str();
    const auto slash = f.rfind('/');
    // With the template expanded to "11/0003" the result is "0003.wav". The folder levels can be
    // dropped because the tree searches visit the folders below the root and FitsTemplPath
    // compares the levels for each file found.
    pattern = CString((slash == std::string::npos ? f : f.substr(slash + 1)).c_str()) + ".wav";
    return TRUE;
}

// Whether another live session holds a name that fits the test.
template <typename Fits> static BOOL ReservedElsewhere(const CSess* self, Fits fits) {
    // The asking session is left out so that its own name does not block it, and sessions that
    // hold no name are passed over. The names are compared as the sessions keep them, without the
    // "Active-" prefix.
    for (const CSess* s : LiveSessions())
        if (s != self && !s->GetReservedName().IsEmpty() && fits(s->GetReservedName()))
            return TRUE;
    return FALSE;
}

// ---- system numbers ----

CString CSess::NextSysNumb(BOOL& wrapped) {
    // The user's stored number is read only while m_bReload is set. After that the session counts
    // on by itself, so numbers it has passed over as taken are not tried again from the start.
    if (m_bReload && m_pUserPrm) {
        m_LastSysNumb = m_pUserPrm->GetLastFileNum();
        m_bReload = FALSE;
    }
    // A negative stored number is treated as none, so the first number given out is 1.
    if (m_LastSysNumb < 0)
        m_LastSysNumb = 0;
    ++m_LastSysNumb;
    wrapped = FALSE;
    // The width decides the wrap: with m_MaxDigits at 4, 9999 is followed by 10000, which has five
    // digits and is replaced by 1. Zero is never given out.
    if (static_cast<int>(std::to_string(m_LastSysNumb).size()) > m_MaxDigits) {
        m_LastSysNumb = 1;
        wrapped = TRUE;
    }
    return FormatStr("%d", m_LastSysNumb);
}

BOOL CSess::SaveLastSysNumb() {
    static const char* const kTag = "CSess::SaveLastSysNumb_";
    // m_bReload is FALSE only while the session has a count of its own that is not saved yet;
    // otherwise there is nothing to write and the call succeeds.
    if (m_pUserPrm && m_pUserPrm->User && !m_bReload) {
        CUser* user = m_pUserPrm->User;
        user->SetFrmtLastFileNum(m_LastSysNumb);
        if (!user->GetStore().WriteRegOpt(ErrSlot())) {
            AddErrorPoint(ErrSlot(), ErrPoint(kTag, 1));
            return FALSE;
        }
        // From now on the next number starts at the user's stored one again, which another call
        // may have moved on. If the write fails the flag stays FALSE, so a later call tries to
        // save again.
        m_bReload = TRUE;
    }
    return TRUE;
}

void CSess::ReleaseSysNumb() {
    // Stepping back by one makes NextSysNumb try the same number again: 12 goes back to 11 and the
    // next draw gives 12. Meant for a number not yet saved; after SaveLastSysNumb it would bring
    // the saved number up again.
    if (m_LastSysNumb > 0)
        --m_LastSysNumb;
    // Keeps NextSysNumb from replacing the lowered count with the user's stored number.
    m_bReload = FALSE;
    // Dropping the held name lets other sessions take it at once.
    m_ReservedName.Empty();
}

// ---- number searches ----

BOOL CSess::GetNameNumbFileFrmt(const char* folder, const char* number, BOOL prefix, CString& found) {
    static const char* const kTag = "CSess::GetNameNumbFileFrmt_";
    // An empty result with TRUE means that no file has the number; FALSE is kept for a search that
    // failed. The other searches by number follow the same rule.
    found.Empty();
    // The folder may not exist before the first recording is saved, and that counts as nothing
    // found.
    if (!m_pUserPrm || !IsDirExist(folder))
        return TRUE;
    // The listing pattern only narrows the choice; CheckFileNameFrmt then decides on each entry.
    // The prefix goes in front of the file name, after the folder.
    const CString pattern =
        CString(folder) + (prefix ? ActivePrefix() : CString()) + m_pUserPrm->MakeFileNameFrmt(number, TRUE);
    bool first = true;
    return WalkMatches(ErrSlot(), kTag, 2, 1, pattern, [&](const WIN32_FIND_DATA& data) {
        // If the very first entry listed fits, the walk ends there. Otherwise it runs through to
        // the end, and the last entry that fits is the one returned.
        const bool atFirst = first;
        first = false;
        if (!IsDir(data) && m_pUserPrm->CheckFileNameFrmt(data.cFileName, prefix, number, 0)) {
            found = CString(folder) + data.cFileName;
            if (atFirst)
                return Visit::Stop;
        }
        return Visit::Next;
    });
}

BOOL CSess::FitsTemplName(const CString& folder, const char* fileName, const char* number, BOOL prefix) {
    // The prefix is taken off a copy, with FALSE for the rename, so nothing moves on disk. The
    // name has to pass the template check and the whole path has to fit the template's folders,
    // since a file of the same name can lie in another caller's folder.
    CString name = fileName;
    if (prefix)
        SetFileNameInactive(name, FALSE);
    return CheckFileNameTempl(m_FnRuleTempl, number, UserName(), TemplUserId(), name) &&
           FitsTemplPath(folder + name, number);
}

BOOL CSess::GetNameNumbFileTempl(const char* pattern, const char* number, BOOL prefix, CString& found) {
    static const char* const kTag = "CSess::GetNameNumbFileTempl_";
    found.Empty();
    // A listing entry holds only a file name, so the folder is split off the pattern to build full
    // paths.
    const CString folder = SplitPathEx(pattern).fold;
    return WalkMatches(ErrSlot(), kTag, 2, 1, pattern, [&](const WIN32_FIND_DATA& data) {
        if (!IsDir(data) && FitsTemplName(folder, data.cFileName, number, prefix)) {
            found = folder + data.cFileName;
            return Visit::Stop;
        }
        return Visit::Next;
    });
}

BOOL CSess::GetNameNumbFileTempl_tree(const char* folderIn, const char* pattern, const char* number,
                                      CString& found) {
    return NumbTree(folderIn, pattern, number, found, 0);
}

BOOL CSess::NumbTree(const char* folderIn, const char* pattern, const char* number, CString& found,
                     int depth) {
    static const char* const kTag = "CSess::GetNameNumbFileTempl_tree_";
    // Looks in this folder for the plain name, then for the prefixed one, and only then goes down,
    // so a match higher up wins over one in its subfolders. Each level empties found on entry.
    found.Empty();
    // A folder that has disappeared, or one more than kMaxTreeDepth levels down, counts as holding
    // nothing and is no failure. The limit also ends a walk through folders that link back to
    // themselves.
    if (!IsDirExist(folderIn) || depth > kMaxTreeDepth)
        return TRUE;
    CString folder(folderIn);
    SetTrailSlashStr(folder, 1);
    if (!GetNameNumbFileTempl(folder + pattern, number, FALSE, found)) {
        AddErrorPoint(ErrSlot(), ErrPoint(kTag, 1));
        return FALSE;
    }
    if (!found.IsEmpty())
        return TRUE;
    if (!GetNameNumbFileTempl(folder + ActivePrefix() + pattern, number, TRUE, found)) {
        AddErrorPoint(ErrSlot(), ErrPoint(kTag, 2));
        return FALSE;
    }
    if (!found.IsEmpty())
        return TRUE;
    return WalkSubfolders(ErrSlot(), kTag, 4, 5, folder, [&](const CString& sub) {
        if (!NumbTree(sub, pattern, number, found, depth + 1)) {
            AddErrorPoint(ErrSlot(), ErrPoint(kTag, 3));
            return Visit::Fail;
        }
        // The walk has to stop as soon as something is found, because the next subfolder would
        // begin by emptying found again.
        return found.IsEmpty() ? Visit::Next : Visit::Stop;
    });
}

// The four searches of the format rules for one padded number: the priority folder (for users
// who may mark priority) and the user folder, each without and with the prefix, and the names
// other sessions hold. A failing search adds the caller's tag with points 1 to 4.
BOOL CSess::FindNumberFrmt(const char* tag, const CString& padded, CString& found) {
    // Needs a logged-in user, as m_pUserPrm is used without a check: GetOldFileFrmt tests it
    // itself, and the ways to a new name go through HasUserPrm first.
    found.Empty();
    struct Search {
        CString folder;
        BOOL prefix;
        int point;
    };
    std::vector<Search> searches;
    if (IsAskPriority()) {
        searches.push_back({m_pUserPrm->GetPriorFold(), FALSE, 1});
        searches.push_back({m_pUserPrm->GetPriorFold(), TRUE, 2});
    }
    searches.push_back({m_pUserPrm->GetUserFold(), FALSE, 3});
    searches.push_back({m_pUserPrm->GetUserFold(), TRUE, 4});
    // The order decides which file is returned when several carry the number: priority before user
    // folder, and plain before prefixed within each folder. The first hit ends the search.
    for (const Search& s : searches) {
        if (!GetNameNumbFileFrmt(s.folder, padded, s.prefix, found)) {
            AddErrorPoint(ErrSlot(), ErrPoint(tag, s.point));
            return FALSE;
        }
        if (!found.IsEmpty())
            return TRUE;
    }
    return TRUE;
}

// Held names are kept without the prefix, hence the FALSE in the check. The folder has to be one
// of this user's two, so an equal file name held in another user's folder does not count.
BOOL CSess::IsReservedFrmt(const CString& padded) const {
    const CString userFold = m_pUserPrm->GetUserFold();
    const CString priorFold = m_pUserPrm->GetPriorFold();
    return ReservedElsewhere(this, [&](const CString& path) {
        const PathPartsEx p = SplitPathEx(path);
        return (p.fold == userFold || p.fold == priorFold) &&
               m_pUserPrm->CheckFileNameFrmt(p.fileName, FALSE, padded, 0);
    });
}

// The whole path is compared, so a name held under another user's folder level does not take this
// caller's number. No user settings are needed, which lets callers without an account be checked
// too.
BOOL CSess::IsReservedTempl(const CString& padded) const {
    return ReservedElsewhere(this, [&](const CString& path) { return FitsTemplPath(path, padded) != FALSE; });
}

BOOL CSess::FindNumberTempl(const char* tag, const CString& padded, CString& found) {
    CString pattern;
    if (!TemplPattern(padded, pattern)) {
        TemplError(ErrSlot(), tag, 1, pattern);
        return FALSE;
    }
    // The search starts at the root and not at the caller's folder, because a template may build
    // any folder levels; files that belong elsewhere are turned down one by one in FitsTemplName.
    if (!GetNameNumbFileTempl_tree(m_FoldRoot, pattern, padded, found)) {
        AddErrorPoint(ErrSlot(), ErrPoint(tag, 2));
        return FALSE;
    }
    return TRUE;
}

BOOL CSess::ExpandNewName(const char* tag, int point, const CString& padded, CString& path) {
    TemplPrompts table{};
    CopyPromptAnswers(table);
    if (!GenFileNameTempl(m_FnRuleTempl, TEMPL_EXPAND, padded, UserName(), TemplUserId(), &table, m_FoldRoot,
                          path)) {
        // On failure path holds what the expansion gave back, so it is used for the message first
        // and emptied afterwards; a caller must not take that text for a file name.
        TemplError(ErrSlot(), tag, point, path);
        path.Empty();
        return FALSE;
    }
    return TRUE;
}

// ---- new names ----

BOOL CSess::HasUserPrm(const char* tag) {
    // The format rules take the folder and the name from the user's settings, so a session without
    // them cannot make a new name and gets an error record. The template rules do not ask for
    // this.
    if (m_pUserPrm)
        return TRUE;
    NewErrorRecord(ErrSlot(), ErrPoint(tag, 6), 0, nullptr, nullptr);
    return FALSE;
}

BOOL CSess::LookUpNumber(const char* tag, BOOL templ, const CString& padded, CString& found, BOOL& taken) {
    if (!(templ ? FindNumberTempl(tag, padded, found) : FindNumberFrmt(tag, padded, found)))
        return FALSE;
    // Taken with an empty found means that no file exists yet but another live session holds the
    // name. After a failed search taken is not set, so it counts only when the result is TRUE.
    taken = !found.IsEmpty() || (templ ? IsReservedTempl(padded) : IsReservedFrmt(padded));
    return TRUE;
}

BOOL CSess::NextFreeSysNumber(const char* tag, BOOL templ, int exhaustedPoint, CString& number,
                              CString& padded) {
    // Every number is tried once before the numbers count as exhausted; after the numbers wrap,
    // a taken number 1 only moves the search on.
    const int tries = NumberCount(m_MaxDigits);
    CString last;
    // With 4 digits there are up to 10000 passes for the numbers 1 to 9999. Starting from a stored
    // 11 they run from 12 to 9999, then from 1 to 11, and a last pass repeats 12.
    for (int pass = 0; pass < tries; ++pass) {
        BOOL wrapped = FALSE;
        number = NextSysNumb(wrapped);
        padded = Padded(number);
        CString found;
        BOOL taken = FALSE;
        // A search that fails is not the same as a free number: the whole request ends here with
        // the record the search made, so an unreadable folder cannot lead to a name that is in
        // use.
        if (!LookUpNumber(tag, templ, padded, found, taken))
            return FALSE;
        if (!taken)
            return TRUE;
        // Kept for the error record of the format rule, to show a file that was in the way; it is
        // empty when the number was held by another session.
        last = found;
    }
    const CString message = GetWinErrText(ERROR_ALREADY_EXISTS) + "\r\n" +
                            FormatStr(Res(IDS_SESS_NUMBERS_EXHAUSTED), number, UserName());
    NewErrorRecord(ErrSlot(), ErrPoint(tag, exhaustedPoint), ERROR_ALREADY_EXISTS, message,
                   templ ? nullptr : last.GetString(), MB_ICONWARNING);
    return FALSE;
}

// Unlike a system number, a typed one is never replaced by the next free one: the caller chose it,
// so a taken number is an error with ERROR_ALREADY_EXISTS. A failed search returns FALSE too, but
// with its own record.
BOOL CSess::TypedNumberFree(const char* tag, BOOL templ, int takenPoint, const CString& padded) {
    CString found;
    BOOL taken = FALSE;
    if (!LookUpNumber(tag, templ, padded, found, taken))
        return FALSE;
    if (taken) {
        NewErrorRecord(ErrSlot(), ErrPoint(tag, takenPoint), ERROR_ALREADY_EXISTS,
                       GetWinErrText(ERROR_ALREADY_EXISTS), nullptr);
        return FALSE;
    }
    return TRUE;
}

BOOL CSess::GenNewSysFileFormt(CString& number, CString& path) {
    static const char* const kTag = "CSess::GenNewSysFileFormt_";
    if (!HasUserPrm(kTag))
        return FALSE;
    CString padded;
    if (!NextFreeSysNumber(kTag, FALSE, 5, number, padded))
        return FALSE;
    // New recordings go to the user folder even for users who may mark priority. The file name
    // gets the padded number, while number keeps the short form: "14" goes with "Anna_0014.wav".
    path = m_pUserPrm->GetUserFold() + m_pUserPrm->MakeFileNameFrmt(padded, FALSE);
    return TRUE;
}

BOOL CSess::GenNewSysFileTempl(CString& number, CString& path) {
    static const char* const kTag = "CSess::GenNewSysFileTempl_";
    CString padded;
    // The name is expanded only once a free number has been found, and from the same padded form
    // that was looked up.
    return NextFreeSysNumber(kTag, TRUE, 4, number, padded) && ExpandNewName(kTag, 5, padded, path);
}

BOOL CSess::NewNameByRule(const char* tag, const std::function<BOOL()>& byTempl,
                          const std::function<BOOL()>& byFrmt, CString& path) {
    // The steps have to write into the same string that is passed as path, because FinishNewName
    // goes on with it. It runs only when the step has succeeded.
    return ByRule(ErrSlot(), tag, m_FnRuleType, byTempl, byFrmt) && FinishNewName(tag, path);
}

// The prefix and the folder of a new name; the name is then held for this session.
BOOL CSess::FinishNewName(const char* tag, CString& path) {
    // Copied before the prefix is added, because the names of other sessions are compared in their
    // plain form.
    const CString plain = path;
    // FALSE changes the string alone; there is no file of this name to rename yet.
    SetFileNameActive(path, FALSE);
    const CString folder = SplitPathEx(path).fold;
    // The folder is made before the name is held, so a failure here leaves the session with no
    // path and no reserved name.
    if (!IsDirExist(folder) && !CreateFoldUp(ErrSlot(), folder)) {
        AddErrorPoint(ErrSlot(), ErrPoint(tag, 3));
        path.Empty();
        return FALSE;
    }
    m_ReservedName = plain;
    return TRUE;
}

BOOL CSess::GenNewSysFile(CString& number, CString& path) {
    static const char* const kTag = "CSess::GenNewSysFile_";
    number.Empty();
    path.Empty();
    // The name held so far is given up first, so a session holds at most one name, and none if
    // this call fails. The number drawn is written to the user only by SaveLastSysNumb;
    // ReleaseSysNumb takes it back.
    m_ReservedName.Empty();
    return NewNameByRule(
        kTag, [&] { return GenNewSysFileTempl(number, path); },
        [&] { return GenNewSysFileFormt(number, path); }, path);
}

BOOL CSess::GenNewUserFileFrmt(const char* typed, CString& path) {
    static const char* const kTag = "CSess::GenNewUserFileFrmt_";
    if (!HasUserPrm(kTag))
        return FALSE;
    // Padded before the search, so that "7" and "007" are the same recording for the check as well
    // as for the name.
    const CString padded = Padded(typed);
    if (!TypedNumberFree(kTag, FALSE, 5, padded))
        return FALSE;
    path = m_pUserPrm->GetUserFold() + m_pUserPrm->MakeFileNameFrmt(padded, FALSE);
    return TRUE;
}

BOOL CSess::GenNewUserFileTempl(const char* typed, CString& path) {
    static const char* const kTag = "CSess::GenNewUserFileTempl_";
    const CString padded = Padded(typed);
    return TypedNumberFree(kTag, TRUE, 4, padded) && ExpandNewName(kTag, 5, padded, path);
}

BOOL CSess::GenNewUserFile(const char* typed, CString& path) {
    static const char* const kTag = "CSess::GenNewUserFile_";
    path.Empty();
    m_ReservedName.Empty();
    // Only digits make a number: keys without a function never reach a file name.
    if (!typed || !*typed || !IsDigitStr(typed)) {
        // The keys go into the record as a hex dump, which shows characters that would not be
        // readable as text. By now an earlier reserved name has been given up as well.
        NewErrorRecord(ErrSlot(), ErrPoint(kTag, 4), ERROR_INVALID_NAME, GetWinErrText(ERROR_INVALID_NAME),
                       HexDumpTextStr(typed ? typed : ""));
        return FALSE;
    }
    return NewNameByRule(
        kTag, [&] { return GenNewUserFileTempl(typed, path); },
        [&] { return GenNewUserFileFrmt(typed, path); }, path);
}

// ---- recordings by number ----

BOOL CSess::GetOldFileFrmt(const char* typed, CString& path) {
    static const char* const kTag = "CSess::GetOldFileFrmt_";
    // Without a user there is no folder to look in. Here that means nothing was found, unlike for
    // a new name, where HasUserPrm records an error.
    if (!m_pUserPrm)
        return TRUE;
    return FindNumberFrmt(kTag, Padded(typed), path);
}

BOOL CSess::GetOldFileTempl(const char* typed, CString& path) {
    static const char* const kTag = "CSess::GetOldFileTempl_";
    return FindNumberTempl(kTag, Padded(typed), path);
}

BOOL CSess::GetOldFile(const char* typed, CString& path) {
    static const char* const kTag = "CSess::GetOldFile_";
    // TRUE with an empty path means that there is no such recording; FALSE means that the search
    // itself failed. Digits are required below because "?" or "*" would act as a wildcard in the
    // listing.
    path.Empty();
    // a number with anything but digits names no recording
    if (!typed || !*typed || !IsDigitStr(typed))
        return TRUE;
    if (!ByRule(
            ErrSlot(), kTag, m_FnRuleType, [&] { return GetOldFileTempl(typed, path); },
            [&] { return GetOldFileFrmt(typed, path); }))
        return FALSE;
    // a recording of another account is not reached, whatever its name says
    if (!path.IsEmpty() && m_pUserPrm && IsRecordingOfOther(path, m_pUserPrm->RecordId))
        path.Empty();
    // A recording found by number starts the walk back afresh, so the next GetPrevFile gives the
    // newest recording again.
    if (!path.IsEmpty())
        ResetPrevWalk();
    return TRUE;
}

// ---- the walk back through earlier recordings ----

void CSess::ResetPrevWalk() {
    // All bits set marks "no limit yet"; OfferPrev tests for exactly this value and then lets any
    // time pass.
    m_PrevLimit = FILETIME{0xFFFFFFFFu, 0xFFFFFFFFu};
    m_PrevLimitPath.Empty();
}

void CSess::OfferPrev(const CString& path, const FILETIME& time) {
    if (m_pUserPrm && IsRecordingOfOther(path, m_pUserPrm->RecordId))
        return; // another account's recording, whatever its name says
    // Order: last-write time, then path. Candidates must lie before the limit.
    const bool noBound =
        m_PrevLimit.dwLowDateTime == 0xFFFFFFFFu && m_PrevLimit.dwHighDateTime == 0xFFFFFFFFu;
    // With a limit of time 3000 and path "Anna_0004.wav", "Active-Anna_0003.wav" of the same time
    // still passes, because its path sorts lower. By time alone, the second of two recordings with
    // equal times would be skipped or the first given again.
    if (!noBound) {
        const LONG c = CompareFileTime(&time, &m_PrevLimit);
        if (c > 0 || (c == 0 && !(path.str() < m_PrevLimitPath.str())))
            return;
    }
    // Of the candidates before the limit the latest one is kept. At equal times the greater path
    // wins, so the lesser one is still before the limit on the next call.
    if (m_bPrevFound) {
        const LONG c = CompareFileTime(&time, &m_PrevBestTime);
        if (c < 0 || (c == 0 && !(path.str() > m_PrevBest.str())))
            return;
    }
    m_bPrevFound = TRUE;
    m_PrevBest = path;
    m_PrevBestTime = time;
}

BOOL CSess::GetPrevFileFrmt_fold(const char* pattern, BOOL prefix) {
    static const char* const kTag = "CSess::GetPrevFileFrmt_fold_";
    // Goes through the whole listing and never stops early, because the order of the entries says
    // nothing about their times. No number is given to the check, only the digit count.
    const CString folder = SplitPathEx(pattern).fold;
    return WalkMatches(ErrSlot(), kTag, 2, 1, pattern, [&](const WIN32_FIND_DATA& data) {
        if (!IsDir(data) && m_pUserPrm->CheckFileNameFrmt(data.cFileName, prefix, nullptr, m_MaxDigits))
            OfferPrev(folder + data.cFileName, data.ftLastWriteTime);
        return Visit::Next;
    });
}

BOOL CSess::GetPrevFileFrmt(CString& /*path*/) {
    static const char* const kTag = "CSess::GetPrevFileFrmt_";
    if (!m_pUserPrm)
        return TRUE;
    const CString name =
        m_pUserPrm->MakeFileNameFrmt(std::string(static_cast<size_t>(m_MaxDigits), '?').c_str(), TRUE);
    struct Search {
        CString folder;
        int point;
    };
    // The points leave room for two passes for each folder: 1 and 2 for the priority folder, 3 and
    // 4 for the user folder, the second of each pair being the prefixed names.
    std::vector<Search> folders;
    if (IsAskPriority())
        folders.push_back({m_pUserPrm->GetPriorFold(), 1});
    folders.push_back({m_pUserPrm->GetUserFold(), 3});
    for (const Search& s : folders) {
        // A folder that does not exist yet is skipped, since the listing could record it as an
        // error.
        if (!IsDirExist(s.folder))
            continue;
        if (!GetPrevFileFrmt_fold(s.folder + name, FALSE)) {
            AddErrorPoint(ErrSlot(), ErrPoint(kTag, s.point));
            return FALSE;
        }
        if (!GetPrevFileFrmt_fold(s.folder + ActivePrefix() + name, TRUE)) {
            AddErrorPoint(ErrSlot(), ErrPoint(kTag, s.point + 1));
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CSess::GetPrevFileTempl_fold(const char* pattern, BOOL prefix) {
    static const char* const kTag = "CSess::GetPrevFileTempl_fold_";
    const CString folder = SplitPathEx(pattern).fold;
    return WalkMatches(ErrSlot(), kTag, 2, 1, pattern, [&](const WIN32_FIND_DATA& data) {
        if (!IsDir(data) && FitsTemplName(folder, data.cFileName, nullptr, prefix))
            OfferPrev(folder + data.cFileName, data.ftLastWriteTime);
        return Visit::Next;
    });
}

BOOL CSess::GetPrevFileTempl_tree(const char* folder, const char* pattern) {
    return PrevTree(folder, pattern, 0);
}

BOOL CSess::PrevTree(const char* folderIn, const char* pattern, int depth) {
    static const char* const kTag = "CSess::GetPrevFileTempl_tree_";
    CString folder(folderIn);
    SetTrailSlashStr(folder, 1);
    // Unlike the search by number, a match does not end this walk: each folder has to be seen, as
    // the latest recording may lie in any of them.
    if (!GetPrevFileTempl_fold(folder + pattern, FALSE)) {
        AddErrorPoint(ErrSlot(), ErrPoint(kTag, 1));
        return FALSE;
    }
    if (!GetPrevFileTempl_fold(folder + ActivePrefix() + pattern, TRUE)) {
        AddErrorPoint(ErrSlot(), ErrPoint(kTag, 2));
        return FALSE;
    }
    // Tested after the listing, so files at level kMaxTreeDepth still count and only deeper
    // folders are left out, the same reach as in NumbTree.
    if (depth >= kMaxTreeDepth)
        return TRUE;
    return WalkSubfolders(ErrSlot(), kTag, 4, 5, folder, [&](const CString& sub) {
        if (!PrevTree(sub, pattern, depth + 1)) {
            AddErrorPoint(ErrSlot(), ErrPoint(kTag, 3));
            return Visit::Fail;
        }
        return Visit::Next;
    });
}

BOOL CSess::GetPrevFileTempl(CString& /*path*/) {
    static const char* const kTag = "CSess::GetPrevFileTempl_";
    CString pattern;
    // Without a number the pattern stands for any number, and the template's other parts still tie
    // the result to this caller.
    if (!TemplPattern(nullptr, pattern)) {
        TemplError(ErrSlot(), kTag, 1, pattern);
        return FALSE;
    }
    if (!GetPrevFileTempl_tree(m_FoldRoot, pattern)) {
        AddErrorPoint(ErrSlot(), ErrPoint(kTag, 2));
        return FALSE;
    }
    return TRUE;
}

BOOL CSess::GetPrevFile(CString& path) {
    static const char* const kTag = "CSess::GetPrevFile_";
    path.Empty();
    // Only the best candidate is cleared; the limit stays from the previous call, and so each call
    // goes one recording further back.
    m_bPrevFound = FALSE;
    m_PrevBest.Empty();
    if (!ByRule(
            ErrSlot(), kTag, m_FnRuleType, [&] { return GetPrevFileTempl(path); },
            [&] { return GetPrevFileFrmt(path); }))
        return FALSE;
    // Time and path move together, since both make up the order. When nothing older is left the
    // limit does not change, and further calls keep giving an empty path until ResetPrevWalk.
    if (m_bPrevFound) {
        path = m_PrevBest;
        m_PrevLimit = m_PrevBestTime;
        m_PrevLimitPath = m_PrevBest;
    }
    return TRUE;
}

// ---- the prefix of open recordings ----

static BOOL ChangeActive(ErrorSlot& slot, const char* tag, CString& path, BOOL rename, bool active) {
    const PathPartsEx parts = SplitPathEx(path);
    const CString prefix = ActivePrefix();
    const bool has = CSess::IsActiveName(parts.fileName) != FALSE;
    // A name already in the wanted form succeeds without touching the disk, so calling twice
    // cannot add a second prefix.
    if (has == active)
        return TRUE;
    // The prefix belongs to the file name, not to the front of the path; taking it off turns
    // "Active-Anna_0013.wav" into "Anna_0013.wav" in the same folder.
    const CString newPath =
        active ? parts.fold + prefix + parts.fileName : parts.fold + parts.fileName.Mid(prefix.GetLength());
    // MoveFile does not replace an existing file, so a recording already under the new name is
    // kept and the call fails. The path changes only after the rename has worked, so it still
    // names the file on disk.
    if (rename && !MoveFile(path, newPath)) {
        const DWORD code = GetLastError();
        NewErrorRecord(slot, ErrPoint(tag, 1), code, GetWinErrText(code),
                       HexDumpTextStr(path) + HexDumpTextStr(newPath));
        return FALSE;
    }
    path = newPath;
    return TRUE;
}

// With rename FALSE only the string changes; with TRUE the file has to exist, unless the name
// already has the prefix.
BOOL CSess::SetFileNameActive(CString& path, BOOL rename) {
    return ChangeActive(ErrSlot(), "CSess_SetFileNameActive_", path, rename, true);
}

BOOL CSess::SetFileNameInactive(CString& path, BOOL rename) {
    return ChangeActive(ErrSlot(), "CSess_SetFileNameInactive_", path, rename, false);
}

// ---- the size limit of the user's folder ----

BOOL CSess::IsSizeLimitBegan(const char* path) {
    static const char* const kTag = "CSess_IsSizeLimitBegan_";
    // TRUE tells the caller to stop recording, either because the limit is exceeded or because the
    // size could not be read. Without a user or a limit nothing is measured.
    if (!m_pUserPrm || !m_pUserPrm->IsSize)
        return FALSE;
    CString folder = SplitPathEx(path).fold;
    // Without the trailing slash the split below yields the last folder as the file name, which is
    // what gets compared with the priority folder's name.
    SetTrailSlashStr(folder, 0);
    const CString priorityName = Res(IDS_PRIORITY_FOLD);
    {
        // For "Anna/Priority/b.wav" this steps up to "Anna", so a recording in either folder is
        // measured against the same pair of folders.
        const PathPartsEx up = SplitPathEx(folder);
        if (up.fileName == priorityName && !up.fold.IsEmpty())
            folder = up.foldNoSlash;
    }
    SetTrailSlashStr(folder, 1);
    const CString priorityFolder = folder + priorityName + "/";
    const BOOL priority = IsAskPriority();

    ULONGLONG total = 0;
    int failed = 0;
    if (priority) {
        ULONGLONG part = 0;
        if (!GetSizeFold(ErrSlot(), priorityFolder, part))
            failed = 1;
        total += part;
    }
    // The second folder is read only if the first one was. The total relies on GetSizeFold leaving
    // the priority subfolder out of the user folder's size, as it would count twice otherwise.
    if (!failed) {
        ULONGLONG part = 0;
        if (!GetSizeFold(ErrSlot(), folder, part))
            failed = 2;
        total += part;
    }
    // An unknown size is treated like a full folder: the call ends with an error message, since
    // the limit could not be kept.
    if (failed) {
        AddErrorPoint(ErrSlot(), ErrPoint(kTag, failed));
        PlayErrorAndHangUp();
        PostLineError();
        return TRUE;
    }
    // Size is in units of 1048576 bytes and the product is formed in 64 bits: 4096 gives
    // 4294967296, which no longer fits 32 bits. A negative size counts as 0.
    const ULONGLONG limit = static_cast<ULONGLONG>(m_pUserPrm->Size > 0 ? m_pUserPrm->Size : 0) * 1048576ULL;
    // Exactly the limit is still allowed; the first byte beyond it is not.
    if (total <= limit)
        return FALSE;
    const CString shown = priority ? folder + Res(IDS_SESS_AND) + priorityFolder : folder;
    NewErrorRecord(ErrSlot(), ErrPoint(kTag, 3), 0, FormatStr(Res(IDS_SESS_FOLDER_FULL), shown),
                   HexDumpText(&total, sizeof total) + HexDumpText(&limit, sizeof limit), MB_ICONWARNING);
    StopPlayFile('#');
    PostLineError();
    return TRUE;
}
