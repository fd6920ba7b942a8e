/*
 * Fills two lists of wave device names from the engine and answers lookups by index or name from
 * those copies, without asking the engine again. InitWaveDevs must have run first, with an engine
 * client set, or the lists are empty. Failures go to the application's error slot and come back as
 * FALSE.
 */
#include "WaveDevs.h"

#include "QS.h"

#include "ErrorRecord.h"
#include "ErrorRecords.h"
#include "PhoneProduct.h"

namespace {
QS* g_appClient = nullptr;
} // namespace

CWaveDevs& AppWaveDevs() {
    static CWaveDevs devs;
    return devs;
}

// Keeps only the pointer, so the client must outlive its use here.
void dict::phone::SetAppEngineClient(QS* client) {
    g_appClient = client;
}

QS* AppEngineClient() {
    return g_appClient;
}

BOOL CWaveDevs::InitWaveDevs() {
    // Both lists are emptied first, so a failure on the inputs leaves no old output names behind.
    m_in.clear();
    m_out.clear();
    if (!InitWaveDev(VARIANT_TRUE))
        return FALSE;
    return InitWaveDev(VARIANT_FALSE);
}

BOOL CWaveDevs::InitWaveDev(VARIANT_BOOL input) {
    std::vector<CString>& list = input ? m_in : m_out;
    list.clear();
    QS* client = m_client ? m_client : AppEngineClient();
    ErrorSlot& slot = AppErrorSlot();
    IMurCore* core = client ? client->GetEngine() : nullptr;
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = core ? core->GetWaveDevs(input, &v) : E_FAIL;
    if (SUCCEEDED(hr) && (v.vt != (VT_ARRAY | VT_BSTR) || !v.parray || SafeArrayGetDim(v.parray) != 2))
        hr = DISP_E_TYPEMISMATCH; // not the table of names the engine gives
    if (FAILED(hr)) {
        VariantClear(&v);
        const CString info = client ? client->GetErrInfo(hr) : GetWinErrText(static_cast<DWORD>(hr));
        // An error already in the slot is kept and only gains this point.
        if (slot) {
            AddErrorPoint(slot, "CWaveDevs::InitWaveDev_1:");
        } else {
            CString details = HexDumpText(&input, sizeof input);
            if (client)
                details += client->GetErrInfoExt();
            NewErrorRecord(slot, "CWaveDevs::InitWaveDev_2", static_cast<DWORD>(hr), info, details, 0);
        }
        return FALSE;
    }
    // With hi at -1, unread bounds mean no pass; rows 0 to 2 read (0,col), (1,col), (2,col).
    LONG lo = 0, hi = -1, col = 0;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    SafeArrayGetLBound(v.parray, 2, &col);
    for (LONG i = lo; i <= hi; ++i) {
        LONG idx[2] = {i, col};
        BSTR s = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(v.parray, idx, &s)))
            list.push_back(TakeBstr(s));
    }
    VariantClear(&v);
    return TRUE;
}

// An index of -1 or GetCountIn() gives an empty string.
CString CWaveDevs::GetNameIn(int index) const {
    return index >= 0 && index < GetCountIn() ? m_in[static_cast<size_t>(index)] : CString();
}

CString CWaveDevs::GetNameOut(int index) const {
    return index >= 0 && index < GetCountOut() ? m_out[static_cast<size_t>(index)] : CString();
}

// A null name is compared as an empty one.
BOOL CWaveDevs::FindWaveIn(const char* name) const {
    for (const CString& n : m_in)
        if (n == (name ? name : ""))
            return TRUE;
    return FALSE;
}

BOOL CWaveDevs::FindWaveOut(const char* name) const {
    for (const CString& n : m_out)
        if (n == (name ? name : ""))
            return TRUE;
    return FALSE;
}
