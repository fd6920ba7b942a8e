#pragma once
// The engine of one open sound. The sound is an edit list (a piece table of WaveSeg pieces) over
// two files: the opened file, which is only read, and a work file to which new audio is appended.
// Edits change only the edit list; a save writes the sound as the list describes it into a new
// file beside the target and puts it in the target's place in one rename.

#include "Bookmarks.h"
#include "CString.h"
#include "Collections.h"
#include "File64.h"
#include "WaveFmtUtil.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <memory>

class CWaveView;
class CIntermReusFile;
class CPlaySpeed;
class CRecFmt;
struct RecPipe;

// One piece of the edit list.
struct WaveSeg {
    DWORD start = 0;     // logical offset in the sound
    DWORD length = 0;    // bytes
    DWORD srcOffset = 0; // absolute offset in the source file
    int source = 0;      // 0 the opened file, 1 the work file
};
static_assert(sizeof(WaveSeg) == 16, "WaveSeg is 16 bytes");

class WaveSegArray : public CArray<WaveSeg> {
public:
    explicit WaveSegArray(int growBy = 10) : m_growBy(growBy) {}
    int GetGrowBy() const { return m_growBy; }
    void SetGrowBy(int growBy) { m_growBy = growBy; }

private:
    int m_growBy;
};

// The MP3 settings of a sound.
struct MP3SaveOpt {
    int MP3TypeFile = -1; // 0 raw frames, 1 RIFF WAVE with the MPEG layer-3 format, -1 not set
    BOOL MP3UseTag = FALSE;
    BYTE tag[128] = {};
};

// Modified flags.
constexpr int WFMOD_AUDIO = 1;
constexpr int WFMOD_MP3OPT = 2;
constexpr int WFMOD_BOOKS = 4;
constexpr int WFMOD_NOTES = 8;
constexpr int WFMOD_FORMAT = 16;

// String ids of the sound file engine.
constexpr UINT IDS_WF_CONVERT = 58529;       // "Convert:"
constexpr UINT IDS_WF_IS_FOLDER = 58646;     // ""%s" is a folder, not a sound file."
constexpr UINT IDS_WF_CUT_SHORT = 58647;     // "The file "%s" was cut short ..."
constexpr UINT IDS_WF_UNFINISHED = 58648;    // "The file "%s" was not finished ..."
constexpr UINT IDS_WF_CONV_EMPTY = 58649;    // "There is no sound to save in the '%s' format ..."
constexpr UINT IDS_WF_NOT_SUPPORTED = 58650; // "%s is not supported."
constexpr UINT IDS_WF_NOT_VALID = 58651;     // "The file "%s" is not a valid sound file."
constexpr UINT IDS_WF_UNSUPPORTED = 58652;   // "The file "%s" has an unsupported wave format."
constexpr UINT IDS_WF_DRV_DISABLED = 58697;  // "The '%s' driver is not enabled."
constexpr UINT IDS_WF_DRV_NOCONV = 58698;    // "The '%s' driver does not support this conversion."
constexpr UINT IDS_WF_CONV_FAILED = 58709;   // "File conversion failed."
constexpr UINT IDS_WF_SAVE_NOFOLDER = 58749; // "The folder '%s' for saving this file is not found."
constexpr UINT IDS_WF_UNTITLED = 61443;      // "Untitled"

namespace dict::audio {
// The samples (per channel) that bytes of audio in the format hold, as a decoder counts them.
DWORD ExactSampleCount(const WAVEFORMATEX* format, ULONGLONG bytes);
// A Xing or Info frame heading the MPEG stream of `bytes` bytes at `at` in the file is made to
// describe the stream as written (frame count, bytes, seek table, the encoder tag's CRCs). Throws
// the file's exceptions.
// With samples (per channel, not negative), the encoder's padding is set from them too.
void RefreshMpegInfoFrame(CFile64& file, ULONGLONG at, DWORD bytes, long long samples = -1);
} // namespace dict::audio

