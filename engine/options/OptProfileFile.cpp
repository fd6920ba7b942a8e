// Export to and import from profile files, the Profiles page's two file commands.
#include "AppOptProf.h"
#include "CommDlg.h"
#include "ErrorRecord.h"
#include "File.h"
#include "FileApi.h"
#include "Opt.h"
#include "OptProfile.h"
#include "ProfileFile.h"
#include "SettingsConv.h"
#include "TextHelpers.h"
#include "WinApp.h"
#include "optionsres.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

using namespace dict::options;

namespace {
// Takes over e and deletes it, so it must be on the heap and the caller must not touch it
// afterwards. The details are copied into theLastError before the owner reports them.
void ReportFileError(COptProfile* page, const char* tag, CFileException* e) {
    theLastError.Set(tag, static_cast<DWORD>(e->m_lOsError), GetFileExcText(e), FileExcDetails(e), 0);
    page->GetSheet()->GetOwner()->ReportError();
    e->Delete();
}
} // namespace

// Writes the selected profile to a file the user picks. The contents are built in memory first,
// from a copy taken under the store's lock.
void COptProfile::OnExport() {
    const int id = SelectedId();
    if (id == -1)
        return;
    CAppOptProf& w = Work();
    const CString name = w.GetProfName(id);
    if (name.IsEmpty()) {
        AfxMessageBox(58814, MB_ICONERROR);
        GetDlgItem(IDC_PROF_NAME)->SetFocus();
        return;
    }
    // The other pages edit the active profile, so unsaved changes matter just for that one. The
    // argument 1 selects the question about an export, where 0 asks about a change of the active
    // profile.
    if (id == w.GetActiveProf() && !GetSheet()->AskSaveChanges(1))
        return;
    // Blanks are dropped for the proposed file name alone: " Work " proposes "Work.bsh" and stays
    // " Work " in the store.
    CString trimmed = name;
    trimmed.Trim();
    const CString proposed = w.GetDefFolder() + trimmed + ".bsh";
    CString filter, title;
    filter.LoadString(58818);
    title.LoadString(58820);
    CFileDialog dlg(FALSE, nullptr, proposed, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST,
                    filter, this);
    dlg.m_ofn.lpstrTitle = title;
    if (dlg.DoModal() != IDOK || dlg.GetPathName().IsEmpty())
        return;
    const CString path = dlg.GetPathName();
    COptOwner* owner = GetSheet()->GetOwner();
    int major = 0, minor = 0;
    owner->GetVersion(major, minor);
    BushPack root;
    {
        // The lock lasts until root holds its own export data, and is released before any file is
        // touched. The profile is looked up again by id here, after the dialog has been open.
        auto lock = w.LockForWrite();
        const BushPack* pack = w.GetProfPack(id);
        if (!pack || !pack->Owner())
            return;
        root = MakeProfileExport(*pack->Owner(), major, minor);
    }
    std::vector<BYTE> bytes;
    const long result = WriteProfileFile(ProfileMagic(owner->GetProdName()), root, bytes);
    CFile file;
    CFileException err;
    if (!file.Open(path, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive | CFile::typeBinary,
                   &err)) {
        // err lives on the stack, but ReportFileError deletes what it gets, so a heap copy
        // carrying the path is handed over.
        auto* e = new CFileException(err.m_cause, err.m_lOsError, path);
        ReportFileError(this, "COptProfile::OnExport_1", e);
        return;
    }
    ::fchmod(file.GetHandle(), S_IRUSR | S_IWUSR);
    try {
        if (result < 0) {
            // the header alone, as far as it was written
            AfxMessageBox(FormatRes(58819, static_cast<int>(result)), MB_ICONERROR);
        } else {
            file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
        }
        file.Close();
    } catch (CFileException* e) {
        // Abort closes the file without throwing, which matters when Close itself was what failed.
        file.Abort();
        ReportFileError(this, "COptProfile::OnExport_1", e);
    }
}

