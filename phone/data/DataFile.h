#pragma once
// The data file "ringmoor.dat": what the server remembers between runs about the delivery of
// recordings. For every user (pack "Usr\<record id>") the FTP retry queue "Ftp", the folder retry
// queue "Fold" and the counters of "Prm" ("FTN", "FDN", "CME").
//
//   0      4  N, big-endian: length of the header text with its NUL
//   4      N  "KLEV_DAT_V1 " + product title with build + NUL
//   4 + N     Bush stream of the root pack (no key)
//
// The whole tree lives in memory. A save writes a complete new file beside the data file and
// renames it over the old one, so the file on disk is always either the old or the new version;
// when the save fails the tree stays in memory and the next save writes it. A damaged file is
// kept as "ringmoor.da~" before anything new is written.
//
// Every operation takes the object's lock. Workers that read, change and save hold
// theDataMutex around the whole sequence, taken before the object's lock.

#include "BushPack.h"
#include "CString.h"
#include "ErrorRecords.h"
#include "File.h"
#include "WinTypes.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

constexpr UINT IDS_WRITE_FILE_ERROR = 58341; // "Error while writing file."

// The data file's name in its folder, the extension of its damaged copy, the temp prefix.
constexpr const char* DATAFILE_NAME = "ringmoor.dat";
constexpr const char* DATAFILE_BACKUP_EXT = ".da~";
constexpr const char* DATAFILE_TEMP_PREFIX = "~klev";
constexpr const char* DATAFILE_MAGIC = "KLEV_DAT_V1 ";
constexpr int DATAFILE_MAGIC_LEN = 12;

class CDataFile {
public:
    // What a file image holds.
    enum ImageState : int {
        IMAGE_DAMAGED = 0,  // the header check fails
        IMAGE_BAD_TREE = 1, // good header, the tree cannot be read (or there is none)
        IMAGE_OK = 2,
    };

    CDataFile();
    ~CDataFile();
    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    // The folder the file lives in, with or without trailing slash (default: the server's data
    // folder, GetFoldData). Takes effect at the next open.
    void SetFolder(const char* folder);
    // Folder + "ringmoor.dat".
    CString GetPath() const;

    // OpenFile under the lock (start-up), after the temporary files of saves that a killed run
    // left behind are removed.
    BOOL Open();
    // Removes the save's temporary files ("~kl<hex>.tmp") of this account from the file's folder;
    // gives how many went.
    int RemoveStaleTemps();
    // Opens, checks, repairs or creates and loads the file. Tag "CDataFile::OpenFile_".
    BOOL OpenFile();
    // Writes the whole tree. Tag "CDataFile::SaveFile_".
    BOOL SaveFile();
    // Closes the file and frees the tree.
    void Close();
    BOOL IsOpen();

    // Usr\<id>\<name>, created in memory when missing; null while closed.
    BushPack* GetUserKey(int userId, const char* name);
    // Nodes of a pack; a null pack changes nothing and reads as 0 / FALSE.
    void SetInt(BushPack* pack, const char* name, int value);
    int GetInt(BushPack* pack, const char* name);
    static int GetDefInt(const char* name);
    // One counter of Usr\<id>\<pack> read under the object's lock alone (0 when missing; nothing is
    // created): for readers on the GUI thread, which never wait for theDataMutex, held by a copy
    // worker through a whole upload.
    int GetUserInt(int userId, const char* pack, const char* name);
    // The entries of the user's pack (a retry queue) under the object's lock alone; nothing is created.
    int CountUserEntries(int userId, const char* pack);
    void SetStr(BushPack* pack, const char* name, const char* text);
    // TRUE when a str node of the pack has exactly this text as its first value.
    BOOL FindStrValue(BushPack* pack, const char* text);
    void RemoveValue(BushPack* pack, const char* name);
    // Removes the user's queues and counters (the file changes at the next save), under the
    // object's lock alone: the users dialog never waits for a copy worker, which holds
    // theDataMutex through a whole upload. While a worker may hold packs of the tree, the user's
    // node is only taken out of it and freed later, when no worker holds theDataMutex.
    void DelUser(int userId);
    void SetSizeList(int limit);
    int GetSizeList();
    // An empty pack node of that name in the parent (replacing one of the same name).
    BushPack* AddPack(BushPack* parent, const char* name);

    // ---- the file image (also used by the fuzz target) ----

    // Checks the header and reads the tree into tree (emptied first). On IMAGE_BAD_TREE and
    // IMAGE_DAMAGED the tree is left empty.
    static ImageState ParseImage(const BYTE* data, size_t size, BushPack& tree);
    // Header for this build followed by the tree (with tree null: the header only). FALSE when
    // the tree cannot be written.
    static BOOL MakeImage(const BushPack* tree, std::vector<BYTE>& out);

private:
    // Opens the data file for holding (read and write, others may not write).
    BOOL HoldFile(CFileException& error);
    void ReleaseFile();
    // Writes the image to a temporary file of the folder and renames it over the data file.
    // Failures are reported with the caller's tag (points 1, 3 and 5).
    BOOL ReplaceFile(const std::vector<BYTE>& image, const char* tag);
    // The damaged-file copy: renames (or, failing that, copies) the file to its ".da~" name.
    BOOL KeepBackup(BOOL rename);
    // Writes the bytes of an unreadable file as its ".da~" copy.
    BOOL WriteBackup(const std::vector<BYTE>& image);
    CString BackupPath() const;
    void EnsureUsers();
    void ReportFileError(const char* tag, int point, const CFileException& e);

    int m_open = 0;
    CFile m_file;
    std::unique_ptr<BushPack> m_tree;
    BushPack* m_users = nullptr;
    std::recursive_mutex m_lock;
    // Users' nodes taken out of the tree while a worker might still hold their packs.
    std::vector<std::unique_ptr<BushNode>> m_dropped;
    // Usr\<id>\<pack>, or null; nothing is created. Under the lock.
    BushPack* FindUserPack(int userId, const char* pack) const;
    ErrorSlot m_error;
    int m_sizeList = 0;
    CString m_folder;
};

// The server's one data file.
extern CDataFile theDataFile;
// Held by the workers around their read-change-save sequences of the data file.
extern std::mutex theDataMutex;
