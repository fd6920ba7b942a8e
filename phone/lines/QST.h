#pragma once
// The engine client of a telephone line: what dictation needs beyond playing prompts:
// recording, moving, record modes, saving, the user's recording put aside while a prompt plays
// over it, a backup copy of a recording being edited, appending and saving under another name.

#include "QS.h"

#include <cstdint>
#include <vector>

class QST : public QS {
public:
    explicit QST(ErrorSlot* slot);
    ~QST() override;

    BOOL Record();
    BOOL MovePos(int moveType);
    void SetRecMode();
    void SetRecModeInsert();
    void SetRecMode_i(int mode);
    void SetCurPosAfterRecord();
    BOOL SaveFile(BOOL store, BOOL close);
    // SaveFile without waiting for the engine (an engine call with step): the engine writes while
    // the server goes on, and EndSaveFile gives the result once it has answered. SaveDone:
    // nothing to save (not a caller's recording); SaveFailed: the record is in the slot.
    enum SaveStart { SaveFailed, SaveBegun, SaveDone };
    SaveStart BeginSaveFile(BOOL store, int step);
    // The result of the save begun (the engine call's): TRUE saved, FALSE with the record of
    // SaveFile's failure.
    BOOL EndSaveFile(HRESULT hr);
    void StoreUserFile();
    void StoreUserFile_f(const char* path);
    BOOL OpenStoredFile();
    void OpenStoredFileNew();
    BOOL SaveAs(const char* path, VARIANT_BOOL overwrite);
    BOOL AppendFile(const char* source, LONG maxSeconds, LONG maxBytes, LONG maxParts, LONG* result);
    BOOL SetTempFolder(const char* folder);
    // The block becomes the client's recording format (the client owns it from then on).
    BOOL SetWaveFormat(std::vector<BYTE> format);
    void FreeWaveFormat() { m_recFormat.clear(); }
    void SetWaveRecDev(const char* name);
    HRESULT SetTailSize(double seconds);
    BOOL SaveStoredFileAsTemp();
    BOOL FileWillNotBeSaved();
    // Ends the call's file work: deletes the backup and an abandoned new recording. With
    // keepBackup the backup is forgotten but left on disk (a call whose end failed: the copy
    // may be the only intact form of the recording).
    void ClearParam(BOOL keepBackup = FALSE);

    int GetRecMode() const { return m_recMode; }
    BOOL HasStoredFile() const { return m_stored; }
    BOOL IsStoredModified() const { return m_storedModified; }
    BOOL IsNewFile() const { return m_newFile; }
    CString GetStoredFileFolder() const;
    const CString& GetStoredFileName() const { return m_storedName; }
    double GetStoredPos() const { return m_storedPos; }
    BOOL HasBackup() const { return m_saveOld; }
    const CString& GetBackupName() const { return m_backupName; }
    void SetBackupFolder(const char* folder) { m_backupFolder = folder; }
    const CString& GetRecDev() const { return m_recDev; }
    const CString& GetTempFolder() const { return m_tempFolder; }
    double GetTailSize() const { return m_tail; }
    const std::vector<BYTE>& GetWaveFormat() const { return m_recFormat; }
    double GetLenBeforeInsert() const { return m_lenBeforeInsert; }

private:
    // The opening steps of a save: SaveDone when there is nothing to save, SaveFailed with the
    // record in the slot, SaveBegun when the engine is to save now.
    SaveStart StartSave(BOOL store, BOOL close);
    // The position and the end of the open recording (0 without an engine); the position is
    // put back where it was.
    void PositionAndEnd(double& cur, double& end);

    int m_recMode = 0;
    double m_lenBeforeInsert = 0.0;
    BOOL m_stored = FALSE;
    BOOL m_storedModified = FALSE;
    double m_storedPos = 0.0;
    CString m_storedName;
    BOOL m_saveOld = FALSE;
    CString m_backupName;
    BOOL m_newFile = FALSE;
    BOOL m_delAtClear = FALSE;
    CString m_delName;
    CString m_recDev;
    CString m_tempFolder;
    std::vector<BYTE> m_recFormat;
    double m_tail = 0.0;
    CString m_backupFolder;
};
