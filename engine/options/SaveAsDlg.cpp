/*
 * Runs the system's save dialog over a sound and decides whether the name the user gives may be
 * used. DoModal fills the dialog's structure and publishes its object in g_running, through which
 * the hook DlgFileSaveAsMessProc finds the sound while the dialog is up. Format and MP3 changes go
 * straight into the sound's save settings. On OK the hook first tests the conversion, then passes
 * Facts() and the path to CheckSaveAsPath, which needs no window because it asks through a
 * callback. The mode is shared state, so it must be set before DoModal.
 */
#include "SaveAsDlg.h"

#include "AudioEnv.h"
#include "CommDlg.h"
#include "ErrorRecord.h"
#include "FileHelpers.h"
#include "MP3OptDlg.h"
#include "MpegHdr.h"
#include "OptProf.h"
#include "TextHelpers.h"
#include "WFmt.h"
#include "WaveFile.h"
#include "WinApp.h"
#include "editres.h"

#include <cstring>

namespace {
// DoModal does not reset the mode, so it stays in force for later runs until it is set again.
int g_mode = SAVEAS_WHOLE;
// Set just while GetSaveFileName runs. The hook has no object of its own and works without a sound
// when this is null.
CSaveAsDlg* g_running = nullptr;

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// The ID3 tag (128 bytes, "TAG") holds a title, artist, album, year or comment, or a genre.
BOOL TagHoldsAnything(const MP3SaveOpt& opt) {
    // The tag bytes are not looked at when the tag is switched off, whatever they hold.
    if (!opt.MP3UseTag)
        return FALSE;
    const BYTE* t = opt.tag;
    // Bytes 0 to 2 are the "TAG" mark and byte 127 is the genre, so the loop covers 3 to 126.
    // Zeros and spaces both count as padding: a title of 30 spaces holds nothing.
    for (int i = 3; i < 127; ++i)
        if (t[i] != 0 && t[i] != ' ')
            return TRUE;
    // 255 is the value for no genre. Genre 0 is a real one, so a tag of zeros alone still counts
    // as filled.
    return t[127] != 255;
}

CString ExtOf(const CString& path) {
    return SplitPath(path).ext;
}

// The folder stays in the result, so a full path can be given a new ending without losing its
// place.
CString WithoutExt(const CString& path) {
    const PathParts p = SplitPath(path);
    return p.driveDir + p.name;
}

void ShowSaveFmt(HWND child, const WAVEFORMATEX* f) {
    CString tag, details;
    QueryTagNameWFmt(f, tag);
    QueryDetailsWFmt(f, details);
    ::SetDlgItemText(child, IDC_SAVEAS_FMT_TAG, tag);
    ::SetDlgItemText(child, IDC_SAVEAS_FMT_DETAILS, details);
}

// The button follows the format to be saved, so a new format must be set in the sound before this
// is called.
void EnableMp3Button(HWND child, CWaveFile* sound) {
    if (HWND b = ::GetDlgItem(child, IDC_SAVEAS_MP3))
        ::EnableWindow(b, sound && sound->IsMP3Fmt(TRUE));
}

// Chooses the type list's entry and lets the dialog take it, as after the user closed the list.
void SelectType(HWND dlg, int index) {
    // CB_SETCURSEL tells the parent nothing, so the notification is sent by hand. The index is
    // 0-based here, while nFilterIndex is 1-based: index 1 is the dialog's type 2, ".mp3".
    HWND list = ::GetDlgItem(dlg, FILEDLG_TYPE);
    if (!list)
        return;
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessage(dlg, WM_COMMAND, MAKEWPARAM(FILEDLG_TYPE, CBN_CLOSEUP), reinterpret_cast<LPARAM>(list));
}

// Refuses the OK: the dialog stays open.
UINT_PTR Refuse(HWND child) {
    ::SetWindowLongPtr(child, DWLP_MSGRESULT, 1);
    // The return value only says that the notification was handled. The 1 in DWLP_MSGRESULT is
    // what keeps the file dialog open, so both are needed.
    return 1;
}

} // namespace

void SetSaveAsMode(int mode) {
    g_mode = mode;
}

int GetSaveAsMode() {
    return g_mode;
}

