/*
 * Edits the settings of two trace files and applies them on OK. Index 0 is the general trace and
 * index 1 the sound-activation trace in the paired tables and members alike. The constructor reads
 * the stored options, the data exchange moves them to and from the controls, and Enable greys the
 * file controls of a trace that is off. OnOK works on the caller's own trace pointers: it first
 * ends what must end, then starts what is missing, and stores the options only when that has
 * succeeded.
 */
#include "DebugDlg.h"

#include "DlgHelpers.h"
#include "dialogsres.h"

#include "AudioEnv.h"
#include "WaveFileRec.h"

#include "DebugProt.h"
#include "ErrorRecord.h"
#include "OptProf.h"

#include "CommDlg.h"
#include "DataExchange.h"
#include "Gdi.h"

#include <cstdio>
#include <mutex>
#include <strings.h>

namespace {
// The names under which the settings are stored; after a rename, values saved earlier would not be
// found.
const char* const kUse[2] = {"DebugUse1", "DebugUse2"};
const char* const kFile[2] = {"DebugFile1", "DebugFile2"};
const int kUseId[2] = {IDC_DBG_USE1, IDC_DBG_USE2};
const int kFileId[2] = {IDC_DBG_FILE1, IDC_DBG_FILE2};
const int kBrowseId[2] = {IDC_DBG_BROWSE1, IDC_DBG_BROWSE2};
} // namespace

BEGIN_MESSAGE_MAP(CDebugDlg, CDialog)
ON_BN_CLICKED(IDC_DBG_USE1, &CDebugDlg::OnUse1)
ON_BN_CLICKED(IDC_DBG_USE2, &CDebugDlg::OnUse2)
ON_BN_CLICKED(IDC_DBG_BROWSE1, &CDebugDlg::OnBrowse1)
ON_BN_CLICKED(IDC_DBG_BROWSE2, &CDebugDlg::OnBrowse2)
END_MESSAGE_MAP()

CDebugDlg::CDebugDlg(CWnd* parent, const DebugTraces& traces) : CDialog(IDD_DEBUG, parent), m_traces(traces) {
    // Without options the members keep their defaults, both traces off and unnamed.
    if (COptProf* o = dict::audio::GetOptions())
        for (int i = 0; i < 2; ++i) {
            m_use[i] = o->GetBool(kUse[i]) ? 1 : 0;
            // m_open keeps the name as it was when the dialog opened, so that OnOK can tell a
            // renamed trace from an unchanged one.
            m_file[i] = m_open[i] = o->GetStr(kFile[i]);
        }
}

CDebugDlg::~CDebugDlg() {
    // Both are null if the dialog was never shown.
    for (HBITMAP b : {m_on, m_off})
        if (b)
            ::DeleteObject(b);
}

BOOL CDebugDlg::OnInitDialog() {
    m_on = dict::options::LoadPicture(IDB_BROWSE);
    m_off = dict::options::LoadPicture(IDB_BROWSE_OFF);
    CDialog::OnInitDialog();
    // Has to follow the base call, which fills the check boxes from m_use: Enable reads the boxes
    // and not the members.
    Enable();
    return TRUE;
}

void CDebugDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    for (int i = 0; i < 2; ++i) {
        DDX_Check(dx, kUseId[i], m_use[i]);
        DDX_Text(dx, kFileId[i], m_file[i]);
    }
}

void CDebugDlg::Enable() {
    for (int i = 0; i < 2; ++i) {
        const BOOL on = ::IsDlgButtonChecked(m_hWnd, kUseId[i]) == BST_CHECKED;
        ::EnableWindow(::GetDlgItem(m_hWnd, kFileId[i]), on);
        HWND b = ::GetDlgItem(m_hWnd, kBrowseId[i]);
        ::EnableWindow(b, on);
        ::SendMessage(b, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(on ? m_on : m_off));
    }
}

void CDebugDlg::OnUse1() {
    m_use[0] = ::IsDlgButtonChecked(m_hWnd, IDC_DBG_USE1) == BST_CHECKED;
    Enable();
}

