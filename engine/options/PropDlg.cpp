/*
 * Fills the properties page of an open sound and carries the user's edits back to it. The
 * constructor copies the sound's MP3 options and notes, and the two buttons change only these
 * copies, after which the page is refreshed from them. OK compares the copies with the sound,
 * stores what differs and marks the sound as modified; without OK the copies are simply dropped.
 * Bookmarks have no copy: they are counted live, and cleared on OK if the new type cannot hold
 * them.
 */
#include "PropDlg.h"

#include "DlgHelpers.h"
#include "MP3OptDlg.h"
#include "dialogsres.h"

#include "AudioEnv.h"
#include "RecFmt.h"
#include "WFmt.h"

#include "ErrorRecord.h"
#include "FileHelpers.h"
#include "TextHelpers.h"

#include "WinApp.h"

#include <cstring>
#include <strings.h>

namespace {
bool IsDssPath(const CString& path) {
    const int n = path.GetLength();
    // The length test comes first, because the pointer to the last four characters would otherwise
    // start before the text.
    return n >= 4 && strcasecmp(path.GetString() + n - 4, ".dss") == 0;
}
} // namespace

BEGIN_MESSAGE_MAP(CPropDlg, CDialog)
ON_BN_CLICKED(IDC_PROP_MP3, &CPropDlg::OnMP3)
ON_BN_CLICKED(IDC_PROP_NOTES, &CPropDlg::OnNotes)
END_MESSAGE_MAP()

CPropDlg::CPropDlg(CWnd* parent, CWaveFile& wave, const PropContext& context)
    : CDialog(IDD_PROPERTIES, parent), m_wave(wave), m_ctx(context), m_mp3(wave.GetMP3Opt()),
      m_notes(wave.GetFileNotes()) {}

CString CPropDlg::HardwareFormatText(CMapRecFmts* recFmts, int device, const WAVEFORMATEX* format) {
    if (!format)
        return CString();
    theLastError.PushKeepFirst(1);
    CRecFmt* chain = recFmts ? recFmts->GetRecFmt(device, 1, 0, format) : nullptr;
    // The pop stands before the checks on `chain`, so that each return below leaves the error
    // record balanced.
    theLastError.PopKeepFirst();
    if (!chain || !chain->GetDevFmt())
        return "???";
    CString dev, pcm;
    if (QueryNameWFmt(chain->GetDevFmt(), dev) != 0 || dev.IsEmpty())
        return "???";
    const WAVEFORMATEX* interm = chain->GetIntermFmt();
    // The second name is added only when rate, channels or bits differ: a device format of 16000
    // Hz with an intermediate one of 8000 Hz shows both, joined by "->", while equal ones show the
    // device format alone.
    if (interm && (interm->nSamplesPerSec != chain->GetDevFmt()->nSamplesPerSec ||
                   interm->nChannels != chain->GetDevFmt()->nChannels ||
                   interm->wBitsPerSample != chain->GetDevFmt()->wBitsPerSample)) {
        if (QueryNameWFmt(interm, pcm) != 0 || pcm.IsEmpty())
            return "???";
        dev += " -> " + pcm;
    }
    return dev;
}

BOOL CPropDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const CString path = m_wave.GetFilePath();
    CString name = m_wave.GetFileName(TRUE, TRUE);
    if (IsDssPath(path))
        name += " (dss)";
    ::SetDlgItemText(m_hWnd, IDC_PROP_NAME, name);
    // An empty path means a sound that was never saved, so the icon, location and times stay
    // blank. The location keeps its final slash: "/a/b.wav" gives "/a/".
    if (!path.IsEmpty()) {
        m_icon = ::LoadIcon(nullptr, IDI_APPLICATION);
        ::SendDlgItemMessage(m_hWnd, IDC_PROP_ICON, STM_SETICON, reinterpret_cast<WPARAM>(m_icon), 0);
        const int slash = path.ReverseFind('/');
        ::SetDlgItemText(m_hWnd, IDC_PROP_LOCATION, slash >= 0 ? path.Left(slash + 1) : CString());
    }
    ::SetDlgItemText(m_hWnd, IDC_PROP_FILESIZE, SizeToText(m_wave.GetFileSize(), TRUE));
    ::SetDlgItemText(m_hWnd, IDC_PROP_DATASIZE, SizeToText(m_wave.GetLength(), TRUE));
    ::SetDlgItemText(m_hWnd, IDC_PROP_LENGTH, dict::options::SecText(m_wave.GetLenSec()));
    FILETIME created{}, written{};
    if (!path.IsEmpty()) {
        if (m_wave.GetFileTime(&created, &written)) {
            ::SetDlgItemText(m_hWnd, IDC_PROP_CREATED, FileTimeToText(created, FTT_LONGDATE));
            ::SetDlgItemText(m_hWnd, IDC_PROP_MODIFIED, FileTimeToText(written, FTT_LONGDATE));
        } else {
            // A failure to read the times is reported, but the dialog still opens with these two
            // fields blank.
            theLastError.AddPoint("CPropDlg::OnInitDialog_1");
            dict::audio::ReportError();
        }
    }
    const WAVEFORMATEX* f = m_wave.GetWFmt();
    CString tag, details;
    if (f) {
        QueryTagNameWFmt(f, tag);
        QueryDetailsWFmt(f, details);
    }
    ::SetDlgItemText(m_hWnd, IDC_PROP_FORMAT, tag);
    ::SetDlgItemText(m_hWnd, IDC_PROP_ATTRIBUTES, details);
    if (m_ctx.playerOnly) {
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PROP_HWFORMAT), SW_HIDE);
        ::ShowWindow(::GetDlgItem(m_hWnd, IDC_PROP_HWLABEL), SW_HIDE);
    } else {
        ::SetDlgItemText(m_hWnd, IDC_PROP_HWFORMAT, HardwareFormatText(m_ctx.recFmts, m_ctx.recDevice, f));
    }
    ShowNoteLine();
    Enable();
    return TRUE;
}