class CWaveFile {
public:
    explicit CWaveFile(CWaveView* view = nullptr);
    virtual ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // --- opening and reading ---
    // 0 failed (reported), 1 opened, 2 a DSS decode runs in the background.
    int OpenWFile(const char* path);
    BOOL OpenWAVFile(const char* path);
    void ReadInfoChunk(const BYTE* body, DWORD size);
    // Readers of the other file kinds.
    BOOL OpenMP3File(const char* path);
    // How the readers fail: the record of a format fault (a null tag keeps the record made on
    // the way) or of a file exception, then the report and the sound left empty.
    static void NoteOpenFault(const char* tag, DWORD code, const CString& details, const CString& path);
    static void NoteOpenFileExc(const char* tag, CFileException* e, const CString& path);
    void AbandonOpen();
    int OpenDSSFile(const char* path);
    UINT GetShareMode() const;
    DWORD SeekWave(DWORD position, int mode);
    DWORD ReadWave(void* buffer, DWORD count);
    CFile64* GetSegFile(int index);

    // --- edit list ---
    std::unique_ptr<WaveSegArray> CutSegs(DWORD position, DWORD count);
    DWORD CopySegs(DWORD position, DWORD count);
    DWORD InsertSegs(DWORD position, const WaveSegArray* list);
    void RenumberSegs();
    void UpdateLen();
    static DWORD GetSegsLen(const WaveSegArray* list);
    DWORD GetClipLen() const { return GetSegsLen(&m_clipSegs); }
    BOOL FindClipRange(double* start, double* end) const;
    const WaveSegArray& GetSegs() const { return m_segs; }
    WaveSegArray& GetSegsRef() { return m_segs; }
    WaveSegArray& GetClipSegs() { return m_clipSegs; }
    WaveSegArray& GetRecSegs() { return m_recSegs; }

    // --- work file ---
    BOOL CreateWorkFile(BOOL targetAllowed);
    void UpdateWorkHdr(BOOL final);
    BOOL WriteRentry(CFile* file, const void* buffer, DWORD count, DWORD still);
    CFile64& GetWorkFile() { return m_workFile; }
    CFile64& GetOpenedFile() { return m_openFile; }
    // Appends audio bytes at the work file's end and returns their offset there (the writer
    // stage and the insert operations use it); FALSE with the failure recorded.
    BOOL AppendWork(const void* buffer, DWORD count, DWORD* offset);

    // --- saving ---
    BOOL SaveFile(const char* path, BOOL selection);
    BOOL SaveFileStream(const char* path, BOOL selection);
    BOOL SaveFilePart();
    BOOL SaveFileConvert(const char* path, BOOL selection);
    CString ConvertFile(CWaveFile* source, const char* folder, const WAVEFORMATEX* target, BOOL selection,
                        const MP3SaveOpt* mp3);
    int MakeInfoChunk(BYTE* buffer) const;
    std::vector<BYTE> MakeInfo() const;

    // --- formats and positions ---
    void AlignPos(DWORD* position) const;
    BOOL AlignPosMP3(DWORD* position) const;
    void DropEmptyWFmt();
    void RestoreWFmt();
    void FreeKeptWFmt();
    void SetSaveWFmt(BOOL useKept);
    void KeepSaveWFmt();
    const WAVEFORMATEX* GetWFmt() const { return m_fileFmt.get(); }
    // Replaces the file format by a copy (null removes it); the names are refreshed.
    void SetWFmt(const WAVEFORMATEX* format);
    const WAVEFORMATEX* GetSaveWFmt() const { return m_saveFmt.get(); }
    void SetSaveWFmtTo(const WAVEFORMATEX* format) { m_saveFmt = CopyWFmt(format); }

    // --- recording support ---
    void CutRecTail();
    DWORD GetRecLenFile() const;
    BOOL CanEventBookmark() const;
    BOOL CanBookmark() const;
    // The work file is a raw MP3 target: it holds the audio without any header.
    BOOL IsRawMP3Target() const;
    // The work file is the recording's target file itself.
    BOOL IsWorkTarget() const;

