// Editing in the main view: the selection and its marks, deleting, the undo and redo lists, and
// the clipboard (the view's own sound pieces announced with delayed rendering, pasted back
// straight from the engine's list in this process or as a RIFF WAVE image from another).

#include "MainView.h"

#include "AudioEnv.h"
#include "Clipboard.h"
#include "ErrorRecord.h"
#include "TextHelpers.h"
#include "WaveEdit.h"
#include "WinApp.h"
#include "editres.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using dict::audio::OptBool;

namespace {
// Stands for "no selection" in the selStart and selEnd of an undo record. Zero would not do,
// because a selection may start at byte 0.
constexpr DWORD kNoSel = 0xFFFFFFFFu;
// The limit holds for the undo list and the redo list separately.
constexpr size_t kMaxUndo = 100;
// A clipboard list of at least this many bytes asks before the sound goes.
constexpr DWORD kLargeClip = 0x80001;

// Appends the newest record at the back, where RunUndoStep takes it. With 100 records present the
// oldest is erased first, so the list never grows beyond the limit.
void Drop(std::vector<std::unique_ptr<UndoRec>>& list, std::unique_ptr<UndoRec> rec) {
    if (list.size() >= kMaxUndo)
        list.erase(list.begin());
    list.push_back(std::move(rec));
}

// The error of a clipboard call: the system's text, or the given one when the system has none.
void SetClipError(const char* tag, UINT fallbackId) {
    // Must be the first call here, since anything run before it could overwrite the thread's last
    // error.
    const DWORD e = ::GetLastError();
    theLastError.Set(tag, e, e ? GetWinErrText(e) : FormatRes(fallbackId), "", 0);
}
} // namespace

UINT ViewClipFormat() {
    if (IMainViewHost* host = CMainView::GetHost())
        if (UINT id = host->GetClipFormat())
            return id;
    // The process id is part of the name, so the format registered by another process has a
    // different name and its pieces are not taken for our own. The static registers it once, the
    // first time the host offers no id.
    static const UINT own =
        ::RegisterClipboardFormat(FormatStr("Quorvan_MUR_ClipboardFormat_%d", ::getpid()));
    return own;
}

// ---- selection -------------------------------------------------------------------------------

void CMainView::CurrentSel(DWORD& selStart, DWORD& selEnd) const {
    // Writes the form that RestoreSel reads back, with kNoSel in both values when nothing is
    // selected.
    selStart = m_selPresent ? m_selStart : kNoSel;
    selEnd = m_selPresent ? m_selEnd : kNoSel;
}

// Puts a stored selection back without recording an undo step, unlike SetSelection, because it
// runs as part of undo and redo themselves.
void CMainView::RestoreSel(DWORD selStart, DWORD selEnd) {
    if (selStart == kNoSel) {
        ClearSelection();
        return;
    }
    m_selPresent = TRUE;
    m_selStart = selStart;
    m_selEnd = selEnd;
    NormalizeSel();
}

// The route for user changes of the selection: the previous selection goes onto the undo list,
// which also empties the redo list. Without sound, while recording or with the markers hidden the
// call does nothing.
void CMainView::SetSelection(DWORD start, DWORD end) {
    if (!m_wave || m_wave->GetLength() == 0 || m_recording || !IsMarksShown())
        return;
    if (start > end)
        std::swap(start, end);
    // An unchanged range must not add an undo step, which would also throw the redo list away for
    // nothing.
    if (m_selPresent && m_selStart == start && m_selEnd == end)
        return;
    auto rec = std::make_unique<UndoRec>();
    rec->kind = 1;
    // Has to run before the members change, as the record must hold the selection to go back to.
    CurrentSel(rec->selStart, rec->selEnd);
    PushUndo(std::move(rec));
    m_selPresent = TRUE;
    m_selStart = start;
    m_selEnd = end;
    NormalizeSel();
}

// Records nothing for undo; callers that need the old selection must store it first.
void CMainView::ClearSelection() {
    m_selPresent = FALSE;
    m_selStart = m_selEnd = 0;
}

