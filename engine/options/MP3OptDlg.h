#pragma once
// "Using MP3": one set of MP3 save settings: a plain MP3 file or a WAVE file around the MP3
// frames, and whether and with which fields an ID3v1 tag is written. Before a file with notes or
// bookmarks becomes a plain MP3 file the user is warned that they will be lost.

#include "CString.h"
#include "Dialog.h"
#include "MP3TagFields.h"

struct MP3SaveOpt;

// What the caller knows would be lost by the plain MP3 type.
constexpr int MP3WARN_NONE = 0;
constexpr int MP3WARN_NOTES_BOOKS = 1;
constexpr int MP3WARN_NOTES = 2;
constexpr int MP3WARN_BOOKS = 3;

class CMP3OptDlg : public CDialog {
public:
    CMP3OptDlg(CWnd* parent, MP3SaveOpt& opt, int warning, BOOL typeChoice);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // A text field of the tag: up to its width, to the first zero byte, blanks at the end cut.
    static CString TagField(const BYTE* field, int width);

protected:
    afx_msg void OnTypeChange();
    afx_msg void OnUseTag();
    afx_msg void OnClear();
    DECLARE_MESSAGE_MAP()

private:
    void Enable();

    MP3SaveOpt& m_opt;
    int m_warning;
    BOOL m_typeChoice;
    MP3TagFields m_tag;
};
