/*
 * Keeps the recording format and the playback device as working copies in m_format and
 * m_locDevPlay while the page is edited. ReadParam loads both from the Options store, and
 * FillControls shows them and may replace a device name it cannot find. The handlers and
 * RestoreDefault change only these copies; OnOKExt alone writes them back. IsModified reads the
 * store again for its comparison, while SetStates compares with the defaults to decide whether
 * restoring is offered.
 */
#include "OptSound.h"

#include "App.h"
#include "DataExchange.h"
#include "PhoneProduct.h"
#include "Utils.h"
#include "WaveDevs.h"
#include "configres.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(COptSound, OptionPage)
ON_BN_CLICKED(IDC_SOUND_CHANGE, &COptSound::OnChangeFormat)
ON_CBN_SELCHANGE(IDC_SOUND_DEVICE, &COptSound::OnDevice)
END_MESSAGE_MAP()

int StoredWFmtSize(const std::vector<BYTE>& format) {
    // A block shorter than the 18-byte WAVEFORMATEX header counts as no format; testing this first
    // keeps the cast below from reading past the end.
    if (format.size() < 18)
        return 0;
    const auto* f = reinterpret_cast<const WAVEFORMATEX*>(format.data());
    const int size = f->wFormatTag == WAVE_FORMAT_PCM ? 18 : 18 + f->cbSize;
    // The result never exceeds the bytes held: a non-PCM block with cbSize 32 gives 50, but only
    // 40 if the block has 40 bytes. PCM gives 18 whatever cbSize says.
    return std::min(size, static_cast<int>(format.size()));
}

COptSound::COptSound(COpt* sheet) : OptionPage(IDD_OPT_SOUND, sheet) {}

void COptSound::DoDataExchange(CDataExchange* dx) {
    OptionPage::DoDataExchange(dx);
    // The device name is taken only from the control to the member; the selection is set by index
    // in FillControls and RestoreDefault.
    if (dx->m_bSaveAndValidate)
        DDX_CBString(dx, IDC_SOUND_DEVICE, m_locDevPlay);
}

const WAVEFORMATEX* COptSound::Format() const {
    return m_format.size() >= 18 ? reinterpret_cast<const WAVEFORMATEX*>(m_format.data()) : nullptr;
}

std::vector<BYTE> COptSound::DefaultFormat() {
    App* app = GetTheApp();
    if (!app)
        return {};
    const int size = app->GetDefWFrmt(nullptr, 0);
    std::vector<BYTE> block(static_cast<size_t>(std::max(size, 0)));
    if (size <= 0 || app->GetDefWFrmt(block.data(), size) <= 0)
        return {};
    block.resize(static_cast<size_t>(StoredWFmtSize(block)));
    return block;
}

void COptSound::ReadParam() {
    CRegOpt& o = GetTheApp()->GetOptions();
    const int size = o.GetBin("TapiRecWFmt", nullptr, 0);
    m_format.assign(static_cast<size_t>(std::max(size, 0)), 0);
    if (size > 0)
        o.GetBin("TapiRecWFmt", m_format.data(), size);
    m_locDevPlay = o.GetStr("LocDevPlay");
}

void COptSound::ShowFormat() {
    SetDlgItemText(IDC_SOUND_FORMAT, GetWFmtTagText(Format()));
    SetDlgItemText(IDC_SOUND_ATTRIBUTES, GetWFmtText(Format()));
}

void COptSound::FillControls() {
    const HWND combo = ::GetDlgItem(m_hWnd, IDC_SOUND_DEVICE);
    std::vector<CString> names{GetTheApp()->GetOptions().GetDefStr("LocDevPlay")};
    const CWaveDevs& devs = AppWaveDevs();
    for (int i = 0; i < devs.GetCountOut(); ++i)
        names.push_back(devs.GetNameOut(i));
    int sel = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i].GetString()));
        // Entry 0 is the default, so the search starts at 1. The stored name need only be a prefix
        // of the listed one, ignoring case, and the first match wins.
        if (sel == 0 && i > 0 && !m_locDevPlay.IsEmpty() &&
            names[i].Left(m_locDevPlay.GetLength()).CompareNoCase(m_locDevPlay) == 0)
            sel = static_cast<int>(i);
    }
    ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
    // A stored device that is not listed falls back to the default in memory; the store keeps the
    // old name until OnOKExt.
    if (names[0] != m_locDevPlay && sel == 0)
        m_locDevPlay = names[0];
    ShowFormat();
}

void COptSound::ChangeFormat() {
    std::vector<BYTE> chosen;
    const int r = ChooseWFmtDlg(AppErrorSlot(), m_hWnd, chosen, Format());
    if (r == 1) {
        m_format = std::move(chosen);
        ShowFormat();
        OnModified();
    } else if (r < 0) {
        // Only a negative result is reported; any result other than 1 leaves the format as it was.
        AddErrorPoint(AppErrorSlot(), "COptSound::ChangeFormat_1");
        PostErrorRecord(AppErrorSlot());
    }
}

void COptSound::OnChangeFormat() {
    ChangeFormat();
}

void COptSound::OnDevice() {
    if (UpdateData(TRUE))
        OnModified();
}

void COptSound::SetStates() {
    const std::vector<BYTE> def = DefaultFormat();
    const auto* defFmt = def.size() >= 18 ? reinterpret_cast<const WAVEFORMATEX*>(def.data()) : nullptr;
    EnableRestore(m_locDevPlay != GetTheApp()->GetOptions().GetDefStr("LocDevPlay") ||
                  !IsEqualWFmt(Format(), defFmt));
}

BOOL COptSound::IsModified() {
    if (!IsLive())
        return FALSE;
    CRegOpt& o = GetTheApp()->GetOptions();
    const int size = o.GetBin("TapiRecWFmt", nullptr, 0);
    std::vector<BYTE> stored(static_cast<size_t>(std::max(size, 0)));
    if (size > 0)
        o.GetBin("TapiRecWFmt", stored.data(), size);
    const auto* s = stored.size() >= 18 ? reinterpret_cast<const WAVEFORMATEX*>(stored.data()) : nullptr;
    return !IsEqualWFmt(s, Format()) || o.GetStr("LocDevPlay") != m_locDevPlay;
}

void COptSound::RestoreDefault() {
    m_locDevPlay = GetTheApp()->GetOptions().GetDefStr("LocDevPlay");
    m_format = DefaultFormat();
    SendDlgItemMessage(IDC_SOUND_DEVICE, CB_SETCURSEL, 0, 0);
    ShowFormat();
    UpdateData(FALSE);
    OnModified();
}

BOOL COptSound::OnOKExt() {
    if (!IsLive())
        return TRUE;
    CRegOpt& o = GetTheApp()->GetOptions();
    // An empty format is written as a null pointer with size 0.
    o.SetBin("TapiRecWFmt", m_format.empty() ? nullptr : m_format.data(), StoredWFmtSize(m_format));
    o.SetStr("LocDevPlay", m_locDevPlay);
    return TRUE;
}
