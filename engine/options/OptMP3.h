#pragma once
// The "Using MP3" page: whether new MP3 recordings are plain MP3 files or WAVE files, and the
// 128-byte tag of plain MP3 files (title, artist, album, comment, year, genre).

#include "OptPage.h"

class COptMP3 : public COptPage {
public:
    COptMP3();
    void RestoreDefaults() override;
    BOOL IsDefault() override;
    void UpdateControls() override;
    BOOL Validate() override { return ValidateData(); }
    BOOL Save() override;
    void InitPage() override;
    void Load() override;
    void DoDataExchange(CDataExchange* dx) override;

    static constexpr int kGenres = 148;
    static constexpr UINT kGenreText = 64768; // + genre number
    static constexpr BYTE kNoGenre = 255;

    int m_type = 0;
    int m_useTag = 0;
    CString m_title, m_artist, m_album, m_comment, m_year;
    BYTE m_genre = kNoGenre;

protected:
    afx_msg void OnClear();
    DECLARE_MESSAGE_MAP()

private:
    void SelectGenre();
    BYTE SelectedGenre() const;
    // The stored genre as the page holds it: -1 and other values out of 0..254 are no genre.
    static BYTE GenreByte(int stored) {
        return stored < 0 || stored > 254 ? kNoGenre : static_cast<BYTE>(stored);
    }
};
