/*
 * Writes a fixed table of registry rows under HKEY_CLASSES_ROOT, or removes its keys. The path of
 * the running module is turned into placeholder values, and these are put into a row's key, value
 * name and data just before the row is used. Rows are worked through in table order, and the first
 * failed write ends the run with the rows before it left in place. A failure is stored in
 * theLastError before the reporter is called.
 */
#include "RegServer.h"

#include "MurCore.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "FileApi.h"
#include "MyRegKey.h"

#include <cstring>

// The rows hold raw pointers into the two GUID strings, so these are static too and are built
// before the table.
const std::vector<RegServerRow>& RegServerTable() {
    static const std::string psOa = dict::com::GuidText(CLSID_PSOAInterface);
    static const std::string psDisp = dict::com::GuidText(CLSID_PSDispatch);
    // A parent key stands before its subkeys. On removal the parent's row therefore takes the
    // whole tree, and the later rows of that tree find nothing. A row without a value name has no
    // data either.
    static const std::vector<RegServerRow> rows = {
        {"AppID\\%00", "AppID", "%04"},
        {"AppID\\%04", "", "%09"},
        {"CLSID\\%05", "", "%10 Class"},
        {"CLSID\\%05", "AppID", "%04"},
        // the program path is quoted, so that a path with blanks names one program
        {"CLSID\\%05\\LocalServer32", "", "\"%01\""},
        {"CLSID\\%05\\ProgID", "", "%09.%10.1"},
        {"CLSID\\%05\\Programmable", nullptr, nullptr},
        {"CLSID\\%05\\TypeLib", "", "%06"},
        {"CLSID\\%05\\VersionIndependentProgID", "", "%09.%10"},
        {"Interface\\%07", "", "I%10"},
        {"Interface\\%07\\ProxyStubClsid", "", psOa.c_str()},
        {"Interface\\%07\\ProxyStubClsid32", "", psOa.c_str()},
        {"Interface\\%07\\TypeLib", "", "%06"},
        {"Interface\\%07\\TypeLib", "Version", "1.0"},
        {"Interface\\%08", "", "_I%10Events"},
        {"Interface\\%08\\ProxyStubClsid", "", psDisp.c_str()},
        {"Interface\\%08\\ProxyStubClsid32", "", psDisp.c_str()},
        {"Interface\\%08\\TypeLib", "", "%06"},
        {"Interface\\%08\\TypeLib", "Version", "1.0"},
        {"%09.%10", "", "%10 Class"},
        {"%09.%10\\CLSID", "", "%05"},
        {"%09.%10\\CurVer", "", "%09.%10.1"},
        {"%09.%10.1", "", "%10 Class"},
        {"%09.%10.1\\CLSID", "", "%05"},
        {"TypeLib\\%06", nullptr, nullptr},
        {"TypeLib\\%06\\1.0", "", "%09 1.0 Type Library"},
        {"TypeLib\\%06\\1.0\\0", nullptr, nullptr},
        {"TypeLib\\%06\\1.0\\0\\win32", "", "%02"},
        {"TypeLib\\%06\\1.0\\FLAGS", "", "0"},
        {"TypeLib\\%06\\1.0\\HELPDIR", "", "%03"},
    };
    return rows;
}

// Splits the path at its last "/". With "/opt/q/mur.exe" the folder is "/opt/q/", the file
// "mur.exe" and the base "mur", so %02 becomes "/opt/q/mur.tlb". A path without a slash gives an
// empty folder.
std::vector<RegServerSubst> RegServerSubsts(const CString& programPath) {
    std::string path = programPath.GetString();
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    // A dot in first place does not start an extension: ".mur" keeps its whole name as the base.
    std::string base = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    auto g = [](REFGUID id) { return CString(dict::com::GuidText(id).c_str()); };
    return {
        {"%00", CString(file.c_str())},
        {"%01", programPath},
        {"%02", CString((folder + base + ".tlb").c_str())},
        {"%03", CString(folder.c_str())},
        {"%04", g(APPID_MurCore)},
        {"%05", g(CLSID_MurCore)},
        {"%06", g(LIBID_MurCoreLib)},
        {"%07", g(IID_IMurCore)},
        {"%08", g(DIID__IMurCoreEvents)},
        {"%09", CString("Quillstep")},
        {"%10", CString("MurCore")},
    };
}

