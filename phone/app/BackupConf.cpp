/*
 * Copies the product's registry tree under HKEY_CURRENT_USER to a file and puts it back from one.
 * Both directions go through a BushPack: registry, pack, bytes, file for a backup, and the reverse
 * for a restore. The two free functions leave a numbered record in an ErrorSlot when a step fails,
 * and the Frm commands around them ask the user, call them and either post that record or show a
 * message. Restoring touches the registry only as its last step, after reading and parsing have
 * succeeded.
 */
#include "BackupConf.h"

#include "App.h"
#include "AppStrings.h"
#include "BushPack.h"
#include "ConfBackup.h"
#include "File.h"
#include "FileApi.h"
#include "Frm.h"
#include "Registry.h"
#include "TextHelpers.h"
#include "phone/data/Utils.h"

#include "CommDlg.h"
#include "WinApp.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char kBackupTag[] = "Frm::BackupConf_";
constexpr char kRestoreTag[] = "Frm::RestoreConf_";
constexpr char kDefaultName[] = "KlevPack.cfg";

// Takes the code and the text out of the exception, so callers must call it before they delete the
// exception.
void FileFailure(ErrorSlot& slot, const char* tag, int point, const CFileException& e) {
    NewErrorRecord(slot, ErrPoint(tag, point), static_cast<DWORD>(e.m_lOsError), GetFileExcText(&e), nullptr);
}

// The point is often the parser's own result, so renumbering the CONF_READ_ values would change
// the points users see.
void Corrupted(ErrorSlot& slot, int point, const char* path) {
    NewErrorRecord(slot, ErrPoint(kRestoreTag, point), 0, FormatRes(IDS_CONF_CORRUPTED, path), nullptr);
}
} // namespace

BOOL BackupConfToFile(const char* path, const char* sysInfo, ErrorSlot& slot) {
    const CString key = GetProductDescriptor().GetRegKey();
    BushPack pack;
    const LONG rc = pack.LoadFromRegistry(HKEY_CURRENT_USER, key);
    // A missing key is no failure: the pack stays empty and the backup holds an empty tree.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        NewErrorRecord(slot, ErrPoint(kBackupTag, 1), static_cast<DWORD>(rc), GetWinErrText(rc), nullptr);
        return FALSE;
    }
    std::vector<BYTE> bytes;
    switch (BuildConfBackup(sysInfo, pack, bytes)) {
    case CONF_BUILD_OK:
        break;
    case CONF_BUILD_HEADER_TOO_LONG:
        // the reader takes no longer header: such a file could never be restored
        NewErrorRecord(slot, ErrPoint(kBackupTag, 4), 0,
                       FormatRes(IDS_CONF_HEADER_TOO_LONG, static_cast<int>(CONF_BACKUP_MAX_HEADER)),
                       nullptr);
        return FALSE;
    default:
        NewErrorRecord(slot, ErrPoint(kBackupTag, 2), 0, ResText(IDS_CONF_WRITE_ERROR), nullptr);
        return FALSE;
    }
    // The suffix goes onto the full path, so the rename stays within one folder, and the process
    // id keeps two processes off the same temporary file: x.cfg in process 812 gives
    // x.cfg.812.tmp.
    const CString temp = FormatStr("%s.%d.tmp", path, static_cast<int>(::getpid()));
    CFile file;
    CFileException error;
    if (!file.Open(temp, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary,
                   &error)) {
        FileFailure(slot, kBackupTag, 3, error);
        return FALSE;
    }
    // The mode is set to owner read and write before any byte is written, and the rename carries
    // it to the final name.
    try {
        ::fchmod(file.GetHandle(), S_IRUSR | S_IWUSR);
        file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        file.Flush();
        // Closing before the rename lets a late write error surface while the earlier file is
        // still in place.
        file.Close();
        if (!::MoveFileEx(temp, path, MOVEFILE_REPLACE_EXISTING))
            CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), path);
    } catch (CFileException* e) {
        FileFailure(slot, kBackupTag, 3, *e);
        DICT_DELETE_EXCEPTION(e);
        // Abort closes without throwing, so clean-up cannot raise a second exception; the file
        // must be closed before its temporary name is deleted.
        file.Abort();
        ::DeleteFile(temp);
        return FALSE;
    }
    return TRUE;
}

