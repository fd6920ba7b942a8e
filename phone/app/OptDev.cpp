/*
 * Keeps one CDevPrm record per phone line and shows one line at a time. FillControls reads the
 * records; the simple values of the shown line also live in the page's members, which StoreCurLine
 * moves from the controls into the record and ShowLine loads from it. The dialogs for keys, prompt
 * files and advanced settings work on the record itself. OnOKExt stores the shown line and then
 * passes the records to ApplyLine, which sets up the line, opens or closes its service if needed
 * and writes its store.
 */
#include "OptDev.h"

#include "AdwDlg.h"
#include "CLocale.h"
#include "AppStrings.h"
#include "DataExchange.h"
#include "FileHelpers.h"
#include "KeyMapDlg.h"
#include "LineAccess.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "SSFileDlg.h"
#include "TD.h"
#include "configres.h"

#include <algorithm>
#include <cstdlib>

// The edit and button handlers depend on the order of the control ids, and EnableAll walks the
// same numbering.
BEGIN_MESSAGE_MAP(COptDev, OptionPage)
ON_CBN_SELCHANGE(IDC_DEV_LINE, &COptDev::OnSelLine)
ON_CONTROL_RANGE(EN_CHANGE, IDC_DEV_JUMP, IDC_DEV_RINGS, &COptDev::OnEditChange)
ON_CONTROL_RANGE(BN_CLICKED, IDC_DEV_CLOSE, IDC_DEV_SSFILES, &COptDev::OnButton)
ON_NOTIFY(UDN_DELTAPOS, IDC_DEV_CLEAN_SPIN, &COptDev::OnCleanSpin)
END_MESSAGE_MAP()

COptDev::COptDev(COpt* sheet, int startLine) : OptionPage(IDD_OPT_DEV, sheet), m_startLine(startLine) {}

COptDev::~COptDev() = default;

// Gives null for an index out of range, including a negative m_sel when no line is shown. The
// pointer is good until FillControls clears m_recs.
CDevPrm* COptDev::GetRecord(int line) {
    if (line < 0 || line >= static_cast<int>(m_recs.size()))
        return nullptr;
    return m_recs[static_cast<size_t>(line)].get();
}

// Exchanges only the six values of the shown line. A value out of range makes UpdateData(TRUE)
// fail, and StoreCurLine then leaves the record alone.
void COptDev::DoDataExchange(CDataExchange* dx) {
    OptionPage::DoDataExchange(dx);
    DDX_Check(dx, IDC_DEV_CLOSE, m_close);
    DDX_Check(dx, IDC_DEV_PLAYCLOSE, m_playClose);
    DDX_Check(dx, IDC_DEV_NOTIFY, m_notify);
    DDX_Text(dx, IDC_DEV_JUMP, m_jump);
    DDV_MinMaxInt(dx, m_jump, 1, 999);
    DDX_Text(dx, IDC_DEV_CLEAN, m_cleanRec);
    DDV_MinMaxDouble(dx, m_cleanRec, 0, 2);
    DDX_Text(dx, IDC_DEV_RINGS, m_answerAfterRing);
    DDV_MinMaxInt(dx, m_answerAfterRing, 1, 9);
}

void COptDev::ReadRecord(TD& line, CDevPrm& rec) {
    rec.Jump = line.GetJump();
    rec.CleanRec = line.GetCleanRec();
    // The Applied twins remember the state the line is in now. ApplyLine compares against them to
    // see whether the service must be opened or closed.
    rec.Close = rec.CloseApplied = line.GetClose() ? 1 : 0;
    rec.PlayClose = rec.PlayCloseApplied = line.GetPlayClose() ? 1 : 0;
    rec.Notify = line.GetNotify() ? 1 : 0;
    rec.AnswerAfterRing = line.GetAnswerAfterRing();
    for (int k = 0; k < kKeyFuncCount; ++k) {
        // The string id of a key function also serves as the number by which the line knows that
        // key, so the ids must run without gaps from IDS_KEYFUNC_FIRST.
        rec.Keys[static_cast<size_t>(k)].Name = ResText(static_cast<UINT>(IDS_KEYFUNC_FIRST + k));
        rec.Keys[static_cast<size_t>(k)].Key = line.GetKey(static_cast<int>(IDS_KEYFUNC_FIRST) + k);
    }
    for (int p = 0; p < kPromptCount; ++p) {
        CSysFilePrm& f = rec.Files[static_cast<size_t>(p)];
        f.Name = GetPromptName(p);
        f.File = line.GetSysFile(static_cast<int>(IDS_PROMPT_FIRST) + p);
        // A prompt whose file is gone is shown as empty.
        if (!IsFileExist(f.File))
            f.File.Empty();
    }
    rec.Adw.AdwCheckIn = line.GetAdwCheckIn() ? 1 : 0;
    rec.Adw.AdwCheckOut = line.GetAdwCheckOut() ? 1 : 0;
    rec.Adw.WaveIn = line.GetWaveInOpt();
    rec.Adw.WaveOut = line.GetWaveOutOpt();
}

