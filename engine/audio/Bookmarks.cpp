/*
 * Keeps the bookmarks of a sound, as byte positions in its data, and carries them through loading,
 * saving, editing and undo. Loading feeds the file's chunks to ReadChunk in any order and ends
 * with FinishLoad, which drops incomplete entries and renumbers the rest; MakeChunks writes the
 * same chunks back. SaveState before an edit and GetChanges after it give the list of changes that
 * ApplyChanges uses to go back. An id carries the kind in its top four bits and a serial number
 * below, and two positions count as the same when they fall in the same tenth of a second.
 */
#include "Bookmarks.h"

#include "RiffChunk.h"
#include "TextHelpers.h"
#include "WaveFile.h"
#include "WaveFmtUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {
bool IsStartKind(int kind) {
    return kind == 1 || kind == 2 || kind == 4 || kind == 7;
}
bool IsStopKind(int kind) {
    return kind == 3 || kind == 5 || kind == 6 || kind == 8;
}

bool InList(const BookmarkArray* list, DWORD id) {
    if (!list)
        return false;
    for (const Bookmark& b : *list)
        if (b.id == id)
            return true;
    return false;
}

// Works in 64 bits and stops at 0 and 0xFFFFFFFF, so a shift can't wrap a position round to the
// other end of the sound.
DWORD ClampAdd(DWORD v, long long d) {
    long long r = static_cast<long long>(v) + d;
    if (r < 0)
        return 0;
    if (r > 0xFFFFFFFFll)
        return 0xFFFFFFFFu;
    return static_cast<DWORD>(r);
}

// Samples of a byte position: its seconds (exact) times the sample rate, + 0.49, truncated.
DWORD BytesToSamples(const WAVEFORMATEX* f, DWORD bytes) {
    if (!f || !f->nAvgBytesPerSec)
        return 0;
    // At 16000 bytes and 8000 samples a second, byte 8000 is 0.5 s and gives 4000.49, so sample
    // 4000. The 0.49 makes up for a quotient that comes out just below a whole number. The limit
    // is tested first because converting a double too large for a DWORD is undefined.
    double s = static_cast<double>(bytes) / f->nAvgBytesPerSec * f->nSamplesPerSec + 0.49;
    return s >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(s);
}

// Bytes of a sample count: its seconds (exact) times the byte rate, truncated.
DWORD SamplesToBytes(const WAVEFORMATEX* f, DWORD samples) {
    if (!f || !f->nSamplesPerSec)
        return 0;
    double b = static_cast<double>(samples) / f->nSamplesPerSec * f->nAvgBytesPerSec;
    return b >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(b);
}

} // namespace

CBookmarks::CBookmarks(CWaveFile* sound) : m_sound(sound) {}

const WAVEFORMATEX* CBookmarks::Fmt() const {
    return m_sound ? m_sound->GetWFmt() : nullptr;
}

// Turns a single event bit into its kind, so 16 gives 5. No bit or several bits at once give 0,
// the kind of a plain bookmark.
int CBookmarks::EventKind(DWORD bit) {
    switch (bit) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 8:
        return 4;
    case 16:
        return 5;
    case 32:
        return 6;
    case 64:
        return 7;
    case 128:
        return 8;
    default:
        return 0;
    }
}

DWORD CBookmarks::NewID(int kind) const {
    DWORD highest = 0;
    for (const Bookmark& b : m_list)
        highest = std::max(highest, BookSerial(b.id));
    // One above the highest serial in use, whatever its kind, so later bookmarks have higher
    // serials and DeleteRange can tell the order of events at one position. The first serial in an
    // empty list is 2; kind 3 after serial 7 gives 0x30000008.
    DWORD serial = std::max<DWORD>(1, highest) + 1;
    return (static_cast<DWORD>(kind & 0xF) << 28) + (serial & 0x0FFFFFFFu);
}

