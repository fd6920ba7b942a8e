/*
 * Moves the MP3 settings between an MP3TagFields object and the controls of whichever window is
 * passed in. The lists have to be filled before a type or genre can be selected in them. The text
 * fields, type and switch travel through Exchange, while the genre has its own pair of routines,
 * because it is looked up by entry data and not by position.
 */
#include "MP3TagFields.h"

#include "DlgHelpers.h"
#include "mp3tagres.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/WinUser.h"

void MP3TagFields::FillLists(HWND dlg) {
    HWND typeList = ::GetDlgItem(dlg, IDC_MP3_TYPE);
    ::SendMessage(typeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("MP3"));
    ::SendMessage(typeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("WAVE"));
    HWND genreList = ::GetDlgItem(dlg, IDC_MP3_GENRE);
    for (int g = 0; g < kGenres; ++g) {
        // Genre names are consecutive string resources: genre 101 is string 64768 + 101 = 64869.
        const CString name = dict::options::Str(kGenreText + static_cast<UINT>(g));
        // CB_ADDSTRING returns where the entry landed, which in a sorted list need not be g, so
        // the number is attached at that position.
        const LRESULT at =
            ::SendMessage(genreList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        ::SendMessage(genreList, CB_SETITEMDATA, static_cast<WPARAM>(at), g);
    }
}

void MP3TagFields::Exchange(CDataExchange* dx) {
    DDX_CBIndex(dx, IDC_MP3_TYPE, type);
    DDX_Check(dx, IDC_MP3_USETAG, useTag);
    DDX_Text(dx, IDC_MP3_TITLE, title);
    // Each length check directly follows the exchange of its own field, as it refers to the
    // control handled last.
    DDV_MaxChars(dx, title, 30);
    DDX_Text(dx, IDC_MP3_ARTIST, artist);
    DDV_MaxChars(dx, artist, 30);
    DDX_Text(dx, IDC_MP3_ALBUM, album);
    DDV_MaxChars(dx, album, 30);
    DDX_Text(dx, IDC_MP3_COMMENT, comment);
    DDV_MaxChars(dx, comment, 30);
    DDX_Text(dx, IDC_MP3_YEAR, year);
    DDV_MaxChars(dx, year, 4);
}

void MP3TagFields::SelectGenre(HWND dlg) const {
    HWND list = ::GetDlgItem(dlg, IDC_MP3_GENRE);
    LRESULT pick = -1;
    // With genre 255 the count becomes 0, the loop is skipped and pick stays -1, which clears the
    // selection.
    const LRESULT count = genre < kGenres ? ::SendMessage(list, CB_GETCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i)
        if (::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == genre)
            pick = i;
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(pick), 0);
}

BYTE MP3TagFields::SelectedGenre(HWND dlg) {
    HWND list = ::GetDlgItem(dlg, IDC_MP3_GENRE);
    const LRESULT sel = ::SendMessage(list, CB_GETCURSEL, 0, 0);
    if (sel < 0)
        return kNoGenre;
    const LRESULT data = ::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
    // The range check also catches the -1 of a failed query and keeps the cast to BYTE from
    // cutting a larger number.
    return data < 0 || data >= kGenres ? kNoGenre : static_cast<BYTE>(data);
}

void MP3TagFields::EnableTag(HWND dlg) const {
    // Works from the members, not the controls, so they must be up to date before the call.
    const BOOL mp3 = type == 0;
    ::EnableWindow(::GetDlgItem(dlg, IDC_MP3_USETAG), mp3);
    for (int id : {IDC_MP3_TITLE, IDC_MP3_ARTIST, IDC_MP3_ALBUM, IDC_MP3_COMMENT, IDC_MP3_YEAR, IDC_MP3_GENRE,
                   IDC_MP3_CLEAR})
        ::EnableWindow(::GetDlgItem(dlg, id), mp3 && useTag);
}

// Changes the members alone and leaves type and useTag as they are; the controls still have to be
// refreshed from them.
void MP3TagFields::Clear() {
    title.Empty();
    artist.Empty();
    album.Empty();
    comment.Empty();
    year.Empty();
    genre = kNoGenre;
}
