/*
 * Keeps a tree of per-user entries in memory and mirrors it in a file made of a checked header and
 * a Bush stream. Opening builds the tree from the file's bytes, or starts an empty one after
 * putting unreadable bytes aside, and then keeps the file open so that others may not write to it.
 * The node methods change memory alone; SaveFile turns the tree into an image and passes it to
 * ReplaceFile, which swaps the file and takes the hold again. Packs are handed out as raw pointers
 * into the tree, so they die with Close, a new open, or the replacement or deletion of their node.
 */
#include "DataFile.h"

#include "BushStream.h"
#include "FileApi.h"
#include "PhoneProduct.h"
#include "Root.h"
#include "Utils.h"

#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

CDataFile theDataFile;
std::mutex theDataMutex;

namespace {
// ErrPoint joins a tag and a number, giving names such as "CDataFile::OpenFile_4". Point 1 is the
// temporary name, 2 opening or reading, 3 the rename, 4 the backup and 5 writing the temporary
// file. Under the save tag, 2 means that the tree could not be turned into a stream.
const char* const kOpenTag = "CDataFile::OpenFile_";
const char* const kSaveTag = "CDataFile::SaveFile_";

// Largest header the reader accepts: the magic and a product title are a few dozen bytes.
constexpr LONG kMaxHeader = 4096;

// Appends the highest byte first, so 36 becomes 00 00 00 24. The shifts work on the unsigned copy,
// which keeps the sign bit out of them.
void PutBE32(std::vector<BYTE>& out, LONG value) {
    const DWORD v = static_cast<DWORD>(value);
    out.push_back(static_cast<BYTE>(v >> 24));
    out.push_back(static_cast<BYTE>(v >> 16));
    out.push_back(static_cast<BYTE>(v >> 8));
    out.push_back(static_cast<BYTE>(v));
}

// Reads four bytes without checking; the caller makes sure they exist. FF FF FF F0 comes back as
// -16, which is why ParseImage tests for values of zero and below.
LONG GetBE32(const BYTE* p) {
    return static_cast<LONG>((static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
                             (static_cast<DWORD>(p[2]) << 8) | static_cast<DWORD>(p[3]));
}

bool Exists(const char* path) {
    return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

// Makes the folder's entries (a rename) durable; a failure only loses durability, not data.
void SyncFolder(const CString& path) {
    // A rename is recorded in the folder, not in the file, so flushing the file alone would not
    // cover it. For "/data/ringmoor.dat" the last slash is at 5 and "/data" is synced; a bare file
    // name syncs the current folder.
    const int slash = path.ReverseFind('/');
    const std::string folder = slash > 0 ? std::string(path.GetString(), slash) : std::string(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The first str value of a node, or null.
const char* FirstStr(const BushNode& node) {
    // The pointer belongs to the node's own string, so it must be used before the node changes or
    // goes.
    if (node.Type() != BUSH_STR || node.Strs().empty())
        return nullptr;
    return node.Strs().front().c_str();
}
} // namespace

CDataFile::CDataFile() = default;

CDataFile::~CDataFile() {
    Close();
}

void CDataFile::SetFolder(const char* folder) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_folder = folder ? folder : "";
}

// The slash is put on a local copy, so m_folder stays as the caller gave it. The result is worked
// out anew at every call and nothing caches it.
CString CDataFile::GetPath() const {
    CString folder = m_folder.IsEmpty() ? GetFoldData() : m_folder;
    SetTrailSlashStr(folder, 1);
    return folder + DATAFILE_NAME;
}

CString CDataFile::BackupPath() const {
    // The extension of the file name, never a point in a folder name.
    const CString path = GetPath();
    // Splitting first means that "prog.v2/ringmoor.dat" gives "prog.v2/ringmoor.da~"; a search for
    // a point in the whole path could hit the one in "prog.v2".
    const PathPartsEx parts = SplitPathEx(path);
    return parts.fold + parts.fname + DATAFILE_BACKUP_EXT;
}

// OpenFile takes no lock for its whole run, so this guard covers it together with the clean-up.
// The methods called here lock again, which works because m_lock is recursive.
BOOL CDataFile::Open() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    RemoveStaleTemps();
    return OpenFile();
}

namespace {
// The names GetTempFileName gives the save: the prefix's three letters, one to four hex digits.
bool IsSaveTempName(const char* name) {
    // "~klBEEF.tmp" passes with four digits. In "~klev1.tmp" the "e" counts as a digit but "v"
    // ends the run, so the rest is not ".tmp" and the name is refused. DATAFILE_TEMP_PREFIX must
    // keep these first three letters, or leftovers are no longer found.
    if (std::strncmp(name, "~kl", 3) != 0)
        return false;
    const char* p = name + 3;
    int digits = 0;
    // The cast matters: isxdigit is undefined for negative values, which a plain char can hold in
    // a non-ASCII name.
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
        ++p;
        ++digits;
    }
    return digits >= 1 && digits <= 4 && std::strcmp(p, ".tmp") == 0;
}
} // namespace

int CDataFile::RemoveStaleTemps() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Only one server runs at a time and every save holds this lock: any such file is a leftover.
    const CString folder = SplitPathEx(GetPath()).fold;
    // A folder that cannot be read counts as nothing removed; the open that follows meets the same
    // folder and reports its own error.
    DIR* dir = ::opendir(folder.IsEmpty() ? "." : folder.GetString());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (!IsSaveTempName(e->d_name))
            continue;
        struct stat st {};
        // Links are looked at themselves and not followed, so a link with a matching name is not a
        // regular file and stays. Folders and files of other accounts stay too.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

// ---- the image ----

CDataFile::ImageState CDataFile::ParseImage(const BYTE* data, size_t size, BushPack& tree) {
    // The checks run from cheap to costly and each one makes the next one possible. For the text
    // "KLEV_DAT_V1 x" N is 14, so the tree starts at byte 18.
    tree.Clear();
    if (!data || size < 4)
        return IMAGE_DAMAGED;
    const LONG n = GetBE32(data);
    // Size is at least 4 here, so size - 4 cannot wrap around. N must be positive before it is
    // cast to size_t, or a negative length would turn into a huge one.
    if (n <= 0 || n > kMaxHeader || static_cast<size_t>(n) > size - 4)
        return IMAGE_DAMAGED;
    const BYTE* header = data + 4;
    // N is at least 1, so header[n - 1] exists, and the length test comes before memcmp so that
    // the comparison stays inside the header. The title after the magic is not compared: a file
    // written under another title still loads.
    if (header[n - 1] != 0 || n < DATAFILE_MAGIC_LEN ||
        std::memcmp(header, DATAFILE_MAGIC, DATAFILE_MAGIC_LEN) != 0)
        return IMAGE_DAMAGED;
    const size_t start = 4 + static_cast<size_t>(n);
    const long read = BushStreamReadPack(tree, data + start, size - start, nullptr, 0);
    if (read < 0) {
        // A read that failed midway may have added nodes already; they must not be taken for a
        // whole tree.
        tree.Clear();
        return IMAGE_BAD_TREE;
    }
    return IMAGE_OK;
}

// The output is not emptied again on FALSE, so the caller has to look at the result before using
// the bytes.
BOOL CDataFile::MakeImage(const BushPack* tree, std::vector<BYTE>& out) {
    out.clear();
    const CString text = CString(DATAFILE_MAGIC) + GetProductTitle();
    // The count includes the NUL: "KLEV_DAT_V1 Ringmoor 1.20 (build 5)" has 35 characters, so N is
    // 36 and the header takes 40 bytes in all.
    PutBE32(out, text.GetLength() + 1);
    out.insert(out.end(), text.GetString(), text.GetString() + text.GetLength());
    out.push_back(0);
    if (tree && BushStreamWritePack(*tree, out, nullptr, 0) < 0)
        return FALSE;
    return TRUE;
}

// ---- opening ----

BOOL CDataFile::HoldFile(CFileException& error) {
    return m_file.Open(GetPath(), CFile::modeReadWrite | CFile::shareDenyWrite | CFile::typeBinary, &error);
}

// Abort closes without throwing, and the check lets callers release a file that is not held.
void CDataFile::ReleaseFile() {
    if (m_file.IsOpen())
        m_file.Abort();
}

// Has to run after each load, because m_users points into m_tree. A "Usr" node that is no pack is
// replaced, and the node is looked up again since its ownership has moved into the tree.
void CDataFile::EnsureUsers() {
    BushNode* node = m_tree->FindNode("Usr");
    if (!node || node->Type() != BUSH_PACK || !node->Pack()) {
        m_tree->AddNode(std::make_unique<BushNode>("Usr", BushPack()));
        node = m_tree->FindNode("Usr");
    }
    m_users = node->Pack();
}

void CDataFile::ReportFileError(const char* tag, int point, const CFileException& e) {
    NewErrorRecord(m_error, ErrPoint(tag, point), static_cast<DWORD>(e.m_lOsError), GetFileExcText(&e),
                   FileExcDetails(&e));
    PostErrorRecord(m_error);
}

// Needs the file released by the caller. After a rename the data file's name is free; after a copy
// the damaged file is still there and ReplaceFile renames the new one over it. Both ways the open
// can go on.
BOOL CDataFile::KeepBackup(BOOL rename) {
    const CString path = GetPath();
    const CString backup = BackupPath();
    if (rename && MoveFileEx(path, backup, MOVEFILE_REPLACE_EXISTING))
        return TRUE;
    // A copy keeps the damaged bytes as well; the file itself then stays where it is.
    if (CopyFile(path, backup, FALSE))
        return TRUE;
    // Read at once, before other calls can overwrite it. It is the copy's error; that of the
    // rename is not reported.
    const DWORD code = GetLastError();
    NewErrorRecord(m_error, ErrPoint(kOpenTag, 4), code, GetWinErrText(code),
                   HexDumpTextSz(path) + HexDumpTextSz(backup));
    PostErrorRecord(m_error);
    return FALSE;
}

// Writes from memory, so the data file can stay held meanwhile. Unlike KeepBackup it leaves the
// data file in place, because its header is good and it remains in use until the next save.
BOOL CDataFile::WriteBackup(const std::vector<BYTE>& image) {
    const CString backup = BackupPath();
    CFile file;
    CFileException error;
    if (file.Open(backup, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary,
                  &error)) {
        try {
            file.Write(image.data(), static_cast<UINT>(image.size()));
            file.Flush();
            file.Close();
            return TRUE;
        } catch (CFileException* e) {
            // The exception's details are copied before Delete frees it, so a failed open and a
            // failed write share the report below.
            error.m_cause = e->m_cause;
            error.m_lOsError = e->m_lOsError;
            error.m_strFileName = e->m_strFileName;
            e->Delete();
            file.Abort();
        }
    }
    ReportFileError(kOpenTag, 4, error);
    return FALSE;
}

// There are three ways through: a good header ends early with the file held, while a missing file
// and a damaged one that was put aside both go on to the creation at the end. Each FALSE return
// leaves m_tree null, so SaveFile refuses to write and GetUserKey gives null.
BOOL CDataFile::OpenFile() {
    // Drops the former tree and its hold first; packs handed out before this call are dead
    // afterwards.
    Close();
    m_tree = std::make_unique<BushPack>();
    const CString path = GetPath();

    if (Exists(path)) {
        CFileException error;
        if (!HoldFile(error)) {
            m_tree.reset();
            ReportFileError(kOpenTag, 2, error);
            return FALSE;
        }
        std::vector<BYTE> image;
        try {
            // Read through the held handle, so the bytes checked are those of the file that stays
            // held.
            image = ReadFileBytes(m_file, static_cast<size_t>(m_file.GetLength()));
        } catch (CFileException* e) {
            const CFileException copy(e->m_cause, e->m_lOsError, e->m_strFileName);
            e->Delete();
            ReleaseFile();
            m_tree.reset();
            ReportFileError(kOpenTag, 2, copy);
            return FALSE;
        }
        const ImageState state = ParseImage(image.data(), image.size(), *m_tree);
        if (state == IMAGE_DAMAGED) {
            // The name is about to be moved or replaced, and the new file gets a hold of its own
            // further down.
            ReleaseFile();
            // Nothing is written until the damaged file is safe in its copy.
            if (!KeepBackup(TRUE)) {
                m_tree.reset();
                return FALSE;
            }
        } else {
            // A bad tree also covers a file that ends after its header, which is what a first
            // start creates. With N = 14, an image of 18 bytes has nothing to keep, while one of
            // 19 or more gets a backup. The length can be read again because ParseImage has
            // accepted the header.
            if (state == IMAGE_BAD_TREE && image.size() > 4 + static_cast<size_t>(GetBE32(image.data()))) {
                // The next save replaces the unreadable tree: keep the bytes first.
                if (!WriteBackup(image)) {
                    ReleaseFile();
                    m_tree.reset();
                    return FALSE;
                }
            }
            EnsureUsers();
            m_open = 1;
            return TRUE;
        }
    }

    // A new file holding the header only.
    std::vector<BYTE> image;
    // Without a tree MakeImage has no failing step, so its result is not looked at.
    MakeImage(nullptr, image);
    if (!ReplaceFile(image, kOpenTag)) {
        m_tree.reset();
        return FALSE;
    }
    // ReplaceFile takes the hold again only if there was one before; here there was none.
    CFileException error;
    if (!HoldFile(error)) {
        m_tree.reset();
        ReportFileError(kOpenTag, 2, error);
        return FALSE;
    }
    EnsureUsers();
    m_open = 1;
    return TRUE;
}

// ---- saving ----

BOOL CDataFile::ReplaceFile(const std::vector<BYTE>& image, const char* tag) {
    const CString path = GetPath();
    CString folder = SplitPathEx(path).fold;
    char temp[MAX_PATH + 1] = {0};
    // The temporary file is made in the data file's own folder, since a rename replaces a file in
    // one step only within one file system. With 0 as the number, the call picks a free name and
    // creates the file.
    if (GetTempFileName(folder, DATAFILE_TEMP_PREFIX, 0, temp) == 0) {
        const DWORD code = GetLastError();
        NewErrorRecord(m_error, ErrPoint(tag, 1), code, GetWinErrText(code), HexDumpTextSz(folder));
        PostErrorRecord(m_error);
        return FALSE;
    }
    BOOL ok = FALSE;
    {
        CFile file;
        CFileException error;
        if (!file.Open(temp,
                       CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary,
                       &error)) {
            ReportFileError(tag, 5, error);
        } else {
            try {
                if (!image.empty())
                    file.Write(image.data(), static_cast<UINT>(image.size()));
                file.Flush(); // reaches the disk before the rename makes it the data file
                file.Close();
                ok = TRUE;
            } catch (CFileException* e) {
                const CFileException copy(e->m_cause, e->m_lOsError, e->m_strFileName);
                e->Delete();
                file.Abort();
                ReportFileError(tag, 5, copy);
            }
        }
    }
    if (ok) {
        // The hold belongs to the old file, not to its name, so it has to be given up and taken
        // anew on whatever file bears the name afterwards. That is the old one again if the rename
        // failed.
        const BOOL held = m_file.IsOpen();
        ReleaseFile();
        if (!MoveFileEx(temp, path, MOVEFILE_REPLACE_EXISTING)) {
            const DWORD code = GetLastError();
            NewErrorRecord(m_error, ErrPoint(tag, 3), code, GetWinErrText(code),
                           HexDumpTextSz(temp) + HexDumpTextSz(path));
            PostErrorRecord(m_error);
            ok = FALSE;
        } else {
            SyncFolder(path);
        }
        if (held) {
            CFileException error;
            if (!HoldFile(error)) {
                ReportFileError(kOpenTag, 2, error);
                // FALSE can therefore also mean that the new file is in place but could not be
                // held again.
                ok = FALSE;
            }
        }
    }
    // After a successful rename this name is gone; it is still there when the writing or the
    // rename failed.
    if (Exists(temp))
        DeleteFile(temp);
    return ok;
}

// A closed object gives FALSE without an error record. The tree is only read here, so packs handed
// out earlier stay valid across a save.
BOOL CDataFile::SaveFile() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_tree)
        return FALSE;
    std::vector<BYTE> image;
    if (!MakeImage(m_tree.get(), image)) {
        CString text;
        text.LoadString(IDS_WRITE_FILE_ERROR);
        NewErrorRecord(m_error, ErrPoint(kSaveTag, 2), 0, text, HexDumpTextSz(GetPath()));
        PostErrorRecord(m_error);
        return FALSE;
    }
    // On failure the tree stays in memory as it is: the next save writes it.
    return ReplaceFile(image, kSaveTag);
}

