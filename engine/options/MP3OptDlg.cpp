#include "MP3OptDlg.h"

#include "DlgHelpers.h"
#include "dialogsres.h"

#include "WaveFile.h"

#include "DataExchange.h"
#include "WinApp.h"

#include <cstring>

namespace {
constexpr UINT kGenreText = 64768;
constexpr int kGenres = 148;
// offsets of the ID3v1 fields
constexpr int kTitle = 3, kArtist = 33, kAlbum = 63, kYear = 93, kComment = 97, kGenre = 127;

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
    int n = 0;
    while (n < width && field[n])
        ++n;
    return TrimEnd(CString(reinterpret_cast<const char*>(field), n));
}

CMP3OptDlg::CMP3OptDlg(CWnd* parent, MP3SaveOpt& opt, int warning, BOOL typeChoice)
    : CDialog(IDD_MP3OPT, parent), m_opt(opt), m_warning(warning), m_typeChoice(typeChoice),
      m_type(opt.MP3TypeFile == 1 ? 1 : 0), m_useTag(opt.MP3UseTag ? 1 : 0) {
    const BYTE* t = opt.tag;
    m_title = TagField(t + kTitle, 30);
    m_artist = TagField(t + kArtist, 30);
    m_album = TagField(t + kAlbum, 30);
    m_year = TagField(t + kYear, 4);
    m_comment = TagField(t + kComment, 30);
    m_genre = t[kGenre];
}

BOOL CMP3OptDlg::OnInitDialog() {
    HWND type = ::GetDlgItem(m_hWnd, IDC_MP3_TYPE);
    ::SendMessage(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("MP3"));
    ::SendMessage(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("WAVE"));
    HWND genre = ::GetDlgItem(m_hWnd, IDC_MP3_GENRE);
    for (int g = 0; g < kGenres; ++g) {
        const CString name = dict::options::Str(kGenreText + static_cast<UINT>(g));
        const LRESULT at = ::SendMessage(genre, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        ::SendMessage(genre, CB_SETITEMDATA, static_cast<WPARAM>(at), g);
    }
    CDialog::OnInitDialog();
    SelectGenre();
    Enable();
    return TRUE;
}

void CMP3OptDlg::SelectGenre() {
    HWND genre = ::GetDlgItem(m_hWnd, IDC_MP3_GENRE);
    ::SendMessage(genre, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    if (m_genre >= kGenres)
        return;
    const int n = static_cast<int>(::SendMessage(genre, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (::SendMessage(genre, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == m_genre)
            ::SendMessage(genre, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

void CMP3OptDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_CBIndex(dx, IDC_MP3_TYPE, m_type);
    DDX_Check(dx, IDC_MP3_USETAG, m_useTag);
    DDX_Text(dx, IDC_MP3_TITLE, m_title);
    DDV_MaxChars(dx, m_title, 30);
    DDX_Text(dx, IDC_MP3_ARTIST, m_artist);
    DDV_MaxChars(dx, m_artist, 30);
    DDX_Text(dx, IDC_MP3_ALBUM, m_album);
    DDV_MaxChars(dx, m_album, 30);
    DDX_Text(dx, IDC_MP3_YEAR, m_year);
    DDV_MaxChars(dx, m_year, 4);
    DDX_Text(dx, IDC_MP3_COMMENT, m_comment);
    DDV_MaxChars(dx, m_comment, 30);
}

void CMP3OptDlg::Enable() {
    const BOOL mp3 = m_type == 0;
    const BOOL fields = mp3 && m_useTag;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MP3_TYPE), m_typeChoice);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_MP3_USETAG), mp3);
    for (int id : {IDC_MP3_TITLE, IDC_MP3_ARTIST, IDC_MP3_ALBUM, IDC_MP3_YEAR, IDC_MP3_COMMENT, IDC_MP3_GENRE,
                   IDC_MP3_CLEAR})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), fields);
}

void CMP3OptDlg::OnTypeChange() {
    UpdateData(TRUE);
    Enable();
}

void CMP3OptDlg::OnUseTag() {
    UpdateData(TRUE);
    Enable();
}

void CMP3OptDlg::OnClear() {
    m_title = m_artist = m_album = m_comment = m_year = "";
    m_genre = 255;
    UpdateData(FALSE);
    SelectGenre();
}

void CMP3OptDlg::OnOK() {
    if (!UpdateData(TRUE))
        return;
    const int stored = m_opt.MP3TypeFile == 1 ? 1 : 0;
    if (m_type != stored && m_type == 0 && m_warning != MP3WARN_NONE) {
        const UINT text = m_warning == MP3WARN_NOTES_BOOKS ? 58746
                          : m_warning == MP3WARN_NOTES     ? 58745
                                                           : 58744;
        if (AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
    }
    m_title = TrimEnd(m_title);
    m_artist = TrimEnd(m_artist);
    m_album = TrimEnd(m_album);
    m_comment = TrimEnd(m_comment);
    BYTE tag[128] = {};
    std::memcpy(tag, "TAG", 3);
    PutField(tag, kTitle, 30, m_title);
    PutField(tag, kArtist, 30, m_artist);
    PutField(tag, kAlbum, 30, m_album);
    PutField(tag, kYear, 4, m_year);
    PutField(tag, kComment, 30, m_comment);
    HWND genre = ::GetDlgItem(m_hWnd, IDC_MP3_GENRE);
    const LRESULT sel = ::SendMessage(genre, CB_GETCURSEL, 0, 0);
    tag[kGenre] =
        sel < 0 ? 255 : static_cast<BYTE>(::SendMessage(genre, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    std::memcpy(m_opt.tag, tag, sizeof tag);
    m_opt.MP3TypeFile = m_type;
    m_opt.MP3UseTag = m_useTag;
    EndDialog(IDOK);
}

BOOL CMP3OptDlg::PreTranslateMessage(MSG* msg) {
    // Ctrl+A in an edit selects its whole text
    if (msg->message == WM_KEYDOWN && msg->wParam == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        char cls[16] = "";
        ::GetClassName(msg->hwnd, cls, sizeof cls);
        if (::GetParent(msg->hwnd) == m_hWnd && std::strcmp(cls, "EDIT") == 0) {
            ::SendMessage(msg->hwnd, EM_SETSEL, 0, -1);
            ::SendMessage(msg->hwnd, EM_SCROLLCARET, 0, 0);
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}