void COptDev::FillControls() {
    UpdateData(FALSE);
    SendDlgItemMessage(IDC_DEV_JUMP, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessage(IDC_DEV_CLEAN, EM_LIMITTEXT, 3, 0);
    SendDlgItemMessage(IDC_DEV_RINGS, EM_LIMITTEXT, 1, 0);
    SendDlgItemMessage(IDC_DEV_JUMP_SPIN, UDM_SETRANGE32, 1, 999);
    SendDlgItemMessage(IDC_DEV_JUMP_SPIN, UDM_SETPOS32, 0, m_jump);
    // This range is only nominal: OnCleanSpin handles the steps of 0.1 itself and refuses the
    // spin's own move.
    SendDlgItemMessage(IDC_DEV_CLEAN_SPIN, UDM_SETRANGE32, 0, 2);
    SendDlgItemMessage(IDC_DEV_CLEAN_SPIN, UDM_SETPOS32, 0, static_cast<LPARAM>(m_cleanRec));
    SendDlgItemMessage(IDC_DEV_RINGS_SPIN, UDM_SETRANGE32, 1, 9);
    SendDlgItemMessage(IDC_DEV_RINGS_SPIN, UDM_SETPOS32, 0, m_answerAfterRing);

    m_recs.clear();
    const HWND combo = ::GetDlgItem(m_hWnd, IDC_DEV_LINE);
    for (int i = 0; i < LineCount(); ++i) {
        TD* line = LineAt(i);
        auto rec = std::make_unique<CDevPrm>();
        if (line) {
            ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line->GetLineName().GetString()));
            ReadRecord(*line, *rec);
        }
        // A record is added even when there is no line object, so that record i keeps matching
        // LineAt(i).
        m_recs.push_back(std::move(rec));
    }
    if (m_recs.empty())
        ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ResText(IDS_NO_DEVICES).GetString()));
    // A start line out of range falls back to the first: with 3 lines, 5 gives 0 and 2 stays 2.
    const int start = m_startLine <= 0 || m_startLine >= static_cast<int>(m_recs.size()) ? 0 : m_startLine;
    ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(start), 0);
    // Reads the selection back from the combo box, so it has to come after CB_SETCURSEL.
    OnSelLine();
}

// Moves the controls into the record of the shown line. Keys, files and advanced settings are not
// touched, as the dialogs have already put them there.
BOOL COptDev::StoreCurLine() {
    if (!UpdateData(TRUE))
        return FALSE;
    if (CDevPrm* rec = GetRecord(m_sel)) {
        rec->Jump = m_jump;
        rec->CleanRec = m_cleanRec;
        rec->Close = m_close;
        rec->PlayClose = m_playClose;
        rec->Notify = m_notify;
        rec->AnswerAfterRing = m_answerAfterRing;
    }
    return TRUE;
}

// Loads the members only; the caller must follow with UpdateData(FALSE) to bring them to the
// screen. An unknown line leaves everything as it was.
void COptDev::ShowLine(int line) {
    const CDevPrm* rec = GetRecord(line);
    if (!rec)
        return;
    m_sel = line;
    m_jump = rec->Jump;
    m_cleanRec = rec->CleanRec;
    m_close = rec->Close;
    m_playClose = rec->PlayClose;
    m_notify = rec->Notify;
    m_answerAfterRing = rec->AnswerAfterRing;
    SendDlgItemMessage(IDC_DEV_LINE, CB_SETCURSEL, static_cast<WPARAM>(line), 0);
}