// A null text gives an empty string. Inserted values are not scanned again, so a program path that
// itself contains "%05" stays as it is.
CString ExpandRegText(const char* text, const std::vector<RegServerSubst>& substs) {
    std::string out;
    for (const char* p = text; p && *p;) {
        // The test for two more characters keeps the comparison inside the text; a "%" nearer to
        // the end is copied as a plain character.
        if (*p == '%' && p[1] && p[2]) {
            const RegServerSubst* hit = nullptr;
            for (auto& s : substs)
                if (std::strncmp(p, s.key, 3) == 0) {
                    hit = &s;
                    break;
                }
            if (hit) {
                out += hit->value.GetString();
                p += 3;
                continue;
            }
        }
        out += *p++;
    }
    return CString(out.c_str());
}

BOOL RegServerForPath(BOOL reg, const CString& programPath) {
    std::vector<RegServerSubst> substs = RegServerSubsts(programPath);
    for (const RegServerRow& row : RegServerTable()) {
        CString key = ExpandRegText(row.key, substs);
        if (!reg) {
            RegDeleteKeyTree(HKEY_CLASSES_ROOT, key); // keys already gone with a parent are no failure
            continue;
        }
        CMyRegKey k;
        RegResult r = k.Open(HKEY_CLASSES_ROOT, key, KEY_WRITE);
        if (r.error != ERROR_SUCCESS) {
            // The dump holds the row's key both with its placeholders and expanded, so a wrong
            // substitution can be told from a refused key.
            CString details = HexDumpTextSz(r.call) + HexDumpTextSz(row.key) + HexDumpTextSz(key);
            theLastError.Set("CMainApp::RegServerManual_2", static_cast<DWORD>(r.error),
                             GetWinErrText(static_cast<DWORD>(r.error)), details, 0);
            dict::audio::ReportError();
            return FALSE;
        }
        // Opening the key was all that such a row asks for; its data is null and must not reach
        // the steps below.
        if (!row.valueName)
            continue;
        CString name = ExpandRegText(row.valueName, substs);
        CString data = ExpandRegText(row.data, substs);
        r = k.SetStr(name, data);
        if (r.error != ERROR_SUCCESS) {
            CString details = HexDumpTextSz(r.call) + HexDumpTextSz(row.key) + HexDumpTextSz(key) +
                              HexDumpTextSz(row.valueName) + HexDumpTextSz(name) + HexDumpTextSz(row.data) +
                              HexDumpTextSz(data);
            theLastError.Set("CMainApp::RegServerManual_3", static_cast<DWORD>(r.error),
                             GetWinErrText(static_cast<DWORD>(r.error)), details, 0);
            dict::audio::ReportError();
            return FALSE;
        }
    }
    return TRUE;
}

BOOL RegServerManual(BOOL reg) {
    char path[520 + 1] = {};
    DWORD n = ::GetModuleFileName(nullptr, path, 520);
    // A result equal to the buffer size means that the path was cut off, and a cut path must not
    // be registered. For a result of 0 the error code is fetched at once, before another call can
    // replace it.
    if (n == 0 || n >= 520) {
        DWORD code = n == 0 ? ::GetLastError() : ERROR_INSUFFICIENT_BUFFER;
        theLastError.Set("CMainApp::RegServerManual_1", code, GetWinErrText(code), "", 0);
        dict::audio::ReportError();
        return FALSE;
    }
    return RegServerForPath(reg, CString(path));
}
