/*
 * Drives a line's engine through recording, moving and saving, and puts the user's file aside
 * while another is open. Failures become records in the slot, and the BOOL methods then return
 * FALSE. Two groups of state tie the methods together: the stored name, position and modified
 * flag, which OpenStoredFile reopens from, and the backup, new-file and delete flags, which
 * ClearParam settles at the end. SetRecMode or SetRecModeInsert has to run before a recording,
 * because SetCurPosAfterRecord works from the mode and length they leave.
 */
#include "QST.h"

#include "TD.h"

#include "ErrorRecord.h"
#include "FileApi.h"
#include "TextHelpers.h"
#include "Utils.h"

namespace {
constexpr UINT IDS_TEMP_PREFIX = 58224; // "~klev"

// Falls back to the literal when the string resource is missing or empty, so a backup name gets a
// prefix either way.
CString Prefix() {
    CString p;
    if (!p.LoadString(IDS_TEMP_PREFIX) || p.IsEmpty())
        p = "~klev";
    return p;
}
} // namespace

QST::QST(ErrorSlot* slot) : QS(slot) {}

QST::~QST() = default;

BOOL QST::Record() {
    Trace(Dev("QST_Record"));
    if (!m_pCore)
        return NotConnected("QST_Record_3");
    HRESULT hr = m_pCore->put_Record(VARIANT_TRUE);
    if (FAILED(hr))
        return Fail(hr, "QST_Record_1:", "QST_Record_2");
    // Set only after the engine has accepted the recording; a refused start leaves the flag as it
    // was.
    m_modified = TRUE;
    return TRUE;
}

// KBack and KForward also start playing from the new position, while KBegin and KEnd only move. An
// unknown moveType moves nothing and still gives TRUE.
BOOL QST::MovePos(int moveType) {
    if (!m_pCore)
        return NotConnected("QST_MovePos_3");
    double pos = 0.0;
    switch (moveType) {
    case KBack:
    case KForward: {
        m_pCore->get_Position(&pos);
        const int jump = m_pLine ? m_pLine->GetJump() : 0;
        // With a jump of 5 at 12.0, KBack asks for 7.0 and KForward for 17.0. Without a line the
        // jump is 0 and playing starts from the same place.
        pos += moveType == KBack ? -jump : jump;
        m_pCore->put_Position(pos);
        break;
    }
    case KBegin:
        m_pCore->put_Position(0.0);
        break;
    case KEnd: {
        VARIANT_BOOL on = VARIANT_FALSE;
        HRESULT hr = m_pCore->get_Play(&on);
        if (FAILED(hr))
            return Fail(hr, "QST_MovePos_1:", "QST_MovePos_2");
        m_pCore->MoveEnd();
        break;
    }
    default:
        break;
    }
    // Read back so that the trace shows where the engine really is, not what was asked for.
    pos = 0.0;
    m_pCore->get_Position(&pos);
    Trace(Dev(FormatStr("QST_MovePos iTypePos=%d dPos=%.3f", moveType, pos)));
    if (moveType == KBack || moveType == KForward) {
        if (m_pLine)
            m_pLine->SetStatus(DSTATE_USERPLAY_PLAY);
        Play(0);
    }
    return TRUE;
}

// The end is measured by moving there and reading the position, hence the final put_Position. Both
// values are zeroed first, so without an engine they are equal and SetRecMode picks mode 0.
void QST::PositionAndEnd(double& cur, double& end) {
    cur = 0.0;
    end = 0.0;
    if (m_pCore) {
        m_pCore->get_Position(&cur);
        m_pCore->MoveEnd();
        m_pCore->get_Position(&end);
        m_pCore->put_Position(cur);
    }
}

// Position 30.0 in a 30.0 s file gives mode 0, position 12.0 gives mode 2. The comparison is
// exact, so even 29.999 counts as inside the file.
void QST::SetRecMode() {
    double cur = 0.0, end = 0.0;
    PositionAndEnd(cur, end);
    Trace(Dev(FormatStr("QST_SetRecMode dPosCur=%.3f dPosEnd=%.3f", cur, end)));
    SetRecMode_i(cur == end ? 0 : 2);
}

void QST::SetRecModeInsert() {
    double cur = 0.0, end = 0.0;
    PositionAndEnd(cur, end);
    // Must be taken before recording starts: SetCurPosAfterRecord subtracts it from the new length
    // to find how much was inserted.
    m_lenBeforeInsert = end;
    Trace(Dev(FormatStr("QST_SetRecModeInsert dPosCur=%.3f dPosEnd=%.3f", cur, end)));
    SetRecMode_i(1);
}

