#pragma once
// The bookmarks of one sound: points and intervals with a note text, kept consistent with edits,
// undone through snapshots and change lists, and stored in a WAV file's "cue " and LIST "adtl"
// chunks.

#include "CString.h"
#include "Collections.h"
#include "WaveFormat.h"
#include "WinTypes.h"

#include <memory>
#include <vector>

class CWaveFile;

// What another program wrote for a cue point beyond what a bookmark holds: its "note" text
// beside the "labl" name, the fields and text of its "ltxt", and sub-chunks of other kinds,
// written back as they were read while the bookmark's text is still the one they gave.
struct BookKeep {
    bool hadLabel = false;
    CString label;
    bool hasNote = false;
    CString note;
    bool hasLtxt = false;
    BYTE ltxtFields[12] = {}; // purpose, country, language, dialect, code page
    std::vector<BYTE> ltxtText;
    std::vector<BYTE> other; // whole sub-chunks (header, body, pad); the first body word is the id
};

struct Bookmark {
    CString text;    // the note (lines separated by CR LF)
    DWORD start = 0; // byte position in the file format
    DWORD end = 0;   // = start for a point
    DWORD id = 0;    // bits 28-31 the kind, bits 0-27 the serial
    std::shared_ptr<const BookKeep> kept; // read from a file, or null
};

// One step of a bookmark undo.
struct BookChange {
    int kind = 0; // 1 add, 2 delete, 3 set start, end and text, 4 set start and end
    CString text;
    DWORD start = 0;
    DWORD end = 0;
    DWORD id = 0;
};

using BookmarkArray = CArray<Bookmark>;
using BookChangeArray = CArray<BookChange>;

constexpr DWORD BOOK_ALL_BITS = 0xFFFFFFFFu;

inline int BookKind(DWORD id) {
    return static_cast<int>(id >> 28);
}
inline DWORD BookSerial(DWORD id) {
    return id & 0x0FFFFFFFu;
}

class CBookmarks {
public:
    explicit CBookmarks(CWaveFile* sound);

    // The bookmark kind of a recording event bit (1 -> 1, 2 -> 2, 4 -> 3 ... 128 -> 8, else 0).
    static int EventKind(DWORD eventBit);
    // Kind in bits 28-31, and a serial above every one in the list (at least 2).
    DWORD NewID(int kind) const;

    // --- file exchange ---
    // The body of a "cue " chunk, or of a LIST "adtl" chunk after its list type ("adtl").
    void ReadChunk(const char* id, const BYTE* body, DWORD size);
    // Drops labels without a cue point and renumbers the serials 1..n; returns the count.
    int FinishLoad();
    // Writes (or with a null buffer measures) the "cue " and LIST "adtl" chunks; 0 when there is
    // nothing to write. With range only bookmarks inside [a, b], positions relative to a. A target
    // format other than the file format converts positions, limited to limit when it is not 0.
    DWORD WriteChunks(BYTE* buffer, BOOL range, DWORD a, DWORD b, const WAVEFORMATEX* target, DWORD limit);
    std::vector<BYTE> MakeChunks(BOOL range, DWORD a, DWORD b, const WAVEFORMATEX* target, DWORD limit);
    void AlignAll();
    void AddIndexMarks(const DWORD* timesMs, int count);

    // --- adding, moving, reading ---
    DWORD AddBookmark(DWORD start, DWORD end);
    DWORD AddRecBookmark();
    DWORD AddEventBookmark(DWORD eventBit, const char* text, DWORD position);
    // 1 moved, -1 overlapping interval (*id gets it), -2 another bookmark at the same time (*id
    // gets it), 0 bad request or unknown id.
    int MoveBookmark(DWORD* id, DWORD start, DWORD end);
    void SetText(DWORD id, const char* text);
    void SetStart(DWORD id, DWORD position);
    void SetEnd(DWORD id, DWORD position);
    CString GetText(DWORD id, BOOL firstLine) const;
    DWORD GetStart(DWORD id) const;
    DWORD GetEnd(DWORD id) const;
    double GetStartSec(DWORD id) const;
    double GetEndSec(DWORD id) const;
    BOOL IsInterval(DWORD id) const;
    BOOL IsDiffPos(DWORD a, DWORD b) const;
    DWORD FindOverlap(DWORD start, DWORD end, DWORD excluded) const;
    DWORD FindAtTime(DWORD position, DWORD excluded) const;
    int FindIndex(DWORD id) const;
    DWORD GetID(int index) const;
    int GetListCount() const { return static_cast<int>(m_list.GetSize()); }
    int ComparePos(DWORD a, DWORD b) const;
    BOOL GetDispTexts(DWORD id, CString* note, CString* position, CString* length) const;

    // --- keeping the list consistent with edits ---
    BOOL ShiftPos(BOOL atOrAfter, DWORD position, DWORD length, BOOL grow, const BookmarkArray* exclusion);
    void DeleteRange(DWORD position, DWORD length);
    void DeleteInside(DWORD position, DWORD length, const BookmarkArray* exclusion);
    void DeleteIDs(const DWORD* ids, int count);
    void RemoveAll();

    // --- undo ---
    void SaveState();
    void GetChanges(BookChangeArray& changes) const;
    void ApplyChanges(const BookChangeArray& changes);

    const BookmarkArray& GetList() const { return m_list; }

private:
    // Tenths of a second of a position in the file format.
    long long Tenths(DWORD position) const;
    const WAVEFORMATEX* Fmt() const;
    Bookmark* Find(DWORD id);
    const Bookmark* Find(DWORD id) const;

    BookmarkArray m_list;
    CWaveFile* m_sound;
    BookmarkArray m_snapshot;
};
