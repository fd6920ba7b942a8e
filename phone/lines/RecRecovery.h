#pragma once
// What is left of a recording whose process was killed: a WAV file whose header still gives the
// sizes of its last update, seconds short of the audio behind it. The header is made to agree
// with the audio present, so the recording can be filed like any other.

#include "WinTypes.h"

// Makes the sizes in a WAV file's header (RIFF, data and, for block codecs, fact) agree with the
// audio present; a last block cut in the middle is taken off. A file whose chunks already account
// for every byte is left as it is. TRUE when the file is a WAV with a right header now, with the
// bytes of audio in *dataBytes; FALSE for a file that is not a WAV or cannot be written.
BOOL RepairWavHeader(const char* path, ULONGLONG* dataBytes = nullptr);

class CUsers;

// At the server's start, before any line answers: every recording a server killed in a call (or
// a call whose save failed) left under its "Active-" name in a user's folders gets the header of
// its audio and is filed as that user's recording (the name without the prefix), marked as
// recovered in the event log, with the jobs that follow a save (alert, e-mail, copies). A file
// without any audio is removed. The rename is the step that files it: a recording is filed once,
// whenever the server is stopped. Returns the number of recordings filed.
int RecoverActiveRecordings(CUsers& users);