void QST::SetRecMode_i(int mode) {
    Trace(Dev(FormatStr("QST_SetRecMode_i iMode=%d", mode)));
    // Kept even without an engine, since SetCurPosAfterRecord chooses its branch by it.
    m_recMode = mode;
    if (m_pCore)
        m_pCore->SetRecMode(mode);
}

// After an insert the engine leaves the position at the start of the inserted part (where the
// recording began), so p + (L - L0) is the first position behind it: an insert of 10 s at 4.0 s
// into a 30 s file gives 40 + 4 - 30 = 14.0 s.
void QST::SetCurPosAfterRecord() {
    double pos = 0.0;
    if (m_pCore) {
        // Mode 0 goes on from the end of the file. Mode 2 has no branch: the position stays where
        // the engine left it.
        if (m_recMode == 0) {
            m_pCore->MoveEnd();
        } else if (m_recMode == 1) {
            // The start of the insert has to be read before MoveEnd, which overwrites the
            // position.
            double p = 0.0, len = 0.0;
            m_pCore->get_Position(&p);
            m_pCore->MoveEnd();
            m_pCore->get_Position(&len);
            m_pCore->put_Position(len + p - m_lenBeforeInsert);
        }
        m_pCore->get_Position(&pos);
    }
    Trace(Dev(FormatStr("QST_SetCurPosAfterRecord iMode=%d dPos=%.3f", m_recMode, pos)));
}

// The file status is tested before the engine, so a system or closed file gives SaveDone even on
// an unconnected client. The close argument is only traced here; SaveFile does the closing.
QST::SaveStart QST::StartSave(BOOL store, BOOL close) {
    if (m_fileStatus != UserFile) {
        Trace(Dev("QST_SaveFile_skip"));
        return SaveDone;
    }
    Trace(Dev(FormatStr("QST_SaveFile bStore=%d bClose=%d eFileStatus=%s", store ? 1 : 0, close ? 1 : 0,
                        GetFileStatusName(m_fileStatus))));
    if (!m_pCore) {
        NotConnected("QST_SaveFile_3");
        return SaveFailed;
    }
    if (store)
        StoreUserFile();
    return SaveBegun;
}

// The file is closed only after a successful save; after a failure it stays open. With SaveDone
// nothing is closed, even when close is set.
BOOL QST::SaveFile(BOOL store, BOOL close) {
    switch (StartSave(store, close)) {
    case SaveDone:
        return TRUE;
    case SaveFailed:
        return FALSE;
    case SaveBegun:
        break;
    }
    if (!EndSaveFile(m_pCore->SaveFile()))
        return FALSE;
    if (close)
        CloseFile();
    return TRUE;
}

QST::SaveStart QST::BeginSaveFile(BOOL store, int step) {
    const SaveStart start = StartSave(store, FALSE);
    if (start != SaveBegun)
        return start;
    dict::com::CallArgs none;
    const HRESULT hr = BeginEngineCall(IMurCore_Slots::Slot_SaveFile, none, step);
    if (FAILED(hr)) {
        // The call did not go out, so no answer will follow; EndSaveFile is used here just to make
        // the failure record.
        EndSaveFile(hr);
        return SaveFailed;
    }
    return SaveBegun;
}

BOOL QST::EndSaveFile(HRESULT hr) {
    if (FAILED(hr))
        return Fail(hr, "QST_SaveFile_1:", "QST_SaveFile_2");
    return TRUE;
}

// Overwrites whatever was stored before. The client's own name and modified flag stay in place,
// and without an engine the position is stored as 0.
void QST::StoreUserFile() {
    double pos = 0.0;
    if (m_pCore)
        m_pCore->get_Position(&pos);
    m_storedName = m_fileName;
    m_storedModified = m_modified;
    m_storedPos = pos;
    m_stored = TRUE;
    Trace(Dev(
        FormatStr("QST_StoreUserFile %s bMod=%d dPos=%.3f", m_storedName, m_storedModified ? 1 : 0, pos)));
}

// Stores a file by its path alone, as unmodified and at position 0, without asking the engine.
void QST::StoreUserFile_f(const char* path) {
    m_storedName = path ? path : "";
    m_stored = TRUE;
    m_storedModified = FALSE;
    m_storedPos = 0.0;
    Trace(Dev(FormatStr("QST_StoreUserFile_f %s", m_storedName)));
}