    // --- recording pipeline ---
    BOOL StartRecWF(DWORD startPos, BOOL doubleSpeed);
    void QueueRecBuf(const void* buffer, DWORD length, DWORD events, const FILETIME* capture,
                     const FILETIME* eventTimes);
    void QueueStandBuf(const void* buffer, DWORD length, DWORD events, const FILETIME* capture,
                       const FILETIME* eventTimes);
    DWORD StopRec();
    BOOL StartRec1Thread();
    BOOL StartRec2Thread();
    BOOL StartStandThread();
    BOOL StartSBliteThread();
    void StopRec1Thread();
    void StopRec2Thread();
    void StopStandThread();
    void StopSBliteThread();
    void WriteRecData(const void* data, DWORD length, DWORD events, const FILETIME* eventTimes);
    DWORD GetRecBufSize() const;
    void AutoSaveSplit(BOOL fromPipeline);
    BOOL AutoSaveNextFile();
    void PassHeld();
    void DropHeld(BOOL fromPause);
    void SBlitePassHeld();
    void SBliteDropHeld();
    void Rec1_thread_proc();
    void Rec2_thread_proc();
    void Stand_thread_proc();
    void Slite_thread_proc();
    // Sets the abort flag of every stage (the view's handler of a stage failure).
    void AbortRecThreads();
    // The pipeline state (null before the first recording).
    RecPipe* GetRecPipe() const { return m_rec.get(); }

    // --- accessors ---
    int GetModified() const { return m_modified; }
    int SetModified(int set, int clear) { return m_modified = (m_modified | set) & ~clear; }
    void ClearModified() { m_modified = 0; }
    CString GetFileNotes() const { return m_notes; }
    CString GetRecComment() const { return m_recComment; }
    void SetFileNotes(const char* text, BOOL mark);
    void SetRecComment(const char* text, BOOL mark);
    BOOL IsFileNotesEmpty() const { return m_notes.IsEmpty(); }
    DWORD GetBlockAlign() const { return GetBlockAlignWFmt(m_fileFmt.get()); }
    double GetBlockSec() const { return GetBlockSecWFmt(m_fileFmt.get()); }
    DWORD GetAvgBytes() const { return GetAvgBytesWFmt(m_fileFmt.get()); }
    double GetLenSec() const { return BytesToSec(m_fileFmt.get(), m_length, 1); }
    ULONGLONG GetFileSize() const;
    DWORD GetLength() const { return m_length; }
    BOOL IsMP3Fmt(BOOL target) const;
    BOOL IsMP3File(BOOL target) const;
    CString GetFilePath() const;
    CString GetFileName(BOOL untitled, BOOL withExt) const;
    CString GetFileExt(BOOL target) const { return IsMP3File(target) ? "mp3" : "wav"; }
    BOOL GetFileTime(FILETIME* created, FILETIME* written);
    CBookmarks& GetBookmarks() { return *m_books; }
    const CBookmarks& GetBookmarks() const { return *m_books; }
    BookmarkArray* GetRecBookList() { return m_recBooks.get(); }
    void SetRecBookList(std::unique_ptr<BookmarkArray> list) { m_recBooks = std::move(list); }
    DWORD GetRecStartPos() const { return m_recStartPos; }
    BOOL GetInPlace() const { return m_inPlace; }
    BOOL GetHasFact() const { return m_hasFact; }
    BOOL IsCutShort() const { return m_cutShort; }
    // The bytes in front of the audio of a raw MP3 file that a raw MP3 save writes back (its
    // ID3v2 tag), empty when there are none.
    const std::vector<BYTE>& GetKeptHead() const { return m_keptHead; }
    // An APE tag behind the frames of a raw MP3 file, written back behind them by a save.
    const std::vector<BYTE>& GetKeptTail() const { return m_keptTail; }
    // The samples (per channel) that the logical range [a, b) of the sound holds, as a decoder
    // counts them, for the "fact" chunk of a save.
    DWORD GetExactSamples(DWORD a, DWORD b) const;
    DWORD GetAudioOffset() const { return m_audioOffset; }
    const CString& GetTagName() const { return m_tagName; }
    const CString& GetFmtDetails() const { return m_fmtDetails; }
    MP3SaveOpt& GetMP3Opt() { return m_mp3File; }
    MP3SaveOpt& GetMP3SaveOpt() { return m_mp3Save; }
    FILETIME GetStartTime() const { return m_startTime; }
    FILETIME GetStopTime() const { return m_stopTime; }
    void SetStartTime(const FILETIME& t) { m_startTime = t; }
    void SetStopTime(const FILETIME& t) { m_stopTime = t; }
    int GetPartCount() const { return m_partCount; }
    void SetPartCount(int n) { m_partCount = n; }
    void SetNewFile(BOOL on, const char* name) {
        m_newFile = on;
        m_newFileName = name ? name : "";
    }
    BOOL GetNewFile() const { return m_newFile; }
    const CString& GetNewFileName() const { return m_newFileName; }
    CWaveView* GetView() const { return m_view; }
    const CString& GetSourceName() const { return m_sourceName; }