// The tenth of a second a position falls in, the measure for "same place" in the searches. At
// 16000 bytes a second, 8000 and 8800 both give 5 (5.49 and 5.99 rounded down), while 8900 gives
// 6.
long long CBookmarks::Tenths(DWORD position) const {
    const WAVEFORMATEX* f = Fmt();
    if (!f || !f->nAvgBytesPerSec)
        return 0;
    return static_cast<long long>(
        std::floor(static_cast<double>(position) / f->nAvgBytesPerSec * 10.0 + 0.49));
}

// The pointer leads into the array and holds only until a bookmark is added or removed; look it up
// again after either.
Bookmark* CBookmarks::Find(DWORD id) {
    int i = FindIndex(id);
    return i < 0 ? nullptr : &m_list[i];
}

const Bookmark* CBookmarks::Find(DWORD id) const {
    int i = FindIndex(id);
    return i < 0 ? nullptr : &m_list.GetData()[i];
}

// ---------------------------------------------------------------------------------------------
// File exchange

void CBookmarks::ReadChunk(const char* id, const BYTE* body, DWORD size) {
    if (!id || !body)
        return;
    const WAVEFORMATEX* f = Fmt();
    if (IdIs(reinterpret_cast<const BYTE*>(id), "cue ")) {
        if (size < 4)
            return;
        // The entries are counted by the chunk's size and not by the number stored in its first
        // four bytes, so a wrong count can't lead past the end. The subtraction can't go below
        // zero: off starts at 4 with size at least 4, and moves on by 24 only when 24 bytes were
        // left.
        for (DWORD off = 4; size - off >= 24; off += 24) {
            const BYTE* p = body + off;
            // Only points that lie in the data chunk itself are taken; their sample offset is at
            // byte 20 of the entry.
            if (!IdIs(p + 8, "data") || GetLE32(p + 12) != 0)
                continue;
            DWORD cueId = GetLE32(p);
            DWORD pos = SamplesToBytes(f, GetLE32(p + 20));
            // The bookmark may exist already, made by a label that came before the cue chunk; it
            // then gets its position here and keeps its text.
            if (Bookmark* b = Find(cueId)) {
                b->start = b->end = pos;
            } else {
                Bookmark nb;
                nb.start = nb.end = pos;
                nb.id = cueId;
                m_list.Add(nb);
            }
        }
        return;
    }
    if (!IdIs(reinterpret_cast<const BYTE*>(id), "adtl"))
        return;
    // What the walk finds beyond the labels, by cue point id; joined to the bookmarks at its end.
    std::map<DWORD, BookKeep> keep;
    auto textOf = [](const BYTE* t, DWORD n) {
        // the text without its NUL byte; a text without one is taken whole
        DWORD len = 0;
        while (len < n && t[len])
            ++len;
        return CString(reinterpret_cast<const char*>(t), static_cast<int>(len));
    };
    ForEachSubChunk(body, size, [&](const BYTE* h, const BYTE* p, DWORD sub) {
        // The first four bytes of each sub-chunk are the cue point's id, so one with nothing after
        // them is ignored.
        if (sub > 4) {
            DWORD subId = GetLE32(p);
            if (IdIs(h, "labl")) {
                CString text = textOf(p + 4, sub - 4);
                keep[subId].hadLabel = true;
                keep[subId].label = text;
                if (Bookmark* b = Find(subId)) {
                    b->text = text;
                } else {
                    Bookmark nb;
                    nb.text = text;
                    // The label came before its cue point. The mark BOOK_ALL_BITS means "no
                    // position yet"; FinishLoad removes the bookmark if none follows.
                    nb.start = nb.end = BOOK_ALL_BITS;
                    nb.id = subId;
                    m_list.Add(nb);
                }
            } else if (IdIs(h, "note")) {
                keep[subId].hasNote = true;
                keep[subId].note = textOf(p + 4, sub - 4);
            } else if (IdIs(h, "ltxt") && sub >= 8) {
                DWORD len = SamplesToBytes(f, GetLE32(p + 4));
                if (Bookmark* b = Find(subId))
                    if (b->start != BOOK_ALL_BITS)
                        b->end = ClampAdd(b->start, len);
                // The three further fields and the text aren't used for positions; they are kept
                // so that MakeChunks can write them back unchanged.
                if (sub >= 20) {
                    BookKeep& k = keep[subId];
                    k.hasLtxt = true;
                    std::memcpy(k.ltxtFields, p + 8, sizeof k.ltxtFields);
                    k.ltxtText.assign(p + 20, p + sub);
                }
            } else {
                KeepSubChunk(keep[subId].other, h, sub);
            }
        }
    });
    for (auto& [cueId, k] : keep) {
        // A cue point with a label and nothing else needs no record, since its text alone is
        // enough to write it again.
        if (!k.hasNote && !k.hasLtxt && k.other.empty())
            continue;
        Bookmark* b = Find(cueId);
        if (!b) {
            // a note for a cue point that has not come yet, like a label
            Bookmark nb;
            nb.start = nb.end = BOOK_ALL_BITS;
            nb.id = cueId;
            m_list.Add(nb);
            // Looked up after the Add, because the list holds its own copy of nb and that copy is
            // the one to fill.
            b = Find(cueId);
        }
        // The note becomes the text's further lines (the whole text without a label); the text
        // of a region serves only a bookmark that has none.
        if (k.hasNote && !k.note.IsEmpty())
            b->text = b->text.IsEmpty() ? k.note : b->text + "\r\n" + k.note;
        if (b->text.IsEmpty() && k.hasLtxt)
            b->text = textOf(k.ltxtText.data(), static_cast<DWORD>(k.ltxtText.size()));
        if (!k.hadLabel)
            k.label = "";
        // Const and shared, so copies of the bookmark can point to the same record. MakeChunks
        // compares the present text with it to see whether the user has changed it.
        b->kept = std::make_shared<const BookKeep>(std::move(k));
    }
}

