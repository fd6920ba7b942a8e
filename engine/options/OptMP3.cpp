#include "OptMP3.h"

#include "AppOptProf.h"
#include "DataExchange.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(COptMP3, COptPage)
ON_CBN_SELCHANGE(IDC_MP3_TYPE, &COptMP3::OnValueChangedCmd)
ON_BN_CLICKED(IDC_MP3_USETAG, &COptMP3::OnValueChangedCmd)
ON_EN_CHANGE(IDC_MP3_TITLE, &COptMP3::OnSetModified)
ON_EN_CHANGE(IDC_MP3_ARTIST, &COptMP3::OnSetModified)
ON_EN_CHANGE(IDC_MP3_ALBUM, &COptMP3::OnSetModified)
ON_EN_CHANGE(IDC_MP3_COMMENT, &COptMP3::OnSetModified)
ON_EN_CHANGE(IDC_MP3_YEAR, &COptMP3::OnSetModified)
ON_CBN_SELCHANGE(IDC_MP3_GENRE, &COptMP3::OnSetModified)
ON_BN_CLICKED(IDC_MP3_CLEAR, &COptMP3::OnClear)
END_MESSAGE_MAP()

COptMP3::COptMP3() : COptPage(IDD_OPT_MP3) {}

void COptMP3::InitPage() {
    SendDlgItemMessage(IDC_MP3_TYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("MP3"));
    SendDlgItemMessage(IDC_MP3_TYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("WAVE"));
    for (int g = 0; g < kGenres; ++g) {
        CString name;
        name.LoadString(kGenreText + static_cast<UINT>(g));
        const LRESULT at =
            SendDlgItemMessage(IDC_MP3_GENRE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        SendDlgItemMessage(IDC_MP3_GENRE, CB_SETITEMDATA, static_cast<WPARAM>(at), g);
    }
}

void COptMP3::Load() {
    CAppOptProf& w = Work();
    m_type = w.GetInt("MP3TypeFile");
    m_useTag = w.GetBool("MP3UseTag");
    m_title = w.GetStr("MP3TagTitle");
    m_artist = w.GetStr("MP3TagArtist");
    m_album = w.GetStr("MP3TagAlbum");
    m_comment = w.GetStr("MP3TagComm");
    m_year = w.GetStr("MP3TagYear");
    m_genre = GenreByte(w.GetInt("MP3TagGenre"));
    SelectGenre();
}

void COptMP3::SelectGenre() {
    const LRESULT count = SendDlgItemMessage(IDC_MP3_GENRE, CB_GETCOUNT);
    LRESULT pick = -1;
    for (LRESULT i = 0; i < count && m_genre != kNoGenre; ++i)
        if (SendDlgItemMessage(IDC_MP3_GENRE, CB_GETITEMDATA, static_cast<WPARAM>(i)) == m_genre)
            pick = i;
    SendDlgItemMessage(IDC_MP3_GENRE, CB_SETCURSEL, static_cast<WPARAM>(pick));
}

BYTE COptMP3::SelectedGenre() const {
    const LRESULT sel = SendDlgItemMessage(IDC_MP3_GENRE, CB_GETCURSEL);
    return sel < 0 ? kNoGenre
                   : GenreByte(static_cast<int>(
                         SendDlgItemMessage(IDC_MP3_GENRE, CB_GETITEMDATA, static_cast<WPARAM>(sel))));
}

void COptMP3::DoDataExchange(CDataExchange* dx) {
    DDX_CBIndex(dx, IDC_MP3_TYPE, m_type);
    DDX_Check(dx, IDC_MP3_USETAG, m_useTag);
    DDX_Text(dx, IDC_MP3_TITLE, m_title);
    DDV_MaxChars(dx, m_title, 30);
    DDX_Text(dx, IDC_MP3_ARTIST, m_artist);
    DDV_MaxChars(dx, m_artist, 30);
    DDX_Text(dx, IDC_MP3_ALBUM, m_album);
    DDV_MaxChars(dx, m_album, 30);
    DDX_Text(dx, IDC_MP3_COMMENT, m_comment);
    DDV_MaxChars(dx, m_comment, 30);
    DDX_Text(dx, IDC_MP3_YEAR, m_year);
    DDV_MaxChars(dx, m_year, 4);
}

void COptMP3::UpdateControls() {
    EnableItem(IDC_MP3_USETAG, m_type == 0);
    const BOOL tag = m_type == 0 && m_useTag;
    for (int id : {IDC_MP3_TITLE, IDC_MP3_ARTIST, IDC_MP3_ALBUM, IDC_MP3_COMMENT, IDC_MP3_YEAR, IDC_MP3_GENRE,
                   IDC_MP3_CLEAR})
        EnableItem(id, tag);
}

void COptMP3::OnClear() {
    m_title.Empty();
    m_artist.Empty();
    m_album.Empty();
    m_comment.Empty();
    m_year.Empty();
    m_genre = kNoGenre;
    UpdateData(FALSE);
    SelectGenre();
    SetModified();
}

BOOL COptMP3::Save() {
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    w.SetInt("MP3TypeFile", m_type, FALSE);
    w.SetBool("MP3UseTag", m_useTag, FALSE);
    w.SetStr("MP3TagTitle", m_title, FALSE);
    w.SetStr("MP3TagArtist", m_artist, FALSE);
    w.SetStr("MP3TagAlbum", m_album, FALSE);
    w.SetStr("MP3TagComm", m_comment, FALSE);
    w.SetStr("MP3TagYear", m_year, FALSE);
    m_genre = SelectedGenre();
    w.SetInt("MP3TagGenre", m_genre, FALSE);
    m_bModified = FALSE;
    return TRUE;
}

void COptMP3::RestoreDefaults() {
    CAppOptProf& w = Work();
    m_type = w.GetDefInt("MP3TypeFile");
    m_useTag = w.GetDefBool("MP3UseTag");
    m_title = w.GetDefStr("MP3TagTitle");
    m_artist = w.GetDefStr("MP3TagArtist");
    m_album = w.GetDefStr("MP3TagAlbum");
    m_comment = w.GetDefStr("MP3TagComm");
    m_year = w.GetDefStr("MP3TagYear");
    m_genre = GenreByte(w.GetDefInt("MP3TagGenre"));
    SelectGenre();
    COptPage::RestoreDefaults();
}

BOOL COptMP3::IsDefault() {
    CAppOptProf& w = Work();
    return m_type == w.GetDefInt("MP3TypeFile") && m_useTag == w.GetDefBool("MP3UseTag") &&
           SelectedGenre() == GenreByte(w.GetDefInt("MP3TagGenre")) &&
           m_title == w.GetDefStr("MP3TagTitle") && m_artist == w.GetDefStr("MP3TagArtist") &&
           m_album == w.GetDefStr("MP3TagAlbum") && m_comment == w.GetDefStr("MP3TagComm") &&
           m_year == w.GetDefStr("MP3TagYear");
}
