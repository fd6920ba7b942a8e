// Readers of raw MPEG audio and DSS files. The MPEG frame reader and the DSS import are not part
// of this build yet: both refuse the file as not valid, so OpenWFile fails cleanly for them.

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "TextHelpers.h"
#include "WaveFile.h"

BOOL CWaveFile::OpenMP3File(const char* path) {
    theLastError.Set("CWaveFile::OpenMP3File_1", 0, FormatRes(IDS_WF_NOT_VALID, path), HexDumpTextSz(path),
                     0);
    dict::audio::ReportError();
    return FALSE;
}

int CWaveFile::OpenDSSFile(const char* path) {
    theLastError.Set("CWaveFile::OpenDSSFile_1", 0, FormatRes(IDS_WF_NOT_VALID, path), HexDumpTextSz(path),
                     0);
    dict::audio::ReportError();
    return 0;
}

BOOL CWaveFile::AlignPosMP3(DWORD* position) const {
    // Without a frame index a position stays where it is (frame alignment comes with the reader).
    if (position && *position > m_length)
        *position = m_length;
    return TRUE;
}