// Must run once all chunks are read, since a label's position may come from a later one. Ids from
// the file are replaced by place in the list: 0x30000009 in second place becomes 0x30000002, with
// the kind kept. Ids taken before this call are no longer valid.
int CBookmarks::FinishLoad() {
    // Backwards, so that a removal doesn't move the entries still to be looked at.
    for (INT_PTR i = m_list.GetSize() - 1; i >= 0; --i)
        if (m_list[i].start == BOOK_ALL_BITS || m_list[i].end == BOOK_ALL_BITS)
            m_list.RemoveAt(i);
    for (INT_PTR i = 0; i < m_list.GetSize(); ++i)
        m_list[i].id = (m_list[i].id & 0xF0000000u) | static_cast<DWORD>(i + 1);
    return static_cast<int>(m_list.GetSize());
}

// Builds the cue chunk and the list of texts, or nothing when no bookmark qualifies. With range
// set, only bookmarks wholly inside a to b, ends included, are written, and their positions count
// from a. The limit is applied only when the positions are converted to another format.
std::vector<BYTE> CBookmarks::MakeChunks(BOOL range, DWORD a, DWORD b, const WAVEFORMATEX* target,
                                         DWORD limit) {
    std::vector<BYTE> out;
    const WAVEFORMATEX* f = Fmt();
    if (!target)
        target = f;
    bool convert = target != f && !IsEqualWFmt(target, f);
    struct Row {
        DWORD id;
        DWORD start, end;
        bool interval;
        CString text;
        const BookKeep* kept;
    };
    std::vector<Row> rows;
    for (const Bookmark& bm : m_list) {
        if (range && !(a <= bm.start && bm.end <= b))
            continue;
        DWORD base = range ? a : 0;
        // Whether it is an interval is settled before the conversion: if both ends then round to
        // the same block, it is still written as a region, of length 0. The kept record is
        // borrowed from m_list, which doesn't change during this call.
        Row r{bm.id, bm.start - base, bm.end - base, bm.start < bm.end, bm.text, bm.kept.get()};
        if (convert) {
            auto conv = [&](DWORD pos) {
                DWORD x = 0;
                if (f && f->nAvgBytesPerSec) {
                    // The same moment at the other byte rate: 8000 at 16000 bytes a second becomes
                    // 2000 at 4000. Rounding to whole blocks comes next and the limit last, since
                    // rounding could lift the position above it.
                    double v = static_cast<double>(pos) / f->nAvgBytesPerSec * target->nAvgBytesPerSec;
                    x = v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(v);
                }
                RoundNearest(x, GetBlockAlignWFmt(target));
                if (limit && x > limit)
                    x = limit;
                return x;
            };
            r.start = conv(r.start);
            r.end = conv(r.end);
        }
        rows.push_back(r);
    }
    if (rows.empty())
        return out;
    Put4(out, "cue ");
    // The count field plus 24 bytes for each entry: two bookmarks give 52.
    Put32(out, static_cast<DWORD>(4 + 24 * rows.size()));
    Put32(out, static_cast<DWORD>(rows.size()));
    for (const Row& r : rows) {
        // the position in samples, as the programs read it that go by this field, and the offset
        DWORD sample = BytesToSamples(target, r.start);
        Put32(out, r.id);
        Put32(out, sample);
        Put4(out, "data");
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, sample);
    }
    size_t listPos = out.size();
    Put4(out, "LIST");
    // Place for the list's size, which is filled in at the end when it is known.
    Put32(out, 0);
    Put4(out, "adtl");
    auto putText = [&](const char* kind, DWORD id, const CString& text) {
        // The size counts the id and the closing NUL but not the padding byte: a text of 4
        // characters gives 9, and one more byte follows to keep the next sub-chunk on an even
        // offset.
        DWORD sub = 4 + static_cast<DWORD>(text.GetLength()) + 1;
        Put4(out, kind);
        Put32(out, sub);
        Put32(out, id);
        out.insert(out.end(), text.GetString(), text.GetString() + text.GetLength());
        out.push_back(0);
        if (sub & 1)
            out.push_back(0);
    };
    for (const Row& r : rows) {
        const BookKeep* k = r.kept;
        // A text still made of the label and note that were read goes back as those two.
        bool asRead = false;
        if (k && k->hasNote) {
            // Must join label and note exactly as ReadChunk does. If the two ways differ, an
            // unchanged text looks edited and its note is written into the label.
            CString composed = !k->hadLabel || k->label.IsEmpty() ? k->note
                               : k->note.IsEmpty()                ? k->label
                                                                  : k->label + "\r\n" + k->note;
            asRead = r.text == composed;
        }
        // An edited text goes out whole as a label, without a separate note, since the note is
        // already part of it. A text read from a note alone gets no label it never had.
        if (!asRead || k->hadLabel)
            putText("labl", r.id, asRead ? k->label : r.text);
        if (asRead)
            putText("note", r.id, k->note);
        if (r.interval) {
            bool own = k && k->hasLtxt;
            DWORD sub = 20 + (own ? static_cast<DWORD>(k->ltxtText.size()) : 0);
            Put4(out, "ltxt");
            Put32(out, sub);
            Put32(out, r.id);
            Put32(out, BytesToSamples(target, r.end >= r.start ? r.end - r.start : 0));
            if (own) {
                out.insert(out.end(), k->ltxtFields, k->ltxtFields + sizeof k->ltxtFields);
                out.insert(out.end(), k->ltxtText.begin(), k->ltxtText.end());
                if (sub & 1)
                    out.push_back(0);
            } else {
                Put32(out, 0);
                Put32(out, 0);
                Put32(out, 0);
            }
        }
        if (k && !k->other.empty()) {
            // the other sub-chunks of this cue point, under its id as written now
            size_t at = out.size();
            out.insert(out.end(), k->other.begin(), k->other.end());
            // FinishLoad may have given the bookmark a new id, so the id behind each 8-byte header
            // is overwritten. The step expects every kept sub-chunk with its header and padded to
            // an even length.
            for (size_t q = at; q + 12 <= out.size();) {
                DWORD sub = GetLE32(&out[q + 4]);
                PutLE32(&out[q + 8], r.id);
                q += 8 + sub + (sub & 1);
            }
        }
    }
    PutLE32(&out[listPos + 4], static_cast<DWORD>(out.size() - listPos - 8));
    return out;
}