// Saves nothing: changes since the last SaveFile are lost. It may be called repeatedly, and it
// also frees the nodes that DelUser has put aside.
void CDataFile::Close() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ReleaseFile();
    m_users = nullptr;
    m_tree.reset();
    m_dropped.clear();
    m_open = 0;
}

BOOL CDataFile::IsOpen() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Asks for the hold, not for the tree: after a save that could not take the hold again this is
    // FALSE while the tree is still in memory.
    return m_file.IsOpen() ? TRUE : FALSE;
}

// ---- the tree ----

BushPack* CDataFile::GetUserKey(int userId, const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_users || !name || !*name)
        return nullptr;
    CString id;
    id.Format("%d", userId);
    BushNode* user = m_users->FindNode(id);
    // A node of the right name that is no pack is replaced by an empty pack, and what it held is
    // lost.
    if (!user || user->Type() != BUSH_PACK || !user->Pack()) {
        m_users->AddNode(std::make_unique<BushNode>(id, BushPack()));
        user = m_users->FindNode(id);
    }
    BushPack* userPack = user->Pack();
    BushNode* node = userPack->FindNode(name);
    if (!node || node->Type() != BUSH_PACK || !node->Pack()) {
        userPack->AddNode(std::make_unique<BushNode>(name, BushPack()));
        node = userPack->FindNode(name);
    }
    return node->Pack();
}

