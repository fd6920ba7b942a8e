#pragma once
// The "Using MP3" page: whether new MP3 recordings are plain MP3 files or WAVE files, and the
// 128-byte tag of plain MP3 files (title, artist, album, comment, year, genre).

#include "MP3TagFields.h"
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

    MP3TagFields m_tag;

protected:
    afx_msg void OnClear();
    DECLARE_MESSAGE_MAP()
};