// With a null buffer it only returns the size, so a caller can ask first and then pass a buffer at
// least that large. Both calls need the same arguments and an unchanged list.
DWORD CBookmarks::WriteChunks(BYTE* buffer, BOOL range, DWORD a, DWORD b, const WAVEFORMATEX* target,
                              DWORD limit) {
    std::vector<BYTE> v = MakeChunks(range, a, b, target, limit);
    if (buffer && !v.empty())
        std::memcpy(buffer, v.data(), v.size());
    return static_cast<DWORD>(v.size());
}

void CBookmarks::AlignAll() {
    if (!m_sound)
        return;
    for (Bookmark& b : m_list) {
        m_sound->AlignPos(&b.start);
        m_sound->AlignPos(&b.end);
    }
}

void CBookmarks::AddIndexMarks(const DWORD* timesMs, int count) {
    if (!timesMs || !m_sound)
        return;
    for (int i = 1; i <= count; ++i) {
        ULONGLONG p = SecToBytes(Fmt(), timesMs[i - 1] / 1000.0);
        DWORD pos = p > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(p);
        // Aligned before the search, so the position compared is the one that would be stored.
        m_sound->AlignPos(&pos);
        // A mark in the same tenth as an existing bookmark is skipped but keeps its number: if the
        // second of three is skipped, the texts are "01" and "03".
        if (FindAtTime(pos, 0))
            continue;
        Bookmark b;
        b.text = FormatStr("%.2d", i);
        b.start = b.end = pos;
        b.id = NewID(0);
        m_list.Add(b);
    }
}

