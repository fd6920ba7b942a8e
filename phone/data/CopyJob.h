#pragma once
// The copy job of a saved recording: what the call session hands the main window after a save
// when the user's copy to a folder or to FTP is on. The copy worker owns it and frees it.

#include "CString.h"

#include <vector>

class CCopyJob {
public:
    int UserId = -1;  // the user's record id (-1: the anonymous user)
    CString Path;     // full path of the saved recording
    int Priority = 0; // saved as a priority recording
    int IsCopyFold = 0;
    int IsCopyFtp = 0;
    int IsDel = 0; // delete the saved file once every copy of it is made
    CString Fold;  // copy folder, without trailing slash
    CString FtpAddress;
    CString FtpFold; // without trailing slash
    CString FtpAccount;
    CString FtpPassword;
    // The folders recordings are saved in. A recording read back from a retry queue is deleted
    // only when it lies inside one of them (or inside the folder of this job's recording).
    std::vector<CString> RecFolds;
    // No recording of its own (Path is empty): the user's retry queues are worked off, at start-up
    // and on the retry timer, so that a user who never saves again still gets his copies.
    BOOL RetryOnly = FALSE;
    // The job's pending entry beside the data file (see WritePendingCopy): the worker removes it
    // once the job's copies are in the retry queues on disk. Empty: none.
    CString PendingFile;
};