    // Recording state the pipeline fills (also used by the tail cut).
    void SetRecStart(DWORD position, DWORD lengthAtStart) {
        m_recStartPos = position;
        m_recStartLen = lengthAtStart;
    }
    DWORD m_pauseCutPos = 0xFFFFFFFFu;
    FILETIME m_pauseCutTime{0, 0};
    BOOL m_pauseInProgress = FALSE;
    // Captured bytes of the running part in the capture format, and that format.
    ULONGLONG m_recCaptured = 0;
    WFmtPtr m_captureFmt;
    CRecFmt* m_recChain = nullptr;
    CRecFmt* m_playChain = nullptr;

    // Worker parameters of a background operation (the clipboard block of a paste travels in
    // m_workData, as a handle does not fit the int argument).
    CWaveFile* m_workOwner = nullptr;
    CString m_workPath;
    int m_workArg1 = 0;
    int m_workArg2 = 0;
    HGLOBAL m_workData = nullptr;

    // --- inserting, pasting and the clipboard; background operations ---
    // Start the worker for an insert, a save or a paste (g_WaitState set by the caller); FALSE
    // when it cannot start (then the view has been told the operation ended with 0).
    BOOL InsFileThread(const char* path, DWORD position);
    BOOL SaveFileThread(const char* path, BOOL selection);
    // Without data the program's own clipboard list is pasted at once.
    BOOL PasteClipThread(HGLOBAL data, DWORD position);
    // Bytes inserted, 0 on failure or cancel.
    DWORD InsFile(const char* path, DWORD position);
    DWORD InsWaveFile(CWaveFile* source, DWORD position);
    // data: a CF_WAVE image in global memory (its block's own size bounds the parse), or null.
    DWORD PasteClip(HGLOBAL data, DWORD position);
    // The clipboard list as a CF_WAVE image in a new global block (the caller or the clipboard
    // owns it), or null; as a numbered temporary sound file, or "".
    HGLOBAL CopyRenderToClip();
    CString CopyRenderToFile();
    // The format of a CF_WAVE image with the offset and length of its audio; null when the image
    // is not a usable RIFF WAVE image. The block form records its own lookup failures.
    static WFmtPtr ReadWFileHdrFromMem(HGLOBAL data, DWORD* dataLength, DWORD* dataOffset);
    static WFmtPtr ReadWFileHdrFromBytes(const BYTE* data, size_t size, DWORD* dataLength,
                                         DWORD* dataOffset);

    // --- playback ---
    // Makes the play chain, the conversions and the buffers; FALSE with the failure recorded.
    BOOL StartPlay();
    // Fills the view's play buffer with the next block: 1 ready, 0 nothing left, -1 failure (recorded).
    int ReadPlay(WAVEHDR* buffer, double speed, BOOL backward);
    // Releases the conversions and hands the position after playback to the view.
    void StopPlay();
    // A new play position; the speed changer's history is emptied.
    void SetPlayPos(DWORD position);
    DWORD GetPlayPos() const { return m_playPos; }
    // Bytes of file format read per block, and the largest bytes one block becomes in the device
    // format (the view's buffers hold 2.5 times that); 0 before StartPlay.
    DWORD GetPlayBlock() const;
    DWORD GetPlayOutBlock() const;
    // The format the playback device is opened with (the play chain's capture format), or null.
    const WAVEFORMATEX* GetPlayFmt() const;