void CPropDlg::Enable() {
    // The type is read from the edited copy, not from the sound, so the notes button follows a
    // choice made in the MP3 dialog before OK.
    const BOOL mp3 = m_wave.IsMP3Fmt(FALSE);
    // notes need a WAVE container: a sound that is not MPEG layer-3 has no type and counts so
    const BOOL notesPossible = !(mp3 && m_mp3.MP3TypeFile == 0);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PROP_MP3), !m_ctx.busy && mp3);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_PROP_NOTES), !m_ctx.busy && notesPossible);
}

void CPropDlg::ShowNoteLine() {
    // Must stay the same condition as in Enable. Only the line is blanked: m_notes keeps its text,
    // which shows again if the user switches the type back.
    const BOOL notesPossible = !(m_wave.IsMP3Fmt(FALSE) && m_mp3.MP3TypeFile == 0);
    ::SetDlgItemText(m_hWnd, IDC_PROP_NOTELINE, notesPossible ? GetFirstLine(m_notes) : CString());
}

void CPropDlg::OnMP3() {
    if (!m_wave.IsMP3Fmt(FALSE))
        return;
    const bool books = m_wave.GetBookmarks().GetListCount() > 0;
    // The notes are the edited copy, so text typed in this dialog but not yet stored also brings
    // up the warning.
    const bool notes = !m_notes.IsEmpty();
    const int warning = notes && books ? MP3WARN_NOTES_BOOKS
                        : notes        ? MP3WARN_NOTES
                        : books        ? MP3WARN_BOOKS
                                       : MP3WARN_NONE;
    CMP3OptDlg dlg(this, m_mp3, warning, m_wave.GetFilePath().IsEmpty());
    if (dlg.DoModal() == IDOK) {
        Enable();
        ShowNoteLine();
    }
}

void CPropDlg::OnNotes() {
    // The callback is optional, and calling an empty std::function would throw.
    if (m_ctx.editNotes && m_ctx.editNotes(this, m_notes))
        ShowNoteLine();
}

void CPropDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    MP3SaveOpt& own = m_wave.GetMP3Opt();
    // Only bytes 3 to 127 of the tag are compared, so a difference in the first three alone does
    // not mark the sound as modified. The copy below takes the whole array.
    if (own.MP3UseTag != m_mp3.MP3UseTag || std::memcmp(own.tag + 3, m_mp3.tag + 3, 125) != 0) {
        own.MP3UseTag = m_mp3.MP3UseTag;
        std::memcpy(own.tag, m_mp3.tag, sizeof own.tag);
        m_wave.SetModified(WFMOD_MP3OPT, 0);
    }
    if (own.MP3TypeFile != m_mp3.MP3TypeFile) {
        own.MP3TypeFile = m_mp3.MP3TypeFile;
        m_wave.SetModified(WFMOD_FORMAT, 0);
        if (m_mp3.MP3TypeFile == 0) {
            // The copy is emptied as well, or the SetFileNotes call at the end would put the old
            // notes back into a sound that cannot hold them.
            m_notes.Empty();
            m_wave.SetFileNotes("", FALSE);
            m_wave.GetBookmarks().RemoveAll();
        }
        // Called after the bookmarks may have been removed, so that the list shows their final
        // state.
        if (m_ctx.refreshBookList)
            m_ctx.refreshBookList();
    }
    // The comparison tells SetFileNotes whether the text really changed, so OK on untouched notes
    // does not count as a change.
    m_wave.SetFileNotes(m_notes, m_notes != m_wave.GetFileNotes());
    EndDialog(IDOK);
}