void COptDev::EnableAll() {
    const BOOL lines = !m_recs.empty();
    // Walks the ids by number and skips those without a control. The play option for a closed line
    // is usable only while m_close is set, so m_close must be current before this call.
    for (int id = IDC_DEV_CLOSE; id <= IDC_DEV_RINGS_SPIN; ++id)
        if (CWnd* c = GetDlgItem(id))
            c->EnableWindow(lines && (id != IDC_DEV_PLAYCLOSE || m_close));
    for (int id = IDC_DEV_LABEL_FIRST; id <= IDC_DEV_LABEL_LAST; ++id)
        if (CWnd* c = GetDlgItem(id))
            c->EnableWindow(lines);
}

void COptDev::OnSelLine() {
    if (!m_recs.empty()) {
        const int chosen = static_cast<int>(SendDlgItemMessage(IDC_DEV_LINE, CB_GETCURSEL));
        if (chosen < 0)
            return;
        // the shown values belong to the line shown before; a bad value keeps that line
        if (m_sel >= 0)
            SendDlgItemMessage(IDC_DEV_LINE, CB_SETCURSEL, static_cast<WPARAM>(m_sel), 0);
        // Nothing is stored when no line was shown before. The selection was set back above, and
        // ShowLine moves it to the chosen line only if the old values were accepted. CB_SETCURSEL
        // sends no CBN_SELCHANGE, so this method is not entered again.
        if (m_sel < 0 || StoreCurLine())
            ShowLine(chosen);
    }
    UpdateData(FALSE);
    EnableAll();
    OnModified();
}

// Follows the typing in the members without a range check, so SetStates can compare half-typed
// values; the record gets them only through StoreCurLine.
void COptDev::OnEditChange(UINT id) {
    if (!IsLive())
        return;
    CString text;
    GetDlgItemText(static_cast<int>(id), text);
    text.Trim();
    if (id == IDC_DEV_JUMP)
        m_jump = std::atoi(text);
    else if (id == IDC_DEV_CLEAN)
        m_cleanRec = dict::StrToDouble(text, nullptr); // the exchange writes "." whatever the locale
    else if (id == IDC_DEV_RINGS)
        m_answerAfterRing = std::atoi(text);
    else
        return;
    OnModified();
}

void COptDev::StepCleanRec(int direction) {
    double v = m_cleanRec + (direction > 0 ? 0.1 : -0.1);
    // Snaps to the nearest tenth, with an exact half going down: a typed 0.25 stepped up becomes
    // 0.35, then 3.5 + 0.499999, cut to 3, which gives 0.3. Without this, rounding errors would
    // build up over many steps.
    v = static_cast<int>(v / 0.1 + 0.499999) * 0.1;
    // Holds the ends: a step up from 2.0 gives 2.1 and is cut back to 2.0.
    m_cleanRec = std::clamp(v, 0.0, 2.0);
    UpdateData(FALSE);
    OnModified();
}

void COptDev::OnCleanSpin(NMHDR* hdr, LRESULT* result) {
    const auto* ud = reinterpret_cast<NMUPDOWN*>(hdr);
    // Only the sign of iDelta counts, so an accelerated spin still moves by 0.1 per notification.
    StepCleanRec(ud->iDelta > 0 ? 1 : -1);
    *result = 1; // the spin's own position is not used
}

void COptDev::OnButton(UINT id) {
    // A bad value in an edit box stops the button here, before a dialog opens. It also brings
    // m_close up to date for EnableAll.
    if (!UpdateData(TRUE))
        return;
    CDevPrm* rec = GetRecord(m_sel);
    switch (id) {
    case IDC_DEV_CLOSE:
        EnableAll();
        break;
    case IDC_DEV_ADVANCED:
        if (rec) {
            // The dialog is given the record's own data, as are the two below, so their results
            // bypass the page's members.
            CAdwDlg dlg(&rec->Adw, this);
            dlg.DoModal();
        }
        break;
    case IDC_DEV_KEYMAP:
        if (rec) {
            CKeyMapDlg dlg(&rec->Keys, this);
            dlg.DoModal();
        }
        break;
    case IDC_DEV_SSFILES:
        if (rec) {
            CSSFileDlg dlg(&rec->Files, this);
            dlg.DoModal();
        }
        break;
    default:
        break;
    }
    OnModified();
}