BOOL QST::OpenStoredFile() {
    if (!OpenFile(m_storedName, TRUE, m_storedPos, m_storedModified)) {
        AddErrorPoint(*m_slot, "QST_OpenStoredFile:");
        return FALSE;
    }
    // Only the flag is dropped, and only on success, so a failed open can be tried again. The name
    // stays because SaveStoredFileAsTemp and FileWillNotBeSaved still work on it.
    m_stored = FALSE;
    return TRUE;
}

void QST::OpenStoredFileNew() {
    Trace(Dev(FormatStr("QST_OpenStoredFileNew %s", m_storedName)));
    m_stored = FALSE;
    // Tells SaveStoredFileAsTemp that there is no earlier content to back up, and
    // FileWillNotBeSaved that the file is to be deleted.
    m_newFile = TRUE;
    m_fileName = m_storedName;
    m_modified = FALSE;
    if (m_pCore) {
        BSTR b = dict::com::ToBstr(m_storedName.GetString());
        m_pCore->NewFile(b);
        SysFreeString(b);
    }
    SetFileStatusEnum(UserFile);
}

// The client's own file name and modified flag do not change; the open file remains the one it
// was.
BOOL QST::SaveAs(const char* path, VARIANT_BOOL overwrite) {
    Trace(Dev(FormatStr("QST_SaveAs %s", path ? path : "")));
    if (!m_pCore)
        return NotConnected("QST_SaveAs_3");
    BSTR b = dict::com::ToBstr(path ? path : "");
    HRESULT hr = m_pCore->SaveAs(b, overwrite);
    SysFreeString(b);
    if (FAILED(hr))
        return Fail(hr, "QST_SaveAs_1", "QST_SaveAs_2", HexDumpTextSz(path));
    return TRUE;
}

BOOL QST::AppendFile(const char* source, LONG maxSeconds, LONG maxBytes, LONG maxParts, LONG* result) {
    if (!m_pCore)
        return NotConnected("QST_AppendFile_3");
    LONG res = 0;
    BSTR b = dict::com::ToBstr(source ? source : "");
    HRESULT hr = m_pCore->AppendFile(b, maxSeconds, maxBytes, maxParts, &res);
    SysFreeString(b);
    // Handed over before the failure test, so the caller gets the engine's value on failure too.
    // On an unconnected client result is not written at all.
    if (result)
        *result = res;
    if (FAILED(hr))
        return Fail(hr, "QST_AppendFile_1", "QST_AppendFile_2", HexDumpTextSz(source));
    Trace(Dev(FormatStr("QST_AppendFile %s lSec=%d, lByte=%d, iPart=%d iRes=%d", source ? source : "",
                        static_cast<int>(maxSeconds), static_cast<int>(maxBytes), static_cast<int>(maxParts),
                        static_cast<int>(res))));
    return TRUE;
}

BOOL QST::SetTempFolder(const char* folder) {
    // Remembered first, so GetTempFolder returns it even when the engine is absent or refuses it.
    m_tempFolder = folder ? folder : "";
    if (!m_pCore)
        return NotConnected("QST_SetTempFolder_3");
    BSTR b = dict::com::ToBstr(m_tempFolder.GetString());
    HRESULT hr = m_pCore->SetTempFolder(b);
    SysFreeString(b);
    if (FAILED(hr))
        return Fail(hr, "QST_SetTempFolder_1", "QST_SetTempFolder_2", HexDumpTextSz(m_tempFolder));
    return TRUE;
}

BOOL QST::SetWaveFormat(std::vector<BYTE> format) {
    m_recFormat = std::move(format);
    // a block too short for a format record is refused before it is read
    UINT size = 0;
    if (m_recFormat.size() >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX f{};
        std::memcpy(&f, m_recFormat.data(), sizeof f);
        // 18 is the size of WAVEFORMATEX and cbSize counts the bytes behind it; for PCM cbSize is
        // ignored. A non-PCM block with cbSize 32 needs 50 bytes: of a 60-byte block the first 50
        // are sent, a 40-byte block is refused.
        size = f.wFormatTag == WAVE_FORMAT_PCM ? 18u : 18u + f.cbSize;
        if (size > m_recFormat.size())
            size = 0;
    }
    const CString dump = HexDumpText(m_recFormat.data(), static_cast<UINT>(m_recFormat.size()));
    if (size == 0)
        return Fail(E_INVALIDARG, "QST_SetWaveFormat_1", "QST_SetWaveFormat_2", dump);
    if (!m_pCore)
        return NotConnected("QST_SetWaveFormat_3");
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, size);
    if (!v.parray)
        return Fail(E_OUTOFMEMORY, "QST_SetWaveFormat_1", "QST_SetWaveFormat_2", dump);
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::memcpy(data, m_recFormat.data(), size);
    SafeArrayUnaccessData(v.parray);
    HRESULT hr = m_pCore->SetWaveFormat(&v);
    // Frees the array along with the variant, so it has to come after the engine call.
    VariantClear(&v);
    if (FAILED(hr))
        return Fail(hr, "QST_SetWaveFormat_1", "QST_SetWaveFormat_2", dump);
    return TRUE;
}

