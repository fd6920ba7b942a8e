#pragma once
// The "Using MP3" page: whether new MP3 recordings are plain MP3 files or WAVE files, and the
// 128-byte tag of plain MP3 files (title, artist, album, comment, year, genre).

#include "MP3TagFields.h"
#include "OptPage.h"

class COptMP3 : public COptPage {
public:
    COptMP3();
    DECLARE_OPT_PAGE_VALUES();
    void InitPage() override;

    MP3TagFields m_tag;

protected:
    afx_msg void OnClear();
    DECLARE_MESSAGE_MAP()
};