// AddNode replaces a node of the same name, so setting a value twice leaves one node.
void CDataFile::SetInt(BushPack* pack, const char* name, int value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (pack && name && *name)
        pack->AddNode(std::make_unique<BushNode>(name, static_cast<LONG>(value)));
}

int CDataFile::GetInt(BushPack* pack, const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A missing node, a node of another type and one without values all read as the default, so a
    // stored 0 cannot be told from a missing counter.
    if (!pack || !name)
        return GetDefInt(name);
    const BushNode* node = pack->FindNode(name);
    if (!node || node->Type() != BUSH_INT || node->Ints().empty())
        return GetDefInt(name);
    return node->Ints().front();
}

// Returns null where GetUserKey would create, so a mere reader adds no empty users to the next
// save.
BushPack* CDataFile::FindUserPack(int userId, const char* pack) const {
    if (!m_users || !pack)
        return nullptr;
    CString id;
    id.Format("%d", userId);
    const BushNode* user = m_users->FindNode(id);
    if (!user || user->Type() != BUSH_PACK || !user->Pack())
        return nullptr;
    BushNode* node = user->Pack()->FindNode(pack);
    return node && node->Type() == BUSH_PACK ? node->Pack() : nullptr;
}

int CDataFile::GetUserInt(int userId, const char* pack, const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A null pack needs no check here, since GetInt turns it into the default. GetInt locks again
    // on the same thread, which the recursive lock allows.
    return GetInt(FindUserPack(userId, pack), name);
}

