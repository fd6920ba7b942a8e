#pragma once
// The alert job of a saved recording: what the call session hands the main window when the
// user's pop-up or sound alert is on. The main window runs it (pop-up window, alert sounds
// through its own engine) and frees it.

#include "CString.h"

class CAlertJob {
public:
    int IsWnd = 0;    // show the pop-up window
    int IsPlay = 0;   // play the alert sound
    int TypeFile = 0; // 1 the global alert sound, 0 the user's own
    CString UserName;
    CString File; // the alert sound file
};
