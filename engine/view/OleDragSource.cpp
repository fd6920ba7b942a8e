/*
 * Offers a sound to drop targets through delayed rendering: StartDrag only promises two formats,
 * and OnRenderGlobalData builds the data when a target asks for one. m_path links the two.
 * StartDrag fills it when the file on disk can be handed over as it is; otherwise it stays empty
 * until the first request saves a temporary copy. Paths of such copies go into a process-wide,
 * mutex-guarded list that is unlinked at program end.
 */
#include "OleDragSource.h"

#include "MainView.h"

#include "AudioEnv.h"
#include "Clipboard.h"
#include "ErrorRecord.h"
#include "File64.h"
#include "TextHelpers.h"
#include "WinApp.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// The temporary copies the drags made: they stay while the program runs (a drop target may read
// them late) and go when it ends.
struct TempCopies {
    std::mutex lock;
    std::vector<std::string> paths;
    ~TempCopies() {
        for (const auto& p : paths)
            ::unlink(p.c_str());
    }
};
TempCopies& Copies() {
    // Built on the first use; its destructor runs at normal program exit and removes the files.
    static TempCopies copies;
    return copies;
}
void AddTempCopy(const CString& path) {
    std::lock_guard<std::mutex> g(Copies().lock);
    Copies().paths.emplace_back(path.GetString());
}
} // namespace

UINT COleDragSource::FileNameFormat() {
    static const UINT format = ::RegisterClipboardFormat("FileName");
    return format;
}

DROPEFFECT COleDragSource::StartDrag(int kind, BOOL selection) {
    m_selection = selection;
    CWaveFile* wave = m_view ? m_view->GetSound() : nullptr;
    if (!wave)
        return DROPEFFECT_NONE;
    // An empty path tells OnRenderGlobalData that a copy must be made first.
    m_path = (!selection && wave->GetModified() == 0) ? wave->GetFilePath() : CString();
    Empty();
    if (kind == 2) {
        if (selection) {
            AfxMessageBox(FormatRes(58672), MB_ICONWARNING);
            return DROPEFFECT_NONE;
        }
        if (wave->GetModified() != 0 || m_path.IsEmpty()) {
            AfxMessageBox(FormatRes(58671), MB_ICONWARNING);
            return DROPEFFECT_NONE;
        }
    }
    DelayRenderData(CF_HDROP);
    DelayRenderData(FileNameFormat());
    return DoDragDrop(DROPEFFECT_COPY);
}

BOOL COleDragSource::OnRenderGlobalData(LPFORMATETC etc, HGLOBAL* mem) {
    // A non-null *mem means the caller supplies its own storage, which is refused: this method
    // hands out only blocks it allocates itself.
    if (!etc || !mem || *mem || (etc->cfFormat != CF_HDROP && etc->cfFormat != FileNameFormat()))
        return FALSE;
    CWaveFile* wave = m_view ? m_view->GetSound() : nullptr;
    if (m_path.IsEmpty()) {
        if (!wave)
            return FALSE;
        // a copy of the sound (or of its selection) in the temporary folder, kept until the end
        const CString folder = dict::audio::OptStr("FoldTemp");
        CFile64 temp;
        const CString ext = "." + wave->GetFileExt(TRUE);
        const DWORD code = temp.CreateTemp(folder, dict::audio::GetFilePrefix(), ext, 0);
        if (code != 0) {
            theLastError.Set("COleDragSource::OnRenderGlobalData_1", code, GetWinErrText(code),
                             HexDumpText20Sz(folder), 0);
            return FALSE;
        }
        CString path = temp.GetFilePath();
        temp.Close();
        // Registered before the save, so a copy left half written by a failed SaveFile is removed
        // at exit too.
        AddTempCopy(path);
        m_view->BeginProgress(TRUE, 58525);
        const BOOL saved = wave->SaveFile(path, m_selection);
        m_view->BeginProgress(FALSE, 0);
        if (!saved)
            return FALSE;
        // Remembered so that a request for the other format in the same drag reuses this copy.
        m_path = path;
    }
    const size_t len = static_cast<size_t>(m_path.GetLength());
    HGLOBAL h = nullptr;
    if (etc->cfFormat == CF_HDROP) {
        // The two extra bytes end the path and then the file list. The zeroed header leaves fWide
        // at 0, which marks the path as single-byte text.
        h = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, sizeof(DROPFILES) + len + 2);
        if (!h)
            return FALSE;
        auto* p = static_cast<BYTE*>(::GlobalLock(h));
        DROPFILES head{};
        head.pFiles = sizeof(DROPFILES);
        std::memcpy(p, &head, sizeof head);
        std::memcpy(p + sizeof head, m_path.GetString(), len);
        p[sizeof head + len] = 0;
        p[sizeof head + len + 1] = 0;
    } else {
        h = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, len + 1);
        if (!h)
            return FALSE;
        auto* p = static_cast<BYTE*>(::GlobalLock(h));
        std::memcpy(p, m_path.GetString(), len + 1);
    }
    ::GlobalUnlock(h);
    *mem = h;
    return TRUE;
}