// which is 0 for the whole sound, 1 for the left mark and 2 for the right one. Without shift the
// mark goes to the current position; with shift an existing mark is moved by delta. All routes end
// in SetSelection and can therefore be undone.
void CMainView::SetMark(int which, BOOL shift, int delta) {
    if (!m_wave || m_wave->GetLength() == 0 || m_recording || !IsMarksShown() || (shift && !m_selPresent))
        return;
    const DWORD len = m_wave->GetLength();
    if (which == 0) {
        SetSelection(0, len);
        return;
    }
    if (!shift) {
        // Setting a mark during playback clears the arm flag of that side only.
        if (m_playing)
            (which == 1 ? m_armLeft : m_armRight) = FALSE;
        // The other mark is kept if the order still fits, otherwise it goes to the end of the
        // sound or to zero. With 2000 to 6000 selected in 10000 bytes, a left mark at 8000 gives
        // 8000 to 10000, and a right mark at 1000 gives 0 to 1000.
        if (which == 1)
            SetSelection(m_pos, m_selPresent && m_selEnd >= m_pos ? m_selEnd : len);
        else
            SetSelection(m_selPresent && m_pos >= m_selStart ? m_selStart : 0, m_pos);
        return;
    }
    // the spin buttons: one block when a block lasts 0.1 s or more, else delta tenths of a second
    const double blockSec = m_wave->GetBlockSec();
    // Signed and wider than DWORD, so a step below zero stays negative until the clamp instead of
    // wrapping to a huge offset.
    long long mark = which == 1 ? m_selStart : m_selEnd;
    // In the block branch only the sign of delta counts, not its size. In both branches a negative
    // delta moves the mark towards the end.
    if (blockSec >= 0.1) {
        mark += delta < 0 ? static_cast<long long>(m_wave->GetBlockAlign())
                          : -static_cast<long long>(m_wave->GetBlockAlign());
    } else {
        // At 16000 bytes per second a tenth is 1600 bytes, so a delta of -2 moves the mark 3200
        // bytes forward.
        const long long tenth = static_cast<long long>(SecToBytes(m_wave->GetWFmt(), 0.1));
        mark -= static_cast<long long>(delta) * tenth;
    }
    mark = std::clamp<long long>(mark, 0, len);
    DWORD start = which == 1 ? static_cast<DWORD>(mark) : m_selStart;
    DWORD end = which == 2 ? static_cast<DWORD>(mark) : m_selEnd;
    // A mark pushed past the other takes it along and leaves an empty range: with 2000 to 2500,
    // moving the left mark to 3600 gives 3600 to 3600. Otherwise SetSelection would swap the two
    // and the marks would trade places.
    if (start > end) {
        if (which == 2)
            start = end;
        else
            end = start;
    }
    SetSelection(start, end);
}

void CMainView::GoToMark(BOOL left) {
    if (!CheckCmd(left ? viewcmd::GoLeftMark : viewcmd::GoRightMark))
        return;
    // The marks are read without testing m_selPresent, so this relies on CheckCmd having allowed
    // the command.
    SetPos(left ? m_selStart : m_selEnd, TRUE, TRUE);
    SetNewPos();
}

// Keeps the selection on the same sound after an insertion. With 100 to 200 selected and 50 bytes
// inserted, position 100 gives 150 to 250, position 150 gives 100 to 250, and position 200 changes
// nothing.
void CMainView::AdjustSelection(DWORD position, DWORD inserted) {
    if (!m_selPresent || !inserted)
        return;
    if (position <= m_selStart) {
        m_selStart += inserted;
        m_selEnd += inserted;
    } else if (position < m_selEnd) {
        m_selEnd += inserted;
    }
}

void CMainView::RefreshBooks() {
    // the bookmark window follows the sound's list through its own refresh message
    PostToView(WM_BOOKSCHANGED, 0, 0);
}

// ---- deleting --------------------------------------------------------------------------------

