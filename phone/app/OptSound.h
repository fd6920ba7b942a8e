#pragma once
// The "Sound" page: the format telephone calls are recorded in and the local playback device of
// the server's own player.

#include "OptionPage.h"
#include "WaveFormat.h"

#include <vector>

class COptSound : public OptionPage {
public:
    explicit COptSound(COpt* sheet);

    void RestoreDefault() override;
    void SetStates() override;
    void FillControls() override;
    void ReadParam() override;
    BOOL IsModified() override;
    BOOL OnOKExt() override;
    void ChangeFormat();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnChangeFormat();
    afx_msg void OnDevice();
    DECLARE_MESSAGE_MAP()

private:
    const WAVEFORMATEX* Format() const;
    void ShowFormat();
    // The application's default recording format.
    static std::vector<BYTE> DefaultFormat();

    CString m_locDevPlay;
    std::vector<BYTE> m_format;
};

// The bytes of a format block that are stored: 18 for PCM, else 18 plus its extra size.
int StoredWFmtSize(const std::vector<BYTE>& format);