BOOL COptDev::IsModified() {
    if (!IsFilled())
        return FALSE;
    // The shown line may hold values that are not yet in its record, and the loop compares records
    // only.
    StoreCurLine();
    for (int i = 0; i < static_cast<int>(m_recs.size()); ++i) {
        TD* line = LineAt(i);
        if (!line)
            return FALSE;
        CDevPrm now;
        // Read again from the line on each call, so the comparison is with its present settings
        // and not with those from when the page was filled.
        ReadRecord(*line, now);
        const CDevPrm& rec = *m_recs[static_cast<size_t>(i)];
        for (int k = 0; k < kKeyFuncCount; ++k)
            if (rec.Keys[static_cast<size_t>(k)].Key != now.Keys[static_cast<size_t>(k)].Key)
                return TRUE;
        // Compares with the line's own file name, not with the one in now, where ReadRecord blanks
        // a missing file. A prompt whose file has vanished therefore counts as a change.
        for (int p = 0; p < kPromptCount; ++p)
            if (rec.Files[static_cast<size_t>(p)].File !=
                line->GetSysFile(static_cast<int>(IDS_PROMPT_FIRST) + p))
                return TRUE;
        if (rec.Close != now.Close || rec.PlayClose != now.PlayClose || rec.Notify != now.Notify ||
            rec.Jump != now.Jump || rec.CleanRec != now.CleanRec ||
            rec.AnswerAfterRing != now.AnswerAfterRing || rec.Adw.AdwCheckIn != now.Adw.AdwCheckIn ||
            rec.Adw.AdwCheckOut != now.Adw.AdwCheckOut || rec.Adw.WaveIn != now.Adw.WaveIn ||
            rec.Adw.WaveOut != now.Adw.WaveOut)
            return TRUE;
    }
    return FALSE;
}

void COptDev::SetStates() {
    CDevPrm* rec = GetRecord(m_sel);
    TD* line = LineAt(m_sel);
    if (!IsFilled() || !rec || !line) {
        EnableRestore(FALSE);
        return;
    }
    // Each line has its own options, so the defaults compared here, and the Restore button,
    // concern the shown line alone.
    CRegOpt& o = line->GetOptions();
    BOOL differs = FALSE;
    for (int k = 0; k < kKeyFuncCount && !differs; ++k)
        differs = rec->Keys[static_cast<size_t>(k)].Key !=
                  o.GetDefInt(TD::GetKeyOptName(static_cast<int>(IDS_KEYFUNC_FIRST) + k));
    for (int p = 0; p < kPromptCount && !differs; ++p)
        differs = rec->Files[static_cast<size_t>(p)].File != o.GetDefStr(GetPromptName(p));
    // The simple values come from the members and not from the record, because typing reaches the
    // members first.
    differs =
        differs || m_jump != o.GetDefInt("Jump") || m_cleanRec != o.GetDefDouble("CleanRec") ||
        m_close != (o.GetDefBool("Close") ? 1 : 0) || m_playClose != (o.GetDefBool("PlayClose") ? 1 : 0) ||
        m_notify != (o.GetDefBool("Notify") ? 1 : 0) || m_answerAfterRing != o.GetDefInt("AnswerAfterRing") ||
        rec->Adw.AdwCheckIn != (o.GetDefBool("AdwCheckIn") ? 1 : 0) ||
        rec->Adw.AdwCheckOut != (o.GetDefBool("AdwCheckOut") ? 1 : 0) ||
        rec->Adw.WaveIn != line->GetWaveInName() || rec->Adw.WaveOut != line->GetWaveOutName();
    EnableRestore(differs);
}