void CMainView::DeleteSel(int kind) {
    if (!m_wave || !m_selPresent)
        return;
    // Local copies, because the members are reset by ClearSelection before the method ends.
    const DWORD start = m_selStart, end = m_selEnd, n = end - start;
    CBookmarks& books = m_wave->GetBookmarks();
    // SaveState and the later GetChanges bracket the bookmark edits, so the undo record receives
    // just the difference made between them.
    books.SaveState();
    books.DeleteRange(start, n);
    books.ShiftPos(TRUE, start, n, FALSE, nullptr);
    std::unique_ptr<WaveSegArray> segs = m_wave->CutSegs(start, n);
    if (!segs)
        return;
    // The record takes ownership of the cut segments, and its range doubles as the selection, so
    // undoing selects the restored part again.
    auto rec = std::make_unique<UndoRec>();
    rec->kind = kind;
    rec->start = start;
    rec->end = end;
    rec->segs = std::move(segs);
    books.GetChanges(rec->changes);
    rec->selStart = start;
    rec->selEnd = end;
    PushUndo(std::move(rec));
    RefreshBooks();
    // After deleting 100 to 300, position 500 becomes 300, position 200 falls back to 100 and
    // position 50 stays.
    if (m_pos >= start)
        SetPos(m_pos > end ? m_pos - n : start, TRUE, TRUE);
    m_wave->SetModified(WFMOD_AUDIO, 0);
    ClearSelection();
    UpdateView();
    // Kind 3 is a cut, for which CopyToClip shows its own message.
    if (kind == 2)
        ShowStatusMsg(FormatRes(IDS_ED_DELETED));
}

// ---- undo and redo ---------------------------------------------------------------------------

CString CMainView::GetUndoKindText(int kind) {
    // The clearing calls pass -1 for an empty list and get an empty name here.
    if (kind < 0 || kind > 11)
        return CString();
    // Indexed by kind and not in numeric order: kind 8 has 58551, while kinds 9 to 11 continue
    // with 58548. Changing the kinds means changing this table too.
    static constexpr UINT kTexts[12] = {58540, 58541, 58542, 58543, 58544, 58545,
                                        58546, 58547, 58551, 58548, 58549, 58550};
    return FormatRes(kTexts[kind]);
}

// The text is kept in the member as well as sent to the menu, so it exists even without a host.
void CMainView::SetUndoMenuText(BOOL undo, int kind) {
    const UINT cmd = undo ? viewcmd::Undo : viewcmd::Redo;
    // the accelerator table's key, else the keys the table has by default
    CString key = GetHost() ? GetHost()->GetAccelKeyText(cmd) : CString();
    if (key.IsEmpty())
        key = undo ? "Ctrl+Z" : "Ctrl+Y";
    const CString text = FormatRes(undo ? IDS_ED_UNDO_MENU : IDS_ED_REDO_MENU, GetUndoKindText(kind), key);
    (undo ? m_undoText : m_redoText) = text;
    if (GetHost())
        GetHost()->SetMenuText(cmd, text);
}

void CMainView::PushUndo(std::unique_ptr<UndoRec> record) {
    if (!record)
        return;
    // Read before the move, after which the pointer is empty.
    const int kind = record->kind;
    Drop(m_undo, std::move(record));
    SetUndoMenuText(TRUE, kind);
    // A new edit makes the undone steps invalid. During a redo the remaining steps must survive,
    // and m_redoing tells the two apart.
    if (!m_redoing)
        ClearRedo();
}

// Leaves the undo list alone, since these records come from undoing a step and earlier steps can
// still be undone.
void CMainView::PushRedo(std::unique_ptr<UndoRec> record) {
    if (!record)
        return;
    const int kind = record->kind;
    Drop(m_redo, std::move(record));
    SetUndoMenuText(FALSE, kind);
}

void CMainView::ClearUndo() {
    m_undo.clear();
    SetUndoMenuText(TRUE, -1);
}

void CMainView::ClearRedo() {
    if (m_redoing)
        return;
    m_redo.clear();
    SetUndoMenuText(FALSE, -1);
    // The kept format goes with the redo list, as RedoEdit is what asks for it through
    // RestoreWFmt.
    if (m_wave)
        m_wave->FreeKeptWFmt();
}

// The current selection is saved for the opposite direction before the recorded one replaces it;
// in the other order both records would hold the same range.
void CMainView::SwapSelStep(const UndoRec& r, BOOL toRedo) {
    auto other = std::make_unique<UndoRec>();
    other->kind = r.kind;
    CurrentSel(other->selStart, other->selEnd);
    if (toRedo)
        PushRedo(std::move(other));
    else
        PushUndo(std::move(other));
    RestoreSel(r.selStart, r.selEnd);
}

// Applies the recorded bookmark changes and collects the resulting difference into the opposite
// record, so the same method serves undo and redo.
void CMainView::ReverseBooks(const UndoRec& r, UndoRec& opposite) {
    CBookmarks& books = m_wave->GetBookmarks();
    books.SaveState();
    books.ApplyChanges(r.changes);
    books.GetChanges(opposite.changes);
    RefreshBooks();
}