void CDebugDlg::OnUse2() {
    m_use[1] = ::IsDlgButtonChecked(m_hWnd, IDC_DBG_USE2) == BST_CHECKED;
    Enable();
}

void CDebugDlg::Browse(int edit, CString& name) {
    char text[1024] = "";
    ::GetDlgItemText(m_hWnd, edit, text, sizeof text);
    CString filter = dict::options::Str(58900);
    // The file dialog wants its filter as strings each ended by a NUL. A text such as
    // "Text|*.txt|" becomes that list, and the string's own terminator supplies the second NUL
    // that closes it.
    filter.Replace('|', '\0');
    CFileDialog dlg(FALSE, nullptr, text, OFN_HIDEREADONLY, nullptr, this);
    // Only the pointer is handed over, so filter must live until DoModal has returned.
    dlg.m_ofn.lpstrFilter = filter.GetString();
    if (dlg.DoModal() == IDOK) {
        name = dlg.GetPathName();
        ::SetDlgItemText(m_hWnd, edit, name);
    }
}

void CDebugDlg::OnBrowse1() {
    Browse(IDC_DBG_FILE1, m_file[0]);
}

void CDebugDlg::OnBrowse2() {
    Browse(IDC_DBG_FILE2, m_file[1]);
}

void CDebugDlg::OnOK() {
    // If the fields cannot be read, the dialog stays open and no trace is touched.
    if (!UpdateData(TRUE))
        return;
    std::unique_ptr<CDebugProt>* slot[2] = {m_traces.general, m_traces.sound};
    auto stop = [&](int i, const char* line) {
        if (!slot[i] || !*slot[i])
            return;
        // The global pointer to the sound trace is cleared before the object is destroyed, so that
        // nothing can write through it afterwards.
        if (i == 1)
            dict::audio::SetSoundTrace(nullptr);
        (*slot[i])->WriteProt(line, TRUE);
        slot[i]->reset();
    };
    // Names are compared without regard to case, so "Trace.txt" changed to "TRACE.txt" keeps
    // running. All endings come before the first start; two traces that swap their names thus
    // never have the same file open.
    for (int i = 0; i < 2; ++i)
        if (slot[i] && *slot[i] && (!m_use[i] || strcasecmp(m_file[i], m_open[i]) != 0))
            stop(i, "manual stop protocol\r\n");
    for (int i = 0; i < 2; ++i) {
        if (!slot[i] || *slot[i] || !m_use[i])
            continue;
        auto trace = std::make_unique<CDebugProt>(m_file[i]);
        // One failure ends both traces, even one started in the previous round. The slots are then
        // empty, so another OK starts whatever is checked.
        if (!trace->GetStream()) {
            stop(0, "abort stop protocol\r\n");
            stop(1, "abort stop protocol\r\n");
            theLastError.AddPoint("CDebugDlg::OnOK_1");
            dict::audio::ReportError();
            return;
        }
        if (m_traces.writeHeader)
            m_traces.writeHeader(trace.get());
        if (i == 0) {
            if (COptProf* o = dict::audio::GetOptions()) {
                // The report goes straight to the stream and not through WriteProt, so the trace's
                // lock is held and the stream flushed here.
                std::lock_guard<std::recursive_mutex> g(trace->Lock());
                o->GetProfiles().WriteReport(trace->GetStream());
                std::fflush(trace->GetStream());
            }
        }
        *slot[i] = std::move(trace);
    }
    // Also needed for a trace that kept running; an empty slot passes null and leaves the sound
    // trace off.
    if (slot[1])
        dict::audio::SetSoundTrace(slot[1]->get());
    if (COptProf* o = dict::audio::GetOptions()) {
        for (int i = 0; i < 2; ++i) {
            o->SetBool(kUse[i], m_use[i], TRUE);
            o->SetStr(kFile[i], m_file[i], TRUE);
        }
        // A failed write is reported, but the dialog still closes, since the traces have already
        // been switched.
        if (!o->WriteRegOpt()) {
            theLastError.AddPoint("CDebugDlg::OnOK_1");
            dict::audio::ReportError();
        }
    }
    EndDialog(IDOK);
}