int CDataFile::CountUserEntries(int userId, const char* pack) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const BushPack* found = FindUserPack(userId, pack);
    return found ? static_cast<int>(found->Count()) : 0;
}

int CDataFile::GetDefInt(const char*) {
    return 0;
}

void CDataFile::SetStr(BushPack* pack, const char* name, const char* text) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (pack && name && *name)
        pack->AddNode(std::make_unique<BushNode>(name, text ? text : ""));
}

// Walks the whole pack and ignores the nodes' names, so the cost grows with the queue. Case
// matters, and just the first value of a str node is compared.
BOOL CDataFile::FindStrValue(BushPack* pack, const char* text) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!pack || !text)
        return FALSE;
    for (const BushNode& node : *pack) {
        const char* value = FirstStr(node);
        if (value && std::strcmp(value, text) == 0)
            return TRUE;
    }
    return FALSE;
}

void CDataFile::RemoveValue(BushPack* pack, const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (pack && name)
        pack->RemoveNode(name, TRUE);
}

void CDataFile::DelUser(int userId) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_users)
        return;
    CString id;
    id.Format("%d", userId);
    // Out of the tree at once, so from here on lookups no longer find the user, whether or not the
    // memory can be freed yet.
    std::unique_ptr<BushNode> node = m_users->RemoveNode(id, FALSE);
    // Workers hold packs only while they hold theDataMutex: when it is free, nothing points
    // into the nodes taken out, and they go now; else they wait for a later deletion or the close.
    std::unique_lock<std::mutex> workers(theDataMutex, std::try_to_lock);
    if (workers.owns_lock()) {
        // Frees what earlier deletions left behind, even if this user did not exist. The node
        // taken out just now goes when the method returns.
        m_dropped.clear();
        return;
    }
    if (node)
        m_dropped.push_back(std::move(node));
}

// Kept beside the tree: it is not saved with the file, and Close does not reset it.
void CDataFile::SetSizeList(int limit) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_sizeList = limit;
}

int CDataFile::GetSizeList() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_sizeList;
}

// An existing pack of that name is replaced together with its content, so pointers to the former
// one must not be used any more.
BushPack* CDataFile::AddPack(BushPack* parent, const char* name) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!parent || !name || !*name)
        return nullptr;
    parent->AddNode(std::make_unique<BushNode>(name, BushPack()));
    BushNode* node = parent->FindNode(name);
    return node ? node->Pack() : nullptr;
}