void COptDev::RestoreDefault() {
    CDevPrm* rec = GetRecord(m_sel);
    TD* line = LineAt(m_sel);
    if (!IsFilled() || !rec || !line)
        return;
    CRegOpt& o = line->GetOptions();
    for (int k = 0; k < kKeyFuncCount; ++k)
        rec->Keys[static_cast<size_t>(k)].Key =
            o.GetDefInt(TD::GetKeyOptName(static_cast<int>(IDS_KEYFUNC_FIRST) + k));
    for (int p = 0; p < kPromptCount; ++p)
        rec->Files[static_cast<size_t>(p)].File = o.GetDefStr(GetPromptName(p));
    m_jump = o.GetDefInt("Jump");
    m_cleanRec = o.GetDefDouble("CleanRec");
    m_close = o.GetDefBool("Close") ? 1 : 0;
    m_playClose = o.GetDefBool("PlayClose") ? 1 : 0;
    m_notify = o.GetDefBool("Notify") ? 1 : 0;
    m_answerAfterRing = o.GetDefInt("AnswerAfterRing");
    rec->Adw.AdwCheckIn = o.GetDefBool("AdwCheckIn") ? 1 : 0;
    rec->Adw.AdwCheckOut = o.GetDefBool("AdwCheckOut") ? 1 : 0;
    rec->Adw.WaveIn = line->GetWaveInName();
    rec->Adw.WaveOut = line->GetWaveOutName();
    // Must come before StoreCurLine, which begins by reading the controls and would otherwise
    // overwrite the defaults with the old values on screen.
    UpdateData(FALSE);
    StoreCurLine();
    EnableAll();
    OnModified();
}

BOOL COptDev::ApplyLine(TD& line, CDevPrm& rec) {
    // Going to closed, the line keeps its Close until the service is really closed: a "No" to
    // the question leaves the line as it was, also after the current call
    const BOOL closing = rec.Close && !rec.CloseApplied;
    // With Close 1 and CloseApplied 0 the line is given 0 for now, and CloseService below does the
    // closing. When opening, or with no change, it gets the new value at once.
    line.SetClose(closing ? rec.CloseApplied : rec.Close);
    line.SetPlayClose(rec.PlayClose);
    line.SetNotify(rec.Notify);
    line.SetJump(rec.Jump);
    line.SetCleanRec(rec.CleanRec);
    line.SetAnswerAfterRing(rec.AnswerAfterRing);
    line.SetAdwCheckIn(rec.Adw.AdwCheckIn);
    line.SetAdwCheckOut(rec.Adw.AdwCheckOut);
    line.SetWaveIn(rec.Adw.WaveIn);
    line.SetWaveOut(rec.Adw.WaveOut);
    for (int k = 0; k < kKeyFuncCount; ++k)
        line.SetKey(static_cast<int>(IDS_KEYFUNC_FIRST) + k, rec.Keys[static_cast<size_t>(k)].Key);
    for (int p = 0; p < kPromptCount; ++p)
        line.SetSysFile(static_cast<int>(IDS_PROMPT_FIRST) + p, rec.Files[static_cast<size_t>(p)].File);

    BOOL storeWritten = FALSE;
    if (rec.Close != rec.CloseApplied) {
        if (rec.Close) {
            // A refusal returns before CloseApplied is updated, so the next Apply still sees the
            // change and tries again.
            if (!line.CloseService(TRUE)) // writes the line store itself
                return FALSE;
            // Keeps the write further down from storing the same line a second time.
            storeWritten = TRUE;
        } else if (!line.Initialize() || !line.StartService()) {
            return FALSE;
        }
    } else if (rec.Close && rec.PlayClose != rec.PlayCloseApplied) {
        // a closed line that answers needs its engine
        if (rec.PlayClose)
            line.Initialize();
        else
            line.UnInitialize();
    }
    // The slot belongs to the line, so it is reset after the error is posted and does not carry
    // this error into later work.
    if (!storeWritten && !line.GetOptions().WriteRegOpt(line.GetErrorSlot())) {
        AddErrorPoint(line.GetErrorSlot(), "COptDev::OnOKExt_1");
        PostErrorRecord(line.GetErrorSlot());
        line.GetErrorSlot().reset();
        return FALSE;
    }
    // Reached only when the steps above have not returned early; from here on the new state is the
    // one later changes are measured against.
    rec.CloseApplied = rec.Close;
    rec.PlayCloseApplied = rec.PlayClose;
    return TRUE;
}

BOOL COptDev::OnOKExt() {
    if (!IsFilled())
        return TRUE;
    StoreCurLine();
    for (int i = 0; i < LineCount(); ++i) {
        TD* line = LineAt(i);
        if (!line)
            continue;
        // The first line that fails ends the loop; lines before it stay applied and those after it
        // are not touched.
        if (CDevPrm* rec = GetRecord(i); rec && !ApplyLine(*line, *rec))
            return FALSE;
        line->ProtectSYSFiles();
    }
    return TRUE;
}
