#pragma once
// What is left of a recording whose process was killed: a WAV file whose header still gives the
// sizes of its last update, seconds short of the audio behind it. The header is made to agree
// with the audio present, so the recording can be opened and filed like any other.

#include "WinTypes.h"

// Makes the sizes in a WAV file's header (RIFF, data and, for block codecs, fact) agree with the
// audio present; a last block cut in the middle is taken off. A file whose chunks already account
// for every byte is left as it is. TRUE when the file is a WAV with a right header now, with the
// bytes of audio in *dataBytes; FALSE for a file that is not a WAV or cannot be written.
BOOL RepairWavHeader(const char* path, ULONGLONG* dataBytes = nullptr);