    // Speed changer and play position (playback).
    struct PlaySpeedDeleter {
        void operator()(CPlaySpeed* p) const;
    };
    std::unique_ptr<CPlaySpeed, PlaySpeedDeleter> m_playSpeed;
    DWORD m_playPos = 0;

private:
    void RefreshNames();
    // Opened file closed and reopened read-only after a failed save onto it.
    void ReopenOpened(const CString& path);
    // Puts the finished temporary file into the target's place; FALSE with the failure recorded
    // under tagReplace (the target could not be replaced) or tagMove.
    BOOL CommitTemp(CFile64& temp, const CString& target, const char* tagReplace, const char* tagMove);
    BOOL WriteWavHeaderTo(CFile64& file, const WAVEFORMATEX* format, double seconds, ULONGLONG* riffPos,
                          ULONGLONG* factPos, ULONGLONG* dataPos);
    // Writes the chunks that follow the audio, then patches the sample count and the data and
    // RIFF sizes.
    BOOL FinishWav(CFile64& file, ULONGLONG riffPos, ULONGLONG factPos, ULONGLONG dataPos, DWORD dataBytes,
                   DWORD samples, const std::vector<BYTE>& books);
    BOOL UseRawMP3Layout(const WAVEFORMATEX* written, const MP3SaveOpt& opt) const;
    // What follows the frames of a raw MP3 file: the kept APE tag, then the ID3v1 tag if asked for.
    BOOL WriteRawTail(CFile64& file, const MP3SaveOpt& opt);
    // Copies up to count bytes from the read position inside its segment to the target's
    // position with the kernel's copy; both positions move on. 0 when it copied nothing (then
    // kernelOk is false when the kernel cannot copy between these files at all).
    DWORD CopyWaveTo(CFile64& target, DWORD count, bool& kernelOk);
    static BOOL IsSameID3Tag(const BYTE* a, const BYTE* b);

    CWaveView* m_view;
    WaveSegArray m_segs{10};
    WaveSegArray m_clipSegs{10};
    WaveSegArray m_recSegs{1};
    DWORD m_readPos = 0;
    int m_segCursor = -1;
    CFile64 m_openFile;
    CFile64 m_workFile;
    WavHdrOffs m_workHdr;
    WFmtPtr m_keptFmt;
    DWORD m_audioOffset = 0;
    ULONGLONG m_nonAudio = 0;
    int m_modified = 0;
    BOOL m_inPlace = TRUE;
    BOOL m_hasFact = FALSE;
    CString m_notes;
    CString m_recComment;
    CString m_sourceName;
    WFmtPtr m_fileFmt;
    WFmtPtr m_saveFmt;
    WFmtPtr m_keptSaveFmt;
    DWORD m_length = 0;
    CString m_tagName;
    CString m_fmtDetails;
    MP3SaveOpt m_mp3File;
    MP3SaveOpt m_mp3Save;
    MP3SaveOpt m_mp3Kept;
    DWORD m_recStartPos = 0;
    DWORD m_recStartLen = 0;
    std::unique_ptr<CBookmarks> m_books;
    std::unique_ptr<BookmarkArray> m_recBooks;
    FILETIME m_startTime{0, 0};
    FILETIME m_stopTime{0, 0};
    int m_partCount = 0;
    BOOL m_newFile = FALSE;
    CString m_newFileName;
    // The data chunk as the reader found it (offset of its body, its size).
    DWORD m_dataOffset = 0;
    DWORD m_dataSize = 0;
    // The opened file was cut short: its header claims more than it holds.
    BOOL m_cutShort = FALSE;
    // The sample count of the opened file's "fact" chunk (all bits set without one).
    DWORD m_factCount = 0xFFFFFFFFu;
    // INFO sub-chunks the engine has no member for (title, artist ...), as read with their
    // headers and pad bytes; written back behind its own.
    std::vector<BYTE> m_infoKept;
    std::vector<BYTE> m_keptHead;
    std::vector<BYTE> m_keptTail;
    void KeepLeadingTag();
    // Bytes of audio in the work file behind its header.
    ULONGLONG m_workAudio = 0;
    // The work file is the target file itself (not a temporary file).
    BOOL m_workIsTarget = FALSE;
    // The recording pipeline (made by the first recording).
    std::shared_ptr<RecPipe> m_rec;
    void RecConvProc(bool rec1);
    BOOL StartStage(int which);
    void StopStage(int which, bool drain);
    // Playback conversions and buffers, made by StartPlay.
    struct PlayState;
    struct PlayStateDeleter {
        void operator()(PlayState* p) const;
    };
    std::unique_ptr<PlayState, PlayStateDeleter> m_play;
    // MPEG audio played backwards: the frame table, and one block decoded afresh.
    void PrepareMp3Back(DWORD frameOut);
    long ReadMp3Back(DWORD count, DWORD* from);
    long ReadMp3Lead(DWORD count, DWORD* to);
    long DecodeMp3Frames(size_t i, size_t j);
    DWORD TrimMp3End(DWORD bytes);
};
