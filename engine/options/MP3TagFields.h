#pragma once
// The MP3 settings as the "Using MP3" page and the "Using MP3" dialog show them: the file type
// (0 MP3 file, 1 WAVE file), whether the ID3v1 tag is written, and the tag's text fields and
// genre. The two windows share the controls' ids and these routines.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

class CDataExchange;

struct MP3TagFields {
    static constexpr int kGenres = 148;
    static constexpr UINT kGenreText = 64768; // + genre number
    static constexpr BYTE kNoGenre = 255;

    int type = 0;
    int useTag = 0;
    CString title, artist, album, comment, year;
    BYTE genre = kNoGenre;

    // Fills the file type list ("MP3", "WAVE") and the genre list (each genre's name with its
    // number as the entry's data).
    static void FillLists(HWND dlg);
    // The file type, the tag switch and the text fields with their lengths (30, year 4).
    void Exchange(CDataExchange* dx);
    // Selects the genre in its list (none for no genre or a number the list does not have).
    void SelectGenre(HWND dlg) const;
    // The genre of the list's selection; no genre without one.
    static BYTE SelectedGenre(HWND dlg);
    // The tag switch is enabled for MP3 files, the fields and "Clear" while the tag is used.
    void EnableTag(HWND dlg) const;
    // Empties the text fields and takes no genre.
    void Clear();
};