// ---------------------------------------------------------------------------------------------
// Adding, moving, reading

DWORD CBookmarks::AddBookmark(DWORD start, DWORD end) {
    if (!m_sound || !m_sound->CanBookmark())
        return 0;
    if (end == 0)
        end = start;
    // Taken before the change, so that GetChanges can tell afterwards what this call did.
    SaveState();
    // A bookmark that starts in the same tenth is moved to the new position and keeps its id and
    // text, so no second one appears beside it.
    DWORD id = FindAtTime(start, 0);
    if (id) {
        Bookmark* b = Find(id);
        b->start = start;
        b->end = end;
    } else {
        Bookmark b;
        b.start = start;
        b.end = end;
        b.id = id = NewID(0);
        m_list.Add(b);
    }
    m_sound->SetModified(WFMOD_BOOKS, 0);
    return id;
}

DWORD CBookmarks::AddRecBookmark() {
    if (!m_sound || !m_sound->CanBookmark())
        return 0;
    DWORD pos = m_sound->GetRecLenFile() + m_sound->GetRecStartPos();
    BookmarkArray* rec = m_sound->GetRecBookList();
    // Only the bookmarks of this recording are compared; pressing twice within a tenth of a second
    // returns the first id again.
    if (rec)
        for (const Bookmark& b : *rec)
            if (Tenths(b.start) == Tenths(pos))
                return b.id;
    Bookmark b;
    b.start = b.end = pos;
    b.id = NewID(0);
    m_list.Add(b);
    // Both lists get the same id. ShiftPos and DeleteInside go by the id to spare the bookmarks of
    // a list passed as exclusion.
    if (rec)
        rec->Add(b);
    m_sound->SetModified(WFMOD_BOOKS, 0);
    return b.id;
}