void CMainView::Undo() {
    if (CheckCmd(viewcmd::Undo) && m_wave)
        RunUndoStep(TRUE);
}

void CMainView::Redo() {
    if (CheckCmd(viewcmd::Redo) && m_wave)
        RunUndoStep(FALSE);
}

// Precondition: the chosen list is not empty, since back() is taken unchecked. Undo and Redo leave
// that to CheckCmd. The step's opposite ends up on the other list.
void CMainView::RunUndoStep(BOOL undo) {
    auto& list = undo ? m_undo : m_redo;
    // The record is taken off before the step runs; UndoEdit's test for an empty undo list depends
    // on this.
    std::unique_ptr<UndoRec> r = std::move(list.back());
    list.pop_back();
    // the records a redo pushes keep the redo list
    m_redoing = !undo;
    auto opposite = std::make_unique<UndoRec>();
    opposite->kind = r->kind;
    // Kinds 0 and 1 carry only a selection, and SwapSelStep builds its own record for them.
    if (r->kind == 0 || r->kind == 1) {
        // without the markers a selection step is only consumed
        if (IsMarksShown())
            SwapSelStep(*r, undo);
    } else if (undo) {
        UndoEdit(*r, std::move(opposite));
    } else {
        RedoEdit(*r, std::move(opposite));
    }
    // Must be reset, or the next ordinary edit would leave outdated steps on the redo list.
    m_redoing = FALSE;
    // The pushes have named the other list's menu item; this one names the next step of the list
    // just shortened, or clears its name.
    SetUndoMenuText(undo, list.empty() ? -1 : list.back()->kind);
    UpdateView();
    // Comes last, so after redoing a deletion it replaces the message shown by DeleteSel.
    ShowStatusMsg(FormatRes(undo ? IDS_ED_UNDO_DONE : IDS_ED_REDO_DONE, GetUndoKindText(r->kind)));
}

// Kinds 2 and 3 put deleted sound back, kinds 4 to 8 take inserted or recorded sound out, and the
// rest change bookmarks only.
void CMainView::UndoEdit(const UndoRec& r, std::unique_ptr<UndoRec> redo) {
    const BOOL marks = IsMarksShown();
    switch (r.kind) {
    case 2:
    case 3:
        m_wave->InsertSegs(r.start, r.segs.get());
        m_wave->GetBookmarks().ApplyChanges(r.changes);
        RefreshBooks();
        // The range is enough for a redo, because RedoEdit runs DeleteSel again and that collects
        // the segments and bookmark changes anew.
        redo->start = r.start;
        redo->end = r.end;
        PushRedo(std::move(redo));
        // With 100 to 300 restored, position 300 returns to 500. A position exactly at 100 stays,
        // as nothing tells whether it once lay inside the range.
        if (m_pos > r.start)
            SetPos(m_pos + (r.end - r.start), TRUE, TRUE);
        if (marks)
            RestoreSel(r.selStart, r.selEnd);
        m_wave->SetModified(WFMOD_AUDIO, 0);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
        // Kinds 7 and 8 may have replaced sound, which the record then holds in segs; kinds 4 to 6
        // only added some.
        const BOOL recorded = r.kind >= 7;
        // The new sound has to leave before the replaced sound returns at the same offset,
        // otherwise the cut would hit the wrong bytes.
        std::unique_ptr<WaveSegArray> cut = m_wave->CutSegs(r.start, r.end - r.start);
        DWORD m = 0;
        if (recorded && r.segs)
            m = m_wave->InsertSegs(r.start, r.segs.get());
        ReverseBooks(r, *redo);
        redo->start = r.start;
        // For a recording the redo must cut what was just put back. If 1000 to 5000 had replaced
        // 3000 bytes, m is 3000 and the range becomes 1000 to 4000.
        redo->end = recorded ? r.start + m : r.end;
        redo->segs = std::move(cut);
        if (marks && m_selPresent)
            CurrentSel(redo->selStart, redo->selEnd);
        PushRedo(std::move(redo));
        // With no earlier step and no sound left the format is dropped too; RedoEdit calls
        // RestoreWFmt before inserting again.
        if (m_undo.empty() && m_wave->GetLength() == 0)
            m_wave->DropEmptyWFmt();
        if (m_wave->GetLength() > 0) {
            // A recording only needs the position kept within the new length. For other kinds,
            // removing 100 to 300 turns 500 into 300 and 250 into max(250, 300) - 200 = 100.
            if (recorded)
                SetPos(std::min(m_pos, m_wave->GetLength()), TRUE, TRUE);
            else if (m_pos >= r.start)
                SetPos(std::max(m_pos, r.end) - (r.end - r.start), TRUE, TRUE);
            RestoreSel(r.selStart, r.selEnd);
            m_wave->SetModified(WFMOD_AUDIO, 0);
        } else {
            m_wave->SetModified(0, WFMOD_AUDIO);
            SetPos(0, TRUE, TRUE);
            ClearSelection();
        }
        break;
    }
    default:
        ReverseBooks(r, *redo);
        PushRedo(std::move(redo));
        break;
    }
}