// The checks run from the name itself to the disk, and the first refusal ends them. The path may
// already have gained its extension when a later check refuses it, so a caller should use it only
// after TRUE.
BOOL CheckSaveAsPath(CString& path, const SaveAsFacts& f,
                     const std::function<int(const CString& text, UINT type)>& ask) {
    // A prefix is not a file name yet: it passes even when empty, and no question about an
    // existing file is asked.
    if (f.mode & SAVEAS_PREFIX)
        return TRUE;
    if (path.IsEmpty())
        return FALSE;
    const CString ext = ExtOf(path);
    if (!ext.IsEmpty()) {
        const BOOL wav = ext.CompareNoCase(".wav") == 0, mp3 = ext.CompareNoCase(".mp3") == 0;
        // ".wav" suits every format, as a WAVE file can hold MPEG layer-3 too, but ".mp3" needs
        // that format. With PCM to be saved, "take.MP3" is refused; the comparison ignores case.
        if ((!wav && !mp3) || (mp3 && !f.saveFmtMP3)) {
            ask(Text(IDS_ED_EXT_CONTRADICTS), MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        if (wav && f.targetMP3File && f.mp3TagInUse &&
            ask(Text(IDS_ED_ID3_LOST), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return FALSE;
    } else {
        CString base = WithoutExt(path);
        // The longest path is 259 characters, which leaves one of MAX_PATH for the closing zero. A
        // base of 258 would give 262, so it is cut to 255, and 255 + 4 is 259.
        if (base.GetLength() + 4 > MAX_PATH - 1)
            base = base.Left(255);
        path = base + (f.targetMP3File ? ".mp3" : ".wav");
    }
    // An MP3 file keeps neither notes nor bookmarks, whether the name or the chosen file type
    // makes it one: the user is asked before they are lost.
    if (f.mode == SAVEAS_WHOLE && ExtOf(path).CompareNoCase(".mp3") == 0 && (f.hasNotes || f.hasBooks)) {
        // By now the path has its extension, so a bare "c" with the MP3 type is already "c.mp3"
        // and gets the question as well.
        const UINT id = f.hasNotes && f.hasBooks ? IDS_ED_MP3_BOTH
                        : f.hasNotes             ? IDS_ED_MP3_NOTES
                                                 : IDS_ED_MP3_BOOKS;
        const CString q = Text(id);
        // No is the default button, so a quick Enter does not throw the notes or bookmarks away.
        if (!q.IsEmpty() && ask(q, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return FALSE;
    }
    // Compared after the extension was added: "memo" typed for a part of memo.wav is caught too.
    // The whole sound may go onto its own file and meets the replace question below instead.
    if ((f.mode & SAVEAS_PART) && !f.ownPath.IsEmpty() && path == f.ownPath) {
        ask(Text(IDS_ED_INVALID_NAME), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (IsFileExist(path)) {
        // Tested before the replace question, so the user is not asked to replace a file that is
        // then refused.
        if (IsFileReadOnly(path)) {
            ask(FormatRes(IDS_ED_READONLY, path), MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        if (ask(FormatRes(IDS_ED_REPLACE, path), MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDYES)
            return FALSE;
    }
    return TRUE;
}

// Null strings become empty ones, which DoModal reads as no name, the default title and no folder.
// The sound is only pointed to, may be null, and must outlive the dialog.
CSaveAsDlg::CSaveAsDlg(CWaveFile* sound, const char* fileName, const char* title, const char* folder)
    : m_sound(sound), m_fileName(fileName ? fileName : ""), m_title(title ? title : ""),
      m_folder(folder ? folder : "") {}

CSaveAsDlg* CSaveAsDlg::Running() {
    return g_running;
}

// Collected afresh at each OK, since the format and the MP3 settings can change while the dialog
// is open. Without a sound just the mode is filled in and the rest keeps its defaults.
SaveAsFacts CSaveAsDlg::Facts() const {
    SaveAsFacts f;
    f.mode = g_mode;
    if (!m_sound)
        return f;
    f.saveFmtMP3 = m_sound->IsMP3Fmt(TRUE);
    f.targetMP3File = m_sound->IsMP3File(TRUE);
    f.mp3TagInUse = f.targetMP3File && TagHoldsAnything(m_sound->GetMP3SaveOpt());
    f.hasNotes = !m_sound->IsFileNotesEmpty();
    f.hasBooks = m_sound->GetBookmarks().GetListCount() > 0;
    f.ownPath = m_sound->GetFilePath();
    return f;
}

INT_PTR CSaveAsDlg::DoModal() {
    CString filter = Text(IDS_ED_SAVEAS_FILTER);
    // The dialog wants its filter texts and patterns separated by zeros, which the resource writes
    // as '|'. The loop relies on the string keeping its length after a zero is put into it.
    for (int i = 0; i < filter.GetLength(); ++i)
        if (filter[i] == '|')
            filter.SetAt(i, '\0');
    char file[MAX_PATH] = {};
    // At most 259 characters are copied into a buffer of zeros, so the text stays terminated
    // however long the name is.
    std::strncpy(file, m_fileName.GetString(), MAX_PATH - 1);
    const CString title = m_title.IsEmpty() ? Text(IDS_ED_SAVEAS_TITLE) : m_title;
    OPENFILENAME ofn{};
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400;
    ofn.hwndOwner = ::GetActiveWindow();
    ofn.lpstrFilter = filter.GetString();
    // The type index is 1-based: 1 for a sound whose target extension is "wav", 2 for others and
    // when there is no sound.
    ofn.nFilterIndex = m_sound && m_sound->GetFileExt(TRUE) == "wav" ? 1 : 2;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = m_folder.GetString();
    ofn.lpstrTitle = title.GetString();
    // OFN_OVERWRITEPROMPT is left out because CheckSaveAsPath asks about replacing. With the flag
    // the user would be asked twice.
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
    ofn.lCustData = reinterpret_cast<LPARAM>(this);
    ofn.lpfnHook = &DlgFileSaveAsMessProc;
    ofn.lpTemplateName = MAKEINTRESOURCE(m_sound && !m_sound->GetSourceName().IsEmpty() ? IDD_SAVEAS_EXTRA_DSS
                                                                                        : IDD_SAVEAS_EXTRA);
    // The previous object is put back afterwards, so a dialog opened while another is running does
    // not leave the outer one without its pointer.
    CSaveAsDlg* outer = g_running;
    g_running = this;
    const BOOL ok = ::GetSaveFileName(&ofn);
    g_running = outer;
    // A cancelled dialog and one that failed to open both end here.
    if (!ok) {
        if (m_sound)
            m_sound->SetSaveWFmtTo(nullptr);
        return IDCANCEL;
    }
    // The hook writes a completed name into this same buffer, so an extension it added is part of
    // the path.
    m_path = file;
    return IDOK;
}

// child is the window made from the extra template and its parent is the file dialog itself. The
// standard controls are therefore looked up in dlg and the added ones in child.
UINT_PTR DlgFileSaveAsMessProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
    CSaveAsDlg* self = g_running;
    CWaveFile* sound = self ? self->GetSound() : nullptr;
    HWND dlg = ::GetParent(child);
    switch (message) {
    case WM_INITDIALOG: {
        if (self)
            self->SetDialogWnd(dlg, child);
        ShowSaveFmt(child, sound ? sound->GetSaveWFmt() : nullptr);
        EnableMp3Button(child, sound);
        if (g_mode & SAVEAS_PREFIX) {
            // "prefix:" over the name label, the name field moved to 5 units after the text
            HWND label = ::GetDlgItem(dlg, FILEDLG_NAME_LABEL);
            HWND name = ::GetDlgItem(dlg, FILEDLG_NAME);
            if (label && name) {
                RECT lr{}, nr{};
                ::GetWindowRect(label, &lr);
                ::GetWindowRect(name, &nr);
                // The rectangles are in screen coordinates, while creating and moving child
                // windows takes the dialog's client coordinates.
                POINT lt{lr.left, lr.top}, nt{nr.left, nr.top};
                ::ScreenToClient(dlg, &lt);
                ::ScreenToClient(dlg, &nt);
                const CString text = Text(IDS_ED_PREFIX);
                RECT unit{0, 0, 5, 8};
                ::MapDialogRect(dlg, &unit);
                // unit.right is 5 dialog units in pixels, and an average character is 4 units
                // wide. If 5 units are 10 pixels, a text of 7 characters gets 7 * 10 * 4 / 5 + 2 =
                // 58 pixels.
                const int textWidth = text.GetLength() * unit.right * 4 / 5 + 2;
                const int left = lt.x + textWidth + unit.right;
                ::ShowWindow(label, SW_HIDE);
                HWND prefix = ::CreateWindowEx(
                    0, "STATIC", text, WS_CHILD | WS_VISIBLE, lt.x, lt.y, textWidth, lr.bottom - lr.top, dlg,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_SAVEAS_PREFIX)), nullptr, nullptr);
                // A window made by hand starts with the system font, so it takes over the one of
                // the label it replaces.
                if (prefix)
                    ::SendMessage(prefix, WM_SETFONT, ::SendMessage(label, WM_GETFONT, 0, 0), 0);
                // The right edge of the field stays put: its width shrinks by as much as its left
                // edge moves. From 80 to 108, a width of 300 becomes 272.
                if (left < nr.right - 20)
                    ::SetWindowPos(name, nullptr, left, nt.y, nr.right - nr.left - (left - nt.x),
                                   nr.bottom - nr.top, SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (!sound)
            return 0;
        if (LOWORD(wParam) == IDC_SAVEAS_CHANGE) {
            WFmtPtr chosen;
            const WAVEFORMATEX* old = sound->GetSaveWFmt();
            const int r = ChooseWFmtDlg(dlg, chosen, old);
            if (r == 1 && chosen && !IsEqualWFmt(chosen.get(), old)) {
                // Both flags are taken before SetSaveWFmtTo replaces the format that old points
                // to.
                const BOOL wasMp3 = old && old->wFormatTag == WAVE_FORMAT_MPEGLAYER3;
                const BOOL isMp3 = chosen->wFormatTag == WAVE_FORMAT_MPEGLAYER3;
                // 1 is a change to layer-3, -1 a change away from it. Going from one layer-3
                // format to another gives 0, which leaves the MP3 settings and the file type as
                // the user had them.
                const int direction = isMp3 && !wasMp3 ? 1 : wasMp3 && !isMp3 ? -1 : 0;
                ShowSaveFmt(child, chosen.get());
                sound->SetSaveWFmtTo(chosen.get());
                EnableMp3Button(child, sound);
                if (direction == 1) {
                    // A sound that is MP3 already passes its own settings on to the target; for
                    // others ReadMP3SaveOpt supplies them.
                    if (sound->IsMP3Fmt(FALSE))
                        sound->GetMP3SaveOpt() = sound->GetMP3Opt();
                    else
                        ReadMP3SaveOpt(&sound->GetMP3SaveOpt());
                }
                if (direction != 0)
                    SelectType(dlg, direction == 1 && sound->IsMP3File(TRUE) ? 1 : 0);
            } else if (r == -1) {
                theLastError.AddPoint("DlgFileSaveAsMessProc_1");
                dict::audio::ReportError();
            }
            return 1;
        }
        if (LOWORD(wParam) == IDC_SAVEAS_MP3) {
            // the save target's MP3 settings; the warning says what a plain MP3 file would lose
            const BOOL notes = !sound->IsFileNotesEmpty();
            const BOOL books = sound->GetBookmarks().GetListCount() > 0;
            const int warning = g_mode != SAVEAS_WHOLE ? MP3WARN_NONE
                                : notes && books       ? MP3WARN_NOTES_BOOKS
                                : notes                ? MP3WARN_NOTES
                                : books                ? MP3WARN_BOOKS
                                                       : MP3WARN_NONE;
            // Noted before the dialog opens, because that dialog works on the save settings and
            // can turn the target from a plain MP3 file into a WAVE file or back.
            const BOOL wasFile = sound->IsMP3File(TRUE);
            CMP3OptDlg mp3(CWnd::FromHandle(dlg), sound->GetMP3SaveOpt(), warning, TRUE);
            if (mp3.DoModal() == IDOK && sound->IsMP3File(TRUE) != wasFile)
                SelectType(dlg, sound->IsMP3File(TRUE) ? 1 : 0);
            return 1;
        }
        return 0;
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<OFNOTIFY*>(lParam);
        if (!n || !sound)
            return 0;
        if (n->hdr.code == CDN_TYPECHANGE && !(g_mode & SAVEAS_PREFIX)) {
            const DWORD index = n->lpOFN->nFilterIndex; // 1-based
            // An entry after the second has no extension of its own and follows the current
            // target.
            const char* ext = index == 1               ? ".wav"
                              : index == 2             ? ".mp3"
                              : sound->IsMP3File(TRUE) ? ".mp3"
                                                       : ".wav";
            char name[MAX_PATH] = {};
            ::GetDlgItemText(dlg, FILEDLG_NAME, name, MAX_PATH);
            // An empty field stays empty instead of becoming a bare ".wav". Otherwise just the
            // ending changes: "take.wav" becomes "take.mp3" for type 2.
            if (name[0]) {
                const PathParts p = SplitPath(name);
                ::SetDlgItemText(dlg, FILEDLG_NAME, p.driveDir + p.name + ext);
            }
            return 0;
        }
        if (n->hdr.code != CDN_FILEOK)
            return 0;
        // a conversion that cannot be made is refused before any name check
        const WAVEFORMATEX* from = sound->GetWFmt();
        const WAVEFORMATEX* to = sound->GetSaveWFmt();
        if (from && to && !IsEqualWFmt(from, to)) {
            // These take the formats between source and target and must live until CheckPossConv
            // has tried the whole chain.
            WFmtPtr p1, p2;
            if (!GetChainConv(from, p1, p2, to)) {
                theLastError.AddPoint("DlgFileSaveAsMessProc_2");
                dict::audio::ReportError();
                return Refuse(child);
            }
            const int possible = CheckPossConv(from, p1.get(), p2.get(), to);
            if (possible != 1) {
                CString tag;
                // -1 blames the source format and other failures the target, so the message names
                // the format concerned. Codes other than the two below keep the text already
                // recorded.
                QueryTagNameWFmt(possible == -1 ? from : to, tag);
                const DWORD code = theLastError.GetCode();
                if (code == 3)
                    theLastError.SetText(FormatRes(IDS_WF_DRV_DISABLED, tag));
                else if (code == 512)
                    theLastError.SetText(FormatRes(IDS_WF_DRV_NOCONV, tag));
                theLastError.AddPoint("DlgFileSaveAsMessProc_3");
                dict::audio::ReportError();
                return Refuse(child);
            }
        }
        CString path = n->lpOFN->lpstrFile;
        const CString before = path;
        // self cannot be null here: a sound was found above, and it came from self.
        const BOOL ok = CheckSaveAsPath(path, self->Facts(), [&](const CString& text, UINT type) {
            return ::MessageBox(dlg, text, nullptr, type);
        });
        if (!ok)
            return Refuse(child);
        // The path differs only when an extension was added. It goes into the dialog's buffer,
        // which DoModal reads, and into the name field, which the user sees.
        if (path != before) {
            std::strncpy(n->lpOFN->lpstrFile, path.GetString(), n->lpOFN->nMaxFile - 1);
            ::SetDlgItemText(dlg, FILEDLG_NAME, SplitPath(path).nameExt);
        }
        // Just one of the two templates need have this box, so a missing control is passed over.
        // For PCM cbSize carries no meaning and 18 bytes are stored; a layer-3 format with cbSize
        // 12 takes 30.
        if (HWND dss = ::GetDlgItem(child, IDC_SAVEAS_DSS_DEFAULT))
            if (::SendMessage(dss, BM_GETCHECK, 0, 0) == BST_CHECKED && to)
                if (COptProf* store = dict::audio::GetOptions())
                    store->SetBin("DSSSaveWFmt", reinterpret_cast<const BYTE*>(to),
                                  static_cast<int>(to->wFormatTag == WAVE_FORMAT_PCM ? 18 : 18 + to->cbSize),
                                  FALSE);
        // The name has the last word over the type list: "a.wav" sets 1 even if the MP3 type was
        // chosen.
        if (!(g_mode & SAVEAS_PREFIX) && sound->IsMP3Fmt(TRUE))
            sound->GetMP3SaveOpt().MP3TypeFile = ExtOf(path).CompareNoCase(".wav") == 0 ? 1 : 0;
        return 0;
    }
    default:
        return 0;
    }
}