// Adds without looking for neighbours, so several events may share one position; their rising
// serials keep the order in which they came.
DWORD CBookmarks::AddEventBookmark(DWORD eventBit, const char* text, DWORD position) {
    Bookmark b;
    b.text = text ? text : "";
    b.start = b.end = position;
    b.id = NewID(EventKind(eventBit));
    m_list.Add(b);
    if (m_sound) {
        if (BookmarkArray* rec = m_sound->GetRecBookList())
            rec->Add(b);
        m_sound->SetModified(WFMOD_BOOKS, 0);
    }
    return b.id;
}

// Returns 1 when moved and 0 for a missing or unknown id or an end before the start. It returns -1
// when the interval would overlap another and -2 when another bookmark starts in the same tenth;
// *id is then the one in the way. It takes no snapshot and doesn't mark the sound as modified, so
// both are up to the caller.
int CBookmarks::MoveBookmark(DWORD* id, DWORD start, DWORD end) {
    if (!id || *id == 0)
        return 0;
    if (end == 0)
        end = start;
    if (end < start)
        return 0;
    if (start < end) {
        if (DWORD other = FindOverlap(start, end, *id)) {
            *id = other;
            return -1;
        }
    }
    if (DWORD other = FindAtTime(start, *id)) {
        *id = other;
        return -2;
    }
    Bookmark* b = Find(*id);
    if (!b)
        return 0;
    b->start = start;
    b->end = end;
    return 1;
}

void CBookmarks::SetText(DWORD id, const char* text) {
    if (Bookmark* b = Find(id))
        b->text = text ? text : "";
}

void CBookmarks::SetStart(DWORD id, DWORD position) {
    if (Bookmark* b = Find(id))
        b->start = position;
}

void CBookmarks::SetEnd(DWORD id, DWORD position) {
    if (Bookmark* b = Find(id))
        b->end = position;
}

CString CBookmarks::GetText(DWORD id, BOOL firstLine) const {
    const Bookmark* b = Find(id);
    if (!b)
        return CString();
    return firstLine ? GetFirstLine(b->text) : b->text;
}

DWORD CBookmarks::GetStart(DWORD id) const {
    const Bookmark* b = Find(id);
    return b ? b->start : 0;
}

DWORD CBookmarks::GetEnd(DWORD id) const {
    const Bookmark* b = Find(id);
    return b ? b->end : 0;
}

double CBookmarks::GetStartSec(DWORD id) const {
    return BytesToSec(Fmt(), GetStart(id), 1);
}

double CBookmarks::GetEndSec(DWORD id) const {
    return BytesToSec(Fmt(), GetEnd(id), 1);
}

BOOL CBookmarks::IsInterval(DWORD id) const {
    const Bookmark* b = Find(id);
    return b && b->start != b->end;
}

BOOL CBookmarks::IsDiffPos(DWORD a, DWORD b) const {
    return Tenths(a) != Tenths(b);
}

// Compares in tenths and looks at intervals only. For 10 to 20, an interval of 15 to 25 overlaps,
// while 5 to 10 and 20 to 30 merely touch and are allowed.
DWORD CBookmarks::FindOverlap(DWORD a, DWORD b, DWORD excluded) const {
    if (b == 0 || b <= a)
        return 0;
    long long A = Tenths(a), B = Tenths(b);
    for (const Bookmark& bm : m_list) {
        if (bm.id == excluded || bm.start == bm.end)
            continue;
        long long S = Tenths(bm.start), E = Tenths(bm.end);
        // An equal start is left to FindAtTime, so MoveBookmark reports it as -2 and not as an
        // overlap.
        if (S == A)
            continue;
        if ((S <= A && A < E) || (S < B && B <= E) || (A <= S && E <= B))
            return bm.id;
    }
    return 0;
}

DWORD CBookmarks::FindAtTime(DWORD position, DWORD excluded) const {
    long long t = Tenths(position);
    for (const Bookmark& bm : m_list)
        if (bm.id != excluded && Tenths(bm.start) == t)
            return bm.id;
    return 0;
}

int CBookmarks::FindIndex(DWORD id) const {
    for (INT_PTR i = 0; i < m_list.GetSize(); ++i)
        if (m_list.GetData()[i].id == id)
            return static_cast<int>(i);
    return -1;
}