void CMainView::RedoEdit(const UndoRec& r, std::unique_ptr<UndoRec> undo) {
    switch (r.kind) {
    case 2:
    case 3:
        // exactly the range that was deleted, whatever the selection is now (and with the
        // markers hidden too)
        m_selPresent = TRUE;
        // The ends are limited to the present length so that DeleteSel never cuts past the sound.
        m_selStart = std::min(r.start, m_wave->GetLength());
        m_selEnd = std::min(r.end, m_wave->GetLength());
        // DeleteSel pushes its own undo record, so the prepared one is discarded unused on this
        // path.
        DeleteSel(r.kind);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
        const BOOL recorded = r.kind >= 7;
        // The format must be back before InsertSegs, since undoing the first step may have dropped
        // it.
        m_wave->RestoreWFmt();
        m_wave->SetModified(WFMOD_AUDIO, 0);
        std::unique_ptr<WaveSegArray> cut;
        if (recorded)
            cut = m_wave->CutSegs(r.start, r.end - r.start);
        const DWORD m = m_wave->InsertSegs(r.start, r.segs.get());
        ReverseBooks(r, *undo);
        undo->start = r.start;
        // Uses the length actually inserted, so the next undo cuts exactly that much.
        undo->end = r.start + m;
        undo->segs = std::move(cut);
        CurrentSel(undo->selStart, undo->selEnd);
        PushUndo(std::move(undo));
        // An insertion pushes later positions along by m; a recording replaces sound and leaves
        // the position alone.
        if (!recorded && m_pos > r.start)
            SetPos(m_pos + m, TRUE, TRUE);
        RestoreSel(r.selStart, r.selEnd);
        break;
    }
    default:
        ReverseBooks(r, *undo);
        PushUndo(std::move(undo));
        break;
    }
}

// ---- the clipboard ---------------------------------------------------------------------------

BOOL CMainView::IsOwnClipOnClipboard() {
    // the automation engine has no clipboard commands: it never asks the desktop
    if (dict::audio::IsAutomationEngine())
        return FALSE;
    const UINT own = ViewClipFormat();
    return own && ::IsClipboardFormatAvailable(own);
}

void CMainView::CopyToClip(BOOL cut) {
    if (!CheckCmd(cut ? viewcmd::Cut : viewcmd::Copy))
        return;
    const DWORD n = m_selEnd - m_selStart;
    // The segment list is made before the clipboard is opened, so a short copy is reported without
    // losing what others have put there.
    const DWORD got = m_wave->CopySegs(m_selStart, n);
    if (got != n) {
        theLastError.Set("CMainView::CopyToClip_1", 0, GetWinErrText(ERROR_INVALID_DATA),
                         HexDumpText(&n, 4) + HexDumpText(&got, 4), 0);
        ReportError();
        return;
    }
    // Opening with the view's window makes it the owner once the clipboard is emptied, so the
    // requests to render the promised formats come to it.
    if (!::OpenClipboard(m_hWnd)) {
        SetClipError("CMainView::CopyToClip_2", IDS_ED_CLIP_BUSY);
        ReportError();
        return;
    }
    BOOL ok = ::EmptyClipboard();
    if (!ok)
        SetClipError("CMainView::CopyToClip_3", IDS_ED_CLIP_BUSY);
    if (ok) {
        // The private block holds the format id itself while the segment list is untouched and id
        // + 1 after rendering or pasting. ExitClip reads it to decide whether the sound is still
        // needed.
        if (const UINT own = ViewClipFormat()) {
            HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 4);
            if (DWORD* p = h ? static_cast<DWORD*>(::GlobalLock(h)) : nullptr) {
                *p = own;
                ::GlobalUnlock(h);
                ::SetClipboardData(own, h);
            }
        }
        ::SetClipboardData(CF_WAVE, nullptr);
        ::SetClipboardData(CF_HDROP, nullptr);
        ::SetClipboardData(::RegisterClipboardFormat("FileName"), nullptr);
        // Forgets the file of the previous copy, so the next request for a file format renders the
        // new segments.
        m_clipTemp = "";
    }
    // CloseClipboard runs in either case, but its error is recorded only when nothing failed
    // before, keeping the first cause.
    if (!::CloseClipboard() && ok) {
        SetClipError("CMainView::CopyToClip_4", IDS_ED_CLIP_BUSY);
        ok = FALSE;
    }
    if (!ok) {
        ReportError();
        return;
    }
    // The sound is deleted only after the clipboard has accepted the copy, so a failed cut loses
    // nothing.
    if (cut)
        DeleteSel(3);
    ShowStatusMsg(FormatRes(cut ? IDS_ED_CUT : IDS_ED_COPIED));
}