BOOL RestoreConfFromFile(const char* path, ErrorSlot& slot) {
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead | CFile::shareExclusive | CFile::typeBinary, &error)) {
        FileFailure(slot, kRestoreTag, 6, error);
        return FALSE;
    }
    std::vector<BYTE> bytes;
    try {
        const ULONGLONG length = file.GetLength();
        // Checked before reading, so an oversized file is never loaded into memory; one of exactly
        // the limit still passes.
        if (length > CONF_BACKUP_MAX_FILE) {
            file.Abort();
            Corrupted(slot, CONF_READ_BAD_TREE, path);
            return FALSE;
        }
        bytes = ReadFileBytes(file, static_cast<size_t>(length));
        file.Close();
    } catch (CFileException* e) {
        FileFailure(slot, kRestoreTag, 6, *e);
        DICT_DELETE_EXCEPTION(e);
        file.Abort();
        return FALSE;
    }
    BushPack pack;
    const int read = ParseConfBackup(bytes.data(), bytes.size(), pack);
    // The header promises more bytes than the file has, so this is reported as a read past the
    // end; the -1 becomes code 0xFFFFFFFF in the record.
    if (read == CONF_READ_CUT_SHORT) {
        FileFailure(slot, kRestoreTag, 6, CFileException(CFileException::endOfFile, -1, path));
        return FALSE;
    }
    if (read != CONF_READ_OK) {
        Corrupted(slot, read, path);
        return FALSE;
    }
    // one transaction: the old key stays until the new tree is written whole
    const LONG rc = pack.SaveToRegistry(HKEY_CURRENT_USER, GetProductDescriptor().GetRegKey());
    if (rc != ERROR_SUCCESS) {
        NewErrorRecord(slot, ErrPoint(kRestoreTag, 5), static_cast<DWORD>(rc), GetWinErrText(rc), nullptr);
        return FALSE;
    }
    return TRUE;
}

void Frm::BackupConf() {
    // The dialog asks about overwriting, because BackupConfToFile replaces an existing file
    // without a question.
    CFileDialog dlg(FALSE, nullptr, kDefaultName, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                    ResText(IDS_CONF_FILTER), this);
    const CString title = ResText(IDS_CONF_SAVE_TITLE);
    // m_ofn keeps only the pointer, so the string must live until DoModal returns.
    dlg.m_ofn.lpstrTitle = title;
    if (dlg.DoModal() != IDOK)
        return;
    App* app = GetTheApp();
    ErrorSlot slot;
    if (!BackupConfToFile(dlg.GetPathName(), app ? app->GetSysInfo() : CString(), slot)) {
        PostErrorRecord(slot);
        return;
    }
    AfxMessageBox(ResText(IDS_CONF_BACKUP_DONE), MB_OK | MB_ICONINFORMATION);
}

void Frm::RestoreConf() {
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, ResText(IDS_CONF_FILTER),
                    this);
    const CString title = ResText(IDS_CONF_OPEN_TITLE);
    dlg.m_ofn.lpstrTitle = title;
    if (dlg.DoModal() != IDOK)
        return;
    const CString path = dlg.GetPathName();
    if (AfxMessageBox(FormatRes(IDS_CONF_ASK_RESTORE, path.GetString()), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    ErrorSlot slot;
    if (!RestoreConfFromFile(path, slot)) {
        PostErrorRecord(slot);
        return;
    }
    AfxMessageBox(ResText(IDS_CONF_RESTORE_DONE), MB_OK | MB_ICONINFORMATION);
    // Posted rather than sent, so this method returns before the close is handled.
    PostMessage(WM_CLOSE, 2, 0);
}