void QST::SetWaveRecDev(const char* name) {
    m_recDev = name ? name : "";
    if (!m_pCore)
        return;
    BSTR b = dict::com::ToBstr(m_recDev.GetString());
    m_pCore->SetWaveRecDev(b);
    SysFreeString(b);
}

// Without an engine the value is kept and E_FAIL returned, but no record is made.
HRESULT QST::SetTailSize(double seconds) {
    m_tail = seconds;
    return m_pCore ? m_pCore->SetTailSize(seconds) : E_FAIL;
}

BOOL QST::SaveStoredFileAsTemp() {
    static const char* const kTag = "QST::SaveStoredFileAsTemp";
    // An existing backup is not replaced, so it keeps the content from before the first edit.
    if (m_saveOld || m_newFile)
        return TRUE;
    CString backup;
    if (!GetUniqueFileName(*m_slot, m_backupFolder, Prefix(), &backup)) {
        AddErrorPoint(*m_slot, CString(kTag) + "_1");
        return FALSE;
    }
    if (!::CopyFile(m_storedName, backup, FALSE)) {
        // Taken before DeleteFile, which may change the last error.
        const DWORD err = ::GetLastError();
        ::DeleteFile(backup);
        NewErrorRecord(*m_slot, CString(kTag) + "_2", err, GetWinErrText(err),
                       HexDumpTextSz(m_storedName) + HexDumpTextSz(backup));
        return FALSE;
    }
    // Set only after a complete copy, so a partial backup is never restored from.
    m_backupName = backup;
    m_saveOld = TRUE;
    Trace(Dev(FormatStr("%s curFile=%s tmpFile=%s", kTag, m_storedName, m_backupName)));
    return TRUE;
}

BOOL QST::FileWillNotBeSaved() {
    static const char* const kTag = "QST::FileWillNotBeSaved";
    Trace(Dev(FormatStr("%s oldFile=%s storedFile=%s", kTag, m_backupName, m_storedName)));
    if (m_saveOld && !::CopyFile(m_backupName, m_storedName, FALSE)) {
        const DWORD err = ::GetLastError();
        NewErrorRecord(*m_slot, CString(kTag) + "_1", err, GetWinErrText(err),
                       HexDumpTextSz(m_backupName) + HexDumpTextSz(m_storedName));
        return FALSE;
    }
    if (m_pLine && !m_pLine->SessSetFileNameInactive(m_storedName)) {
        AddErrorPoint(*m_slot, CString(kTag) + "_2");
        return FALSE;
    }
    if (m_newFile) {
        // Nothing is deleted yet; ClearParam removes the file under this name.
        m_delAtClear = TRUE;
        m_delName = m_storedName;
    }
    return TRUE;
}

void QST::ClearParam(BOOL keepBackup) {
    Trace(Dev(FormatStr("QST_ClearParam_ bSaveOld=%d", m_saveOld ? 1 : 0)));
    m_stored = FALSE;
    m_storedModified = FALSE;
    m_storedPos = 0.0;
    // ClearParam returns nothing, so a failed deletion is posted from here and the clearing goes
    // on.
    auto postFailure = [this](const char* point) {
        AddErrorPoint(*m_slot, point);
        if (m_pLine)
            m_pLine->PostError(TRUE);
        else
            PostErrorRecord(*m_slot);
    };
    if (m_saveOld && keepBackup)
        Trace(Dev(FormatStr("QST_ClearParam_ kept %s", m_backupName)));
    else if (m_saveOld && !DeleteAppFile(*m_slot, m_backupName))
        postFailure("QST_ClearParam_1");
    // Reset even when the deletion failed, so that the next backup can be made.
    m_saveOld = FALSE;
    m_backupName.Empty();
    if (m_delAtClear && !DeleteAppFile(*m_slot, m_delName))
        postFailure("QST_ClearParam_2");
    m_newFile = FALSE;
    m_delAtClear = FALSE;
    m_delName.Empty();
}

CString QST::GetStoredFileFolder() const {
    CString fold = SplitPathEx(m_storedName).fold;
    SetTrailSlashStr(fold, 1);
    return fold;
}