// Expects the clipboard to be open already: on WM_RENDERFORMAT the requesting program has opened
// it, and the other callers open it themselves.
void CMainView::OnRenderFormat(UINT format) {
    const UINT fileName = ::RegisterClipboardFormat("FileName");
    if (!m_wave || (format != CF_WAVE && format != CF_HDROP && format != fileName))
        return;
    HCURSOR old = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    // Both file formats share one temporary file, written on the first request for either.
    if (format != CF_WAVE && m_clipTemp.IsEmpty())
        m_clipTemp = m_wave->CopyRenderToFile();
    HGLOBAL block = nullptr;
    const char* tag = nullptr;
    if (format == CF_WAVE) {
        block = m_wave->CopyRenderToClip();
        tag = "CMainView::OnRenderFormat_1";
    } else if (!m_clipTemp.IsEmpty()) {
        const size_t len = static_cast<size_t>(m_clipTemp.GetLength());
        if (format == CF_HDROP) {
            // DROPFILES: files at 20, point 0,0, not client area, ANSI; then the path and two zeros
            block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, len + 22);
            if (BYTE* p = block ? static_cast<BYTE*>(::GlobalLock(block)) : nullptr) {
                // Clearing the block also supplies the two closing zeros. A path of 10 characters
                // takes 20 + 10 + 2 = 32 bytes.
                std::memset(p, 0, len + 22);
                PutLE32(p, 20);
                std::memcpy(p + 20, m_clipTemp.GetString(), len);
                ::GlobalUnlock(block);
            }
            tag = "CMainView::OnRenderFormat_2";
        } else {
            block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, len + 1);
            if (char* p = block ? static_cast<char*>(::GlobalLock(block)) : nullptr) {
                std::memcpy(p, m_clipTemp.GetString(), len + 1);
                ::GlobalUnlock(block);
            }
            tag = "CMainView::OnRenderFormat_3";
        }
    }
    // After success the system owns the block, so it is freed only when the call fails.
    if (block && !::SetClipboardData(format, block)) {
        SetClipError(tag, IDS_ED_CLIP_BUSY);
        ::GlobalFree(block);
        ReportError();
    }
    // the content is no longer the untouched segment list: the private value goes up by one
    const UINT own = ViewClipFormat();
    if (block && own && ::IsClipboardFormatAvailable(own)) {
        HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, 4);
        if (DWORD* p = h ? static_cast<DWORD*>(::GlobalLock(h)) : nullptr) {
            *p = own + 1;
            ::GlobalUnlock(h);
            if (!::SetClipboardData(own, h))
                ::GlobalFree(h);
        }
    }
    ::SetCursor(old);
}

LRESULT CMainView::OnMsgRenderFormat(WPARAM wParam, LPARAM) {
    OnRenderFormat(static_cast<UINT>(wParam));
    return 0;
}

// Unlike WM_RENDERFORMAT, this message arrives with the clipboard closed, so the handler has to
// open and close it.
LRESULT CMainView::OnMsgRenderAllFormats(WPARAM, LPARAM) {
    // the view goes while its sound is promised: what others may still ask for is the sound
    if (!::OpenClipboard(m_hWnd))
        return 0;
    OnRenderFormat(CF_WAVE);
    ::CloseClipboard();
    return 0;
}