// Reads a whole file, checks its size, header, stream and version, and then adds its profiles to
// the working copy. Each refusal returns before the copy or the list has been touched.
void COptProfile::OnImport() {
    CAppOptProf& program = GetSheet()->GetProgramOptions();
    const CString folder = program.GetDefFolder();
    // The dialog below gets no proposed path, so the default folder is made the current directory
    // beforehand.
    if (!folder.IsEmpty())
        ::SetCurrentDirectory(folder);
    CString filter, title;
    filter.LoadString(58818);
    title.LoadString(58821);
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filter, this);
    dlg.m_ofn.lpstrTitle = title;
    if (dlg.DoModal() != IDOK || dlg.GetPathName().IsEmpty())
        return;
    const CString path = dlg.GetPathName();
    std::vector<BYTE> bytes;
    try {
        CFile file(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary);
        const ULONGLONG length = file.GetLength();
        // Tested before the buffer is allocated, so a huge file costs no memory; the limit also
        // applies to the size passed to Read.
        if (length > kMaxProfileFile) {
            AfxMessageBox(FormatRes(58823, path.GetString()), MB_ICONERROR);
            return;
        }
        bytes.resize(static_cast<size_t>(length));
        size_t got = 0;
        // Read may deliver less than asked for, so it is repeated until the buffer is full or the
        // file ends; the buffer is then cut to what arrived.
        while (got < bytes.size()) {
            const UINT n = file.Read(bytes.data() + got, static_cast<UINT>(bytes.size() - got));
            if (n == 0)
                break;
            got += n;
        }
        bytes.resize(got);
        // Thrown into the handler below, so a file too short to hold even the first four bytes is
        // reported like a read error.
        if (got < 4)
            CFileException::Throw(CFileException::endOfFile, -1, path);
        file.Close();
    } catch (CFileException* e) {
        ReportFileError(this, "COptProfile::OnImport_1", e);
        return;
    }
    COptOwner* owner = GetSheet()->GetOwner();
    BushPack root;
    long streamResult = 0;
    switch (
        ReadProfileFile(bytes.data(), bytes.size(), ProfileMagic(owner->GetProdName()), root, streamResult)) {
    case ProfileReadResult::BadHeader:
        AfxMessageBox(FormatRes(58823, path.GetString()), MB_ICONERROR);
        return;
    case ProfileReadResult::BadStream:
        AfxMessageBox(FormatRes(58822, static_cast<int>(streamResult)), MB_ICONERROR);
        return;
    case ProfileReadResult::Ok:
        break;
    }
    int major = 0, minor = 0;
    owner->GetVersion(major, minor);
    // Major 2 and minor 20 give 220. A file of version 221 would then be refused, while one of 220
    // or lower is accepted.
    const int ours = major * 100 + minor;
    const int version = ProfileFileVersion(root);
    if (version > ours) {
        AfxMessageBox(FormatRes(58824, path.GetString()), MB_ICONERROR);
        return;
    }
    root.RemoveNode("OptionVersion", TRUE);
    CAppOptProf& w = Work();
    CString summary = FormatRes(58825, path.GetString()) + "\r\n\r\n";
    for (BushNode& node : root) {
        // Anything that is not a pack with a non-empty NameProf string is passed over without a
        // message; the remaining nodes are still imported.
        if (node.Type() != BUSH_PACK || !node.Pack())
            continue;
        const BushNode* nameNode = node.Pack()->FindNode("NameProf");
        if (!nameNode || nameNode->Type() != BUSH_STR || nameNode->Strs().empty() ||
            nameNode->Strs()[0].empty())
            continue;
        // The conversion works on the node itself, so it must come before ImportProf takes the
        // profile over.
        if (version != ours && w.GetEdition() == "EDITION_EVLAN" && version == 220)
            ConvOptions22a(node.Pack());
        // The id is proposed anew for each profile, because the previous import may have used the
        // last proposal.
        const int id = w.ImportProf(&node, ProposedId());
        if (id == -1)
            continue;
        summary += FormatRes(58826, w.GetProfName(id).GetString()) + "\r\n";
        m_list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, m_list.GetItemCount(), w.GetProfName(id), 0, 0,
                          I_IMAGECALLBACK, id);
    }
    // An import leaves an existing selection and active profile alone. It chooses them just when
    // there are none, as after importing into an empty list.
    if (m_list.GetItemCount() > 0) {
        if (SelectedRow() < 0)
            SelectRow(0);
        if (!w.GetProfPack(w.GetActiveProf()))
            ActivateProf(w.GetProfIdAt(0));
    }
    FillStartupList(FALSE);
    UpdateControls();
    SetModified();
    AfxMessageBox(summary, MB_ICONINFORMATION);
}