DWORD CBookmarks::GetID(int index) const {
    if (index < 0 || index >= m_list.GetSize())
        return 0;
    return m_list.GetData()[index].id;
}

// Orders by start and then by serial, so bookmarks at one position stay in the order they were
// made. The kind has no say.
int CBookmarks::ComparePos(DWORD a, DWORD b) const {
    DWORD sa = GetStart(a), sb = GetStart(b);
    if (sa != sb)
        return sa < sb ? -1 : 1;
    DWORD na = BookSerial(a), nb = BookSerial(b);
    if (na != nb)
        return na < nb ? -1 : 1;
    return 0;
}

BOOL CBookmarks::GetDispTexts(DWORD id, CString* note, CString* position, CString* length) const {
    const Bookmark* b = Find(id);
    if (!b)
        return FALSE;
    if (note)
        *note = GetFirstLine(b->text);
    if (position)
        *position = SecToText(BytesToSec(Fmt(), b->start, 1), 1, 6);
    if (length)
        *length = b->start == b->end ? CString() : SecToText(BytesToSec(Fmt(), b->end - b->start, 1), 1, 6);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Edits

BOOL CBookmarks::ShiftPos(BOOL atOrAfter, DWORD p, DWORD n, BOOL grow, const BookmarkArray* exclusion) {
    long long d = grow ? static_cast<long long>(n) : -static_cast<long long>(n);
    BOOL moved = FALSE;
    for (Bookmark& b : m_list) {
        if (InList(exclusion, b.id))
            continue;
        if (atOrAfter ? b.start >= p : b.start > p) {
            DWORD s = ClampAdd(b.start, d), e = ClampAdd(b.end, d);
            moved = moved || s != b.start || e != b.end;
            b.start = s;
            b.end = e;
        } else if (b.start <= p && p < b.end) {
            DWORD e = ClampAdd(b.end, d);
            moved = moved || e != b.end;
            b.end = e;
        }
    }
    return moved;
}

// Removes the bookmarks that belong to a deleted stretch. Inside it all go, and so does an
// interval with one end inside or both ends within the limits; an interval that reaches beyond
// both sides stays. Points exactly on an edge need the event order worked out below.
void CBookmarks::DeleteRange(DWORD a, DWORD n) {
    // A delete of nothing removes nothing.
    if (n == 0 || m_list.IsEmpty())
        return;
    if (m_sound && n == m_sound->GetLength()) {
        RemoveAll();
        return;
    }
    DWORD b = a + n;
    const Bookmark* c = nullptr;
    const Bookmark* d = nullptr;
    for (const Bookmark& bm : m_list) {
        // Looks for the earliest start event at a and the latest stop event at b. Together they
        // show that the stretch is a block bracketed by its own events.
        if (bm.start == a && IsStartKind(BookKind(bm.id)) && (!c || BookSerial(bm.id) < BookSerial(c->id)))
            c = &bm;
        if (bm.start == b && IsStopKind(BookKind(bm.id)) && (!d || BookSerial(bm.id) > BookSerial(d->id)))
            d = &bm;
    }
    // The serials are copied here because c and d point into the list and no longer hold after the
    // first removal below.
    DWORD cSerial = c ? BookSerial(c->id) : 0, dSerial = d ? BookSerial(d->id) : 0;
    bool both = c && d;
    for (INT_PTR i = m_list.GetSize() - 1; i >= 0; --i) {
        const Bookmark& bm = m_list[i];
        bool del = false;
        if (bm.start == bm.end) {
            if (bm.start == a || bm.start == b) {
                // With a start of serial 4 at a and a stop of serial 9 at b, serial 5 at a goes
                // with the block while serial 3, made before it, stays; at b serial 9 goes and 10
                // stays.
                if (both) {
                    if (bm.start == a)
                        del = BookSerial(bm.id) >= cSerial;
                    else
                        del = BookSerial(bm.id) <= dSerial;
                } else {
                    // Without such a pair only plain bookmarks on the edges go; event bookmarks
                    // may belong to the sound next to the stretch.
                    del = BookKind(bm.id) == 0;
                }
            } else {
                del = a < bm.start && bm.start < b;
            }
        } else {
            del = (a < bm.start && bm.start < b) || (a < bm.end && bm.end < b) ||
                  (a <= bm.start && bm.end <= b);
        }
        if (del)
            m_list.RemoveAt(i);
    }
}

void CBookmarks::DeleteInside(DWORD a, DWORD n, const BookmarkArray* exclusion) {
    if (n == 0 || m_list.IsEmpty())
        return;
    DWORD b = a + n;
    for (INT_PTR i = m_list.GetSize() - 1; i >= 0; --i) {
        const Bookmark& bm = m_list[i];
        if (InList(exclusion, bm.id))
            continue;
        // Strict on both sides, unlike DeleteRange: points on the edges stay, and so does an
        // interval that runs exactly from a to b.
        if ((a < bm.start && bm.start < b) || (bm.start != bm.end && a < bm.end && bm.end < b))
            m_list.RemoveAt(i);
    }
}

void CBookmarks::DeleteIDs(const DWORD* ids, int count) {
    if (!ids)
        return;
    for (int k = 0; k < count; ++k) {
        // Looked up anew for each id, since every removal moves the entries behind it. Unknown and
        // repeated ids are passed over.
        int i = FindIndex(ids[k]);
        if (i >= 0)
            m_list.RemoveAt(i);
    }
}

void CBookmarks::RemoveAll() {
    m_list.RemoveAll();
}

// ---------------------------------------------------------------------------------------------
// Undo

void CBookmarks::SaveState() {
    // There is one snapshot only; each call replaces the one before.
    m_snapshot.Copy(m_list);
}

// Lists what turns the present bookmarks back into the snapshot: 1 puts back a deleted one, 2
// removes a new one, 3 restores text and position, 4 the position alone. Bookmarks are matched by
// id, so ids must not be renumbered between SaveState and this call.
void CBookmarks::GetChanges(BookChangeArray& changes) const {
    changes.RemoveAll();
    for (const Bookmark& s : m_snapshot) {
        const Bookmark* c = Find(s.id);
        BookChange ch;
        ch.id = s.id;
        if (!c) {
            ch.kind = 1;
            ch.text = s.text;
            ch.start = s.start;
            ch.end = s.end;
        } else if (c->start == s.start && c->end == s.end && c->text == s.text) {
            continue;
        } else if (c->text != s.text) {
            ch.kind = 3;
            ch.text = s.text;
            ch.start = s.start;
            ch.end = s.end;
        } else {
            ch.kind = 4;
            ch.start = s.start;
            ch.end = s.end;
        }
        changes.Add(ch);
    }
    for (const Bookmark& c : m_list) {
        if (InList(&m_snapshot, c.id))
            continue;
        BookChange ch;
        ch.kind = 2;
        ch.id = c.id;
        changes.Add(ch);
    }
}

// Kind 1 is skipped when the id exists and kind 2 when it doesn't, so applying the same list twice
// ends in the same state as once.
void CBookmarks::ApplyChanges(const BookChangeArray& changes) {
    for (const BookChange& ch : changes) {
        Bookmark* b = Find(ch.id);
        switch (ch.kind) {
        case 1:
            if (!b) {
                Bookmark nb;
                nb.text = ch.text;
                nb.start = ch.start;
                nb.end = ch.end;
                nb.id = ch.id;
                m_list.Add(nb);
            }
            break;
        case 2:
            if (b)
                m_list.RemoveAt(FindIndex(ch.id));
            break;
        case 3:
            if (b) {
                b->start = ch.start;
                b->end = ch.end;
                b->text = ch.text;
            }
            break;
        case 4:
            if (b) {
                b->start = ch.start;
                b->end = ch.end;
            }
            break;
        default:
            break;
        }
    }
}
