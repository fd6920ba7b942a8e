#pragma once
// The "StartUp" page: what the program does when it starts (minimise, start playback or
// recording, load the last-used file or a given one).

#include "OptPage.h"

class COptStartUp : public COptPage {
public:
    explicit COptStartUp(UINT templateId);
    DECLARE_OPT_PAGE_VALUES();
    BOOL Validate() override;

    int m_min = 0;
    int m_play = 0;
    int m_rec = 0;
    int m_loadLast = 0;
    int m_loadThis = 0;
    CString m_file;

protected:
    afx_msg void OnRec();
    afx_msg void OnPlay();
    afx_msg void OnLoadLast();
    afx_msg void OnLoadThis();
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()

private:
    // Reads the controls and clears `other` when both it and `self` are set.
    void Exclusive(const int& self, int& other);
};