void CMainView::PasteClip() {
    // BeginWaitOp is reached only if the command is allowed. After it succeeds, each early exit
    // must set g_WaitState back to 0.
    if (!CheckCmd(viewcmd::Paste) || !BeginWaitOp(WAIT_PASTE))
        return;
    const UINT own = ViewClipFormat();
    UINT format = 0;
    // The private format comes first, because it allows pasting from the engine's own list without
    // a WAVE image.
    if (own && ::IsClipboardFormatAvailable(own))
        format = own;
    else if (::IsClipboardFormatAvailable(CF_WAVE))
        format = CF_WAVE;
    auto fail = [&](const char* tag, UINT fallback, BOOL close) {
        // The error is stored before CloseClipboard, which could change the last error.
        SetClipError(tag, fallback);
        if (close)
            ::CloseClipboard();
        g_WaitState = 0;
        ReportError();
    };
    if (!format) {
        g_WaitState = 0;
        return;
    }
    if (!::OpenClipboard(nullptr)) {
        fail("CMainView::PasteClip_1", IDS_ED_CLIP_BUSY, FALSE);
        return;
    }
    HGLOBAL data = static_cast<HGLOBAL>(::GetClipboardData(format));
    if (!data) {
        fail("CMainView::PasteClip_2", IDS_ED_CLIP_EMPTY, TRUE);
        return;
    }
    void* locked = ::GlobalLock(data);
    if (!locked) {
        fail("CMainView::PasteClip_3", IDS_ED_CLIP_BUSY, TRUE);
        return;
    }
    // On this path the clipboard stays open and the block locked when the method returns. These
    // two members record what has to be released once the paste is over.
    m_clipMem = data;
    m_clipOpen = TRUE;
    m_wave->GetBookmarks().SaveState();
    BeginProgress(TRUE, IDS_ED_PASTE_PROGRESS);
    ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    if (format == own) {
        if (::GlobalSize(data) >= 4)
            *static_cast<DWORD*>(locked) = own + 1;
        // A null handle selects the engine's own segment list instead of a WAVE image.
        m_wave->PasteClipThread(nullptr, m_pos);
    } else {
        // the image goes with its block: the engine's reader bounds every chunk by its size
        m_wave->PasteClipThread(data, m_pos);
    }
}

// Returns FALSE only when the user cancels. Clipboard errors are reported or passed over but do
// not keep the sound open.
BOOL CMainView::ExitClip() {
    if (!m_wave || !IsOwnClipOnClipboard())
        return TRUE;
    const UINT own = ViewClipFormat();
    if (!::OpenClipboard(nullptr))
        return TRUE;
    // Starting from the untouched value means an unreadable block leads to the full handling
    // below, not to a silent discard.
    DWORD value = own;
    if (HGLOBAL h = static_cast<HGLOBAL>(::GetClipboardData(own))) {
        if (::GlobalSize(h) >= 4)
            if (const DWORD* p = static_cast<const DWORD*>(::GlobalLock(h))) {
                value = *p;
                ::GlobalUnlock(h);
            }
    }
    ::CloseClipboard();
    if (value != own) {
        // rendered or pasted already: what is on the clipboard no longer needs the sound
        if (::OpenClipboard(m_hWnd)) {
            ::EmptyClipboard();
            ::CloseClipboard();
        }
        return TRUE;
    }
    int answer = IDYES;
    // Smaller lists are rendered without asking. From 524289 bytes on the user decides, with No as
    // the default button.
    if (m_wave->GetClipLen() >= kLargeClip) {
        answer = AfxMessageBox(FormatRes(IDS_ED_CLIP_LARGE), MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
        if (answer == IDCANCEL)
            return FALSE;
    }
    if (!::OpenClipboard(m_hWnd)) {
        SetClipError("CMainView::ExitClip_1", IDS_ED_CLIP_BUSY);
        ReportError();
        return TRUE;
    }
    if (!::EmptyClipboard()) {
        SetClipError("CMainView::ExitClip_2", IDS_ED_CLIP_BUSY);
        ReportError();
    } else if (answer == IDYES) {
        // EmptyClipboard has removed the private format, so OnRenderFormat adds only the WAVE data
        // and no new private value. After No the clipboard stays empty.
        OnRenderFormat(CF_WAVE);
    }
    if (!::CloseClipboard()) {
        SetClipError("CMainView::ExitClip_3", IDS_ED_CLIP_BUSY);
        ReportError();
    }
    return TRUE;
}
