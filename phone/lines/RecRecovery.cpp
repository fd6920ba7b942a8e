/*
 * Finds recordings left under an active name in the users' folders and files them under their
 * final names. Pending copies are taken over first, then each user is handled in turn and the
 * anonymous one last. For a user, FindActive gathers the paths, and each file has its header
 * repaired, is dropped if it holds no sound, and is otherwise filed through a temporary session.
 * One set of seen paths serves the whole run, so overlapping folders yield a file once.
 */
#include "RecRecovery.h"

#include "Sess.h"

#include "FileHelpers.h"
#include "FileProt.h"
#include "TextHelpers.h"
#include "User.h"
#include "UserPrm.h"
#include "Users.h"
#include "Utils.h"
#include "phone/data/CopyRec.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// The recording folders are searched this deep (the date and name levels of the naming rules).
constexpr int kMaxRecoveryDepth = 8;

void LogRecovery(const CString& text) {
    if (GetLogEventUse())
        AppEventLog().WriteStr(text + "\r\n", TRUE);
}

// The "Active-" files below folder, found once each.
void FindActive(const std::string& folder, int depth, std::set<std::string>& seen,
                std::vector<std::string>& found) {
    // Depth starts at 0, so the folder itself and eight levels below it are searched.
    if (folder.empty() || depth > kMaxRecoveryDepth)
        return;
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> subs;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // Avoids a double slash; seen compares paths as text, so one file must not appear in two
        // spellings.
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat st {};
        // lstat does not follow links, so a link is neither entered nor collected and cannot lead
        // into a loop.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            subs.push_back(path);
        else if (S_ISREG(st.st_mode) && CSess::IsActiveName(name.c_str()) && seen.insert(path).second)
            found.push_back(path);
    }
    ::closedir(d);
    // Done after closedir, so only one directory is open at a time however deep the search goes.
    for (const std::string& sub : subs)
        FindActive(sub, depth + 1, seen, found);
}

bool Under(const CString& path, const CString& folder) {
    return !folder.IsEmpty() && path.GetLength() > folder.GetLength() &&
           std::strncmp(path, folder, static_cast<size_t>(folder.GetLength())) == 0;
}

// Files the user's leftovers; the number filed.
int RecoverUser(CUser& user, std::set<std::string>& seen) {
    CSess sess(nullptr);
    sess.m_pUserPrm = std::make_unique<CUserPrm>(user, TRUE);
    sess.m_pUserPrm->User = &user;
    const CString userFold = sess.m_pUserPrm->GetUserFold();
    const CString priorFold = sess.m_pUserPrm->GetPriorFold();
    std::vector<std::string> found;
    for (const CString& folder : {priorFold, userFold})
        FindActive(folder.GetString(), 0, seen, found);
    int filed = 0;
    for (const std::string& p : found) {
        const CString path(p.c_str());
        if (IsRecordingOfOther(path, sess.m_pUserPrm->RecordId))
            continue;
        ULONGLONG audio = 0;
        struct stat st {};
        const bool wav = RepairWavHeader(path, &audio) != FALSE;
        // Past this test stat has been called, so st_size can stand in for the audio size of a
        // file that is not WAV.
        if ((wav && audio == 0) || (::stat(path, &st) == 0 && st.st_size == 0)) {
            if (::unlink(path) == 0)
                LogRecovery(FormatStr("A recording without sound was removed: %s", path));
            continue;
        }
        // filedAs becomes the final name while path keeps the present one. If the final name is
        // taken, the recording stays untouched under its active name.
        CString filedAs = path;
        if (!sess.SetFileNameInactive(filedAs, FALSE) || IsFileExist(filedAs)) {
            LogRecovery(FormatStr("A recording could not be recovered (%s is taken): %s", filedAs, path));
            continue;
        }
        // True only for a file in the prior folder alone; where the folders are nested and both
        // contain it, the user folder decides.
        if (!sess.AfterSave(path, Under(path, priorFold) && !Under(path, userFold)))
            continue;
        LogRecovery(FormatStr("Recording recovered: %s (user %s, %llu bytes of sound)", filedAs,
                              sess.m_pUserPrm->Name, wav ? audio : static_cast<ULONGLONG>(st.st_size)));
        ++filed;
    }
    return filed;
}
} // namespace

int RecoverActiveRecordings(CUsers& users) {
    // the copies a killed run had pending go into the retry queues before anything new is filed
    TakeOverPendingCopies();
    std::set<std::string> seen;
    int filed = 0;
    for (int i = 0; i < users.GetCount(); ++i)
        if (CUser* user = users.GetArrayItem(i))
            filed += RecoverUser(*user, seen);
    if (CUser* anonym = users.GetAnonym())
        filed += RecoverUser(*anonym, seen);
    return filed;
}
