/*
 * Lets the user edit the type and the ID3v1 tag of an MP3 save. The constructor unpacks the
 * caller's 128-byte tag into m_tag, DoDataExchange moves m_tag to and from the controls, and OnOK
 * packs it again. The caller's options are written only at the end of OnOK, so leaving the dialog
 * earlier changes nothing.
 */
#include "MP3OptDlg.h"

#include "dialogsres.h"

#include "WaveFile.h"

#include "WinApp.h"

#include <cstring>

namespace {
// offsets of the ID3v1 fields
constexpr int kTitle = 3, kArtist = 33, kAlbum = 63, kYear = 93, kComment = 97, kGenre = 127;

// Cuts longer text to the field: a 40-character title keeps its first 30. No terminator is
// written, so shorter text relies on the buffer being zeroed beforehand.
void PutField(BYTE* tag, int at, int width, const CString& text) {
    const int n = std::min(width, text.GetLength());
    std::memcpy(tag + at, text.GetString(), static_cast<size_t>(n));
}

CString TrimEnd(CString s) {
    int n = s.GetLength();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
        --n;
    return s.Left(n);
}
} // namespace

BEGIN_MESSAGE_MAP(CMP3OptDlg, CDialog)
ON_CBN_SELCHANGE(IDC_MP3_TYPE, &CMP3OptDlg::OnTypeChange)
ON_BN_CLICKED(IDC_MP3_USETAG, &CMP3OptDlg::OnUseTag)
ON_BN_CLICKED(IDC_MP3_CLEAR, &CMP3OptDlg::OnClear)
END_MESSAGE_MAP()

CString CMP3OptDlg::TagField(const BYTE* field, int width) {
    // Bounded by the width, since a completely filled field has no terminating zero.
    int n = 0;
    while (n < width && field[n])
        ++n;
    return TrimEnd(CString(reinterpret_cast<const char*>(field), n));
}

CMP3OptDlg::CMP3OptDlg(CWnd* parent, MP3SaveOpt& opt, int warning, BOOL typeChoice)
    : CDialog(IDD_MP3OPT, parent), m_opt(opt), m_warning(warning), m_typeChoice(typeChoice) {
    const BYTE* t = opt.tag;
    m_tag.type = opt.MP3TypeFile == 1 ? 1 : 0;
    m_tag.useTag = opt.MP3UseTag ? 1 : 0;
    m_tag.title = TagField(t + kTitle, 30);
    m_tag.artist = TagField(t + kArtist, 30);
    m_tag.album = TagField(t + kAlbum, 30);
    m_tag.year = TagField(t + kYear, 4);
    m_tag.comment = TagField(t + kComment, 30);
    m_tag.genre = t[kGenre];
}

BOOL CMP3OptDlg::OnInitDialog() {
    // The lists must be filled first: the base call runs the data exchange, which can select only
    // entries that exist.
    MP3TagFields::FillLists(m_hWnd);
    CDialog::OnInitDialog();
    m_tag.SelectGenre(m_hWnd);
    Enable();
    return TRUE;
}

void CMP3OptDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    m_tag.Exchange(dx);
}

void CMP3OptDlg::Enable() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MP3_TYPE), m_typeChoice);
    m_tag.EnableTag(m_hWnd);
}

void CMP3OptDlg::OnTypeChange() {
    // Enable works from m_tag, so the controls are read into it first.
    UpdateData(TRUE);
    Enable();
}

void CMP3OptDlg::OnUseTag() {
    UpdateData(TRUE);
    Enable();
}

void CMP3OptDlg::OnClear() {
    m_tag.Clear();
    UpdateData(FALSE);
    m_tag.SelectGenre(m_hWnd);
}

void CMP3OptDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    const int stored = m_opt.MP3TypeFile == 1 ? 1 : 0;
    // Asks only when the type changes from 1 to 0 and the caller gave a warning. No is the default
    // button, and any answer but Yes keeps the dialog open with nothing stored.
    if (m_tag.type != stored && m_tag.type == 0 && m_warning != MP3WARN_NONE) {
        const UINT text = m_warning == MP3WARN_NOTES_BOOKS ? 58746
                          : m_warning == MP3WARN_NOTES     ? 58745
                                                           : 58744;
        if (AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
    }
    m_tag.title = TrimEnd(m_tag.title);
    m_tag.artist = TrimEnd(m_tag.artist);
    m_tag.album = TrimEnd(m_tag.album);
    m_tag.comment = TrimEnd(m_tag.comment);
    // Built in a fresh zeroed buffer, so no bytes of a longer old title or comment remain behind
    // the new text.
    BYTE tag[128] = {};
    std::memcpy(tag, "TAG", 3);
    PutField(tag, kTitle, 30, m_tag.title);
    PutField(tag, kArtist, 30, m_tag.artist);
    PutField(tag, kAlbum, 30, m_tag.album);
    PutField(tag, kYear, 4, m_tag.year);
    PutField(tag, kComment, 30, m_tag.comment);
    tag[kGenre] = MP3TagFields::SelectedGenre(m_hWnd);
    std::memcpy(m_opt.tag, tag, sizeof tag);
    m_opt.MP3TypeFile = m_tag.type;
    m_opt.MP3UseTag = m_tag.useTag;
    EndDialog(IDOK);
}

BOOL CMP3OptDlg::PreTranslateMessage(MSG* msg) {
    // Ctrl+A in an edit selects its whole text
    if (msg->message == WM_KEYDOWN && msg->wParam == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        char cls[16] = "";
        ::GetClassName(msg->hwnd, cls, sizeof cls);
        // Only edits placed directly on the dialog qualify; one inside a combo box has the combo
        // box as its parent.
        if (::GetParent(msg->hwnd) == m_hWnd && std::strcmp(cls, "EDIT") == 0) {
            ::SendMessage(msg->hwnd, EM_SETSEL, 0, -1);
            ::SendMessage(msg->hwnd, EM_SCROLLCARET, 0, 0);
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}
