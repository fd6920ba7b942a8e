#pragma once
// The "Auto Save" page: when the recorder closes the recording into a file and starts a new
// one by itself, the smallest file, the folder and the name of the files, and (through the
// notification dialog) how the user hears that a file was saved.

#include "OptFold.h"
#include "OptPage.h"

class COptAutoSave : public COptPage {
public:
    COptAutoSave();
    ~COptAutoSave() override;
    DECLARE_OPT_PAGE_VALUES();
    BOOL Validate() override;
    void InitPage() override;

    COptFold::Folder m_folder;
    CString m_prefix;
    CString m_prefixStored;
    int m_type = 1;
    int m_typeStored = 1;
    double m_pauseSize = 15.0;
    int m_minSize = 0;
    int m_whenStart = 0;
    int m_whenPause = 0;
    // the notification values
    int m_flash = 0;
    int m_beep = 0;
    int m_hertz = 2000;
    int m_msec = 100;
    int m_play = 0;
    CString m_file;

protected:
    afx_msg void OnWhenStart();
    afx_msg void OnWhenPause();
    afx_msg void OnBrowse();
    afx_msg void OnNotify();
    DECLARE_MESSAGE_MAP()

private:
    // The test file the prefix makes in the folder: made new and removed again.
    BOOL TryPrefix();
    HBITMAP m_picture = nullptr;
};

// TRUE when the text can stand in a file name as it is: no path separator, no character that
// file names may not hold, nothing that would name a folder instead.
BOOL IsPlainFileNamePart(const CString& text);
