/*
 * Moves the MP3 type and tag values between the sheet's working copy, one MP3TagFields and the
 * controls. ReadTag fills the struct for loading, restoring and comparing, so the three agree on
 * what a stored or default value means. The genre has calls of its own: SelectGenre shows it in
 * the list and SelectedGenre reads it back when the page saves or compares.
 */
#include "OptMP3.h"

#include "AppOptProf.h"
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

namespace {
// The page's values from the working copy's settings or from their defaults.
MP3TagFields ReadTag(CAppOptProf& w, bool defaults) {
    auto num = [&](const char* name) { return defaults ? w.GetDefInt(name) : w.GetInt(name); };
    auto text = [&](const char* name) { return defaults ? w.GetDefStr(name) : w.GetStr(name); };
    MP3TagFields t;
    t.type = num("MP3TypeFile");
    t.useTag = defaults ? w.GetDefBool("MP3UseTag") : w.GetBool("MP3UseTag");
    t.title = text("MP3TagTitle");
    t.artist = text("MP3TagArtist");
    t.album = text("MP3TagAlbum");
    t.comment = text("MP3TagComm");
    t.year = text("MP3TagYear");
    const int genre = num("MP3TagGenre");
    // -1 and other values out of 0..254 are no genre
    t.genre = genre < 0 || genre > 254 ? MP3TagFields::kNoGenre : static_cast<BYTE>(genre);
    return t;
}
} // namespace

void COptMP3::InitPage() {
    MP3TagFields::FillLists(m_hWnd);
}

void COptMP3::Load() {
    m_tag = ReadTag(Work(), false);
    m_tag.SelectGenre(m_hWnd);
}

void COptMP3::DoDataExchange(CDataExchange* dx) {
    m_tag.Exchange(dx);
}

void COptMP3::UpdateControls() {
    m_tag.EnableTag(m_hWnd);
}

void COptMP3::OnClear() {
    m_tag.Clear();
    // The emptied texts go to the controls first; the genre list is then set by its own call, as
    // after a load.
    UpdateData(FALSE);
    m_tag.SelectGenre(m_hWnd);
    SetModified();
}

BOOL COptMP3::Save() {
    // An untouched page writes nothing. A stored genre of 300 is shown as no genre, but the store
    // keeps 300 until some value of the page changes and is saved.
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    w.SetInt("MP3TypeFile", m_tag.type, FALSE);
    w.SetBool("MP3UseTag", m_tag.useTag, FALSE);
    w.SetStr("MP3TagTitle", m_tag.title, FALSE);
    w.SetStr("MP3TagArtist", m_tag.artist, FALSE);
    w.SetStr("MP3TagAlbum", m_tag.album, FALSE);
    w.SetStr("MP3TagComm", m_tag.comment, FALSE);
    w.SetStr("MP3TagYear", m_tag.year, FALSE);
    m_tag.genre = MP3TagFields::SelectedGenre(m_hWnd);
    w.SetInt("MP3TagGenre", m_tag.genre, FALSE);
    m_bModified = FALSE;
    return TRUE;
}

void COptMP3::RestoreDefaults() {
    m_tag = ReadTag(Work(), true);
    m_tag.SelectGenre(m_hWnd);
    // The base call comes last because it writes m_tag to the controls, marks the page modified
    // and disables the button.
    COptPage::RestoreDefaults();
}

BOOL COptMP3::IsDefault() {
    const MP3TagFields d = ReadTag(Work(), true);
    return m_tag.type == d.type && m_tag.useTag == d.useTag &&
           MP3TagFields::SelectedGenre(m_hWnd) == d.genre && m_tag.title == d.title &&
           m_tag.artist == d.artist && m_tag.album == d.album && m_tag.comment == d.comment &&
           m_tag.year == d.year;
}
