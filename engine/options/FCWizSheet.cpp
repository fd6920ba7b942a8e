/*
 * Runs a four-page wizard that connects a foot control and has it learn its pedals. The pages
 * share the sheet's handle, success flag and references to the caller's values and the pedal map.
 * The device page obtains the handle, the capture page registers its window for it and turns
 * WM_FCPEDAL messages into prompts and pictures, and the end page offers Finish only after a valid
 * map. The caller's values are written only on Finish, so Cancel leaves them as they were.
 */
#include "FCWizSheet.h"

#include "DlgHelpers.h"
#include "StandWizSheet.h"
#include "wizardsres.h"

#include "AudioEnv.h"

#include "ErrorRecord.h"

#include "Gdi.h"
#include "WinApp.h"

using dict::options::Str;

namespace {
// Gives null when the page sits in a sheet of another class.
CFCWizSheet* SheetOf(CPropertyPage* p) {
    return dynamic_cast<CFCWizSheet*>(p->GetSheet());
}

void Header(CPropertyPage* p) {
    if (CFCWizSheet* s = SheetOf(p))
        s->SetHeaderBitmap(::GetDlgItem(p->m_hWnd, IDC_FW_HEADER));
}

const int kPedalCtl[3] = {IDC_FW_LEFT, IDC_FW_MIDDLE, IDC_FW_RIGHT};
// Three pictures per pedal in the order idle, pressed, released, so the index is pedal * 3 +
// state. The middle pedal pressed is 1 * 3 + 1 = 4, IDB_PEDAL_MIDDLE_DOWN.
const UINT kPedalBmp[9] = {IDB_PEDAL_LEFT,   IDB_PEDAL_LEFT_DOWN,   IDB_PEDAL_LEFT_UP,
                           IDB_PEDAL_MIDDLE, IDB_PEDAL_MIDDLE_DOWN, IDB_PEDAL_MIDDLE_UP,
                           IDB_PEDAL_RIGHT,  IDB_PEDAL_RIGHT_DOWN,  IDB_PEDAL_RIGHT_UP};

CString ProdName() {
    return dict::options::AppProdName();
}

// The device's error record becomes the program's, with the point and the text in front.
void DeviceError(CFootMap& map, int handle, const char* point, const CString& text) {
    int status = 0;
    ErrorRecord err;
    map.GetStatus(handle, &status, &err);
    err.CopyTo(theLastError);
    // The device's own text is fetched before SetText replaces it, then appended below the
    // wizard's text after an empty line.
    const CString own = theLastError.GetText();
    theLastError.AddPoint(point);
    theLastError.SetText(text + "\r\n\r\n" + own);
}
} // namespace

// ---------------------------------------------------------------- sheet

CFCWizSheet::CFCWizSheet(CWnd* parent, FCWizValues& values, CFootMap& map)
    : CPropertySheet(Str(58786).GetString(), parent), m_values(values), m_map(map),
      m_header(IDB_FW_HEADER, IDB_FW_HEADER_LARGE) {
    SetWizardMode();
    AddPage(&m_start);
    AddPage(&m_dev);
    AddPage(&m_act);
    AddPage(&m_end);
}

CFCWizSheet::~CFCWizSheet() {}

void CFCWizSheet::SetHeaderBitmap(HWND control) {
    m_header.Show(control);
}

// ---------------------------------------------------------------- pages

CFCWizStartPage::CFCWizStartPage() : CPropertyPage(IDD_FW_START) {}

BOOL CFCWizStartPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    Header(this);
    return TRUE;
}

BOOL CFCWizStartPage::OnSetActive() {
    GetSheet()->SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

CFCWizDevPage::CFCWizDevPage() : CPropertyPage(IDD_FW_DEV) {}

BOOL CFCWizDevPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CFCWizSheet* s = SheetOf(this);
    HWND list = ::GetDlgItem(m_hWnd, IDC_FW_DEVICE);
    for (const FootFound& f : s->m_values.devices) {
        // CB_ADDSTRING returns where the item landed, which in a sorted list need not be the end,
        // so the device ID is attached at that index.
        const LRESULT at = ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.szName));
        ::SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(f.dwID));
    }
    HWND pedals = ::GetDlgItem(m_hWnd, IDC_FW_PEDALS);
    // Item 0 stands for two pedals and item 1 for three; OnSetActive selects by these positions,
    // while OnWizardNext reads the count from the item data.
    for (int n : {2, 3}) {
        CString t;
        t.Format(" %d", n);
        const LRESULT at = ::SendMessage(pedals, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.GetString()));
        ::SendMessage(pedals, CB_SETITEMDATA, static_cast<WPARAM>(at), n);
    }
    Header(this);
    return TRUE;
}

BOOL CFCWizDevPage::OnSetActive() {
    CFCWizSheet* s = SheetOf(this);
    DWORD id = static_cast<DWORD>(s->m_values.devId);
    CString name = s->m_values.devName;
    int pedals = s->m_values.pedals;
    // After a return from a later page the connected device takes precedence over the caller's
    // values; if the map no longer answers for the handle, those values stay in use.
    if (s->m_handle) {
        DWORD cid = 0;
        CString cname;
        int cp = 0;
        if (s->m_map.GetDevInfo(s->m_handle, &cid, &cname, nullptr, &cp)) {
            id = cid;
            name = cname;
            pedals = cp;
        }
    }
    HWND list = ::GetDlgItem(m_hWnd, IDC_FW_DEVICE);
    // The first device is preselected when no entry matches the ID and name.
    int sel = 0;
    const int n = static_cast<int>(::SendMessage(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[256] = "";
        ::SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        const DWORD did = static_cast<DWORD>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        if (IsSameFCtrl(did, text, id, name)) {
            sel = i;
            break;
        }
    }
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
    ::SendDlgItemMessage(m_hWnd, IDC_FW_PEDALS, CB_SETCURSEL, pedals == 2 ? 0 : 1, 0);
    s->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

// Returning 0 moves on to the capture page and -1 stays here. The page is left only with a
// connected device whose status is 0, so the capture page can count on a handle.
LRESULT CFCWizDevPage::OnWizardNext() {
    CFCWizSheet* s = SheetOf(this);
    HWND list = ::GetDlgItem(m_hWnd, IDC_FW_DEVICE);
    const LRESULT sel = ::SendMessage(list, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected, as with an empty device list.
    if (sel < 0)
        return -1;
    char text[256] = "";
    ::SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
    const DWORD id = static_cast<DWORD>(::SendMessage(list, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
    const LRESULT psel = ::SendDlgItemMessage(m_hWnd, IDC_FW_PEDALS, CB_GETCURSEL, 0, 0);
    const int pedals =
        psel < 0 ? 3 : static_cast<int>(::SendDlgItemMessage(m_hWnd, IDC_FW_PEDALS, CB_GETITEMDATA, psel, 0));
    // The capture page does not have its window registered yet, so a placeholder is passed; its
    // OnSetActive hands over the real window with ActivateClient.
    const int handle = s->m_map.Connect(id, text, FC_PLACEHOLDER_WND, pedals);
    s->m_handle = handle;
    if (!handle) {
        AfxMessageBox(58785, MB_OK | MB_ICONWARNING);
        return -1;
    }
    int status = 0;
    s->m_map.GetStatus(handle, &status, nullptr);
    if (status == 0)
        return 0;
    // The error is read while the handle is still connected; only then is the client removed and
    // the handle cleared, so that the next visit to this page falls back on the caller's values.
    DeviceError(s->m_map, handle, "CFCWizDevPage::OnWizardNext_1",
                dict::options::StrArg(58778, ProdName().GetString()));
    s->m_map.RemoveClient(handle, nullptr);
    s->m_handle = 0;
    dict::audio::ReportError();
    return -1;
}

BEGIN_MESSAGE_MAP(CFCWizActPage, CPropertyPage)
ON_BN_CLICKED(IDC_FW_START, &CFCWizActPage::OnStart)
ON_MESSAGE(WM_FCPEDAL, &CFCWizActPage::OnPedal)
END_MESSAGE_MAP()

CFCWizActPage::CFCWizActPage() : CPropertyPage(IDD_FW_ACT) {}

// The page owns the nine bitmaps. The picture controls only display them, which is why ShowPedal
// ignores the previous image that STM_SETIMAGE returns.
CFCWizActPage::~CFCWizActPage() {
    for (HBITMAP b : m_bmp)
        if (b)
            ::DeleteObject(b);
}

BOOL CFCWizActPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    Header(this);
    for (int i = 0; i < 9; ++i)
        m_bmp[i] = dict::options::LoadPicture(kPedalBmp[i]);
    // the prompt is shown large and bold on a gradient in the static's place
    const COLORREF colours[4] = {RGB(192, 0, 0), 0, ::GetSysColor(COLOR_BTNFACE),
                                 ::GetSysColor(COLOR_BTNSHADOW)};
    if (m_prompt.CreateOver(::GetDlgItem(m_hWnd, IDC_FW_PROMPT), GC_LEFT | GC_GRADIENT, "", colours)) {
        RECT r{};
        m_prompt.GetClientRect(&r);
        const int height = r.bottom - r.top - 2;
        m_prompt.SetBoldFont(height, height / 3);
    }
    // The rectangles are taken once, before Layout moves any control, and converted to client
    // coordinates as MoveWindow expects. Each later Layout starts from these positions, so
    // switching between two and three pedals does not add up shifts.
    for (int p = 0; p < 3; ++p) {
        HWND c = ::GetDlgItem(m_hWnd, kPedalCtl[p]);
        ::GetWindowRect(c, &m_rect[p]);
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&m_rect[p].left));
        ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&m_rect[p].right));
    }
    return TRUE;
}

void CFCWizActPage::ShowPedal(int control, HBITMAP image) {
    ::SendDlgItemMessage(m_hWnd, control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
}

// Places the outer pedals around the middle one, or around its centre when it is hidden. With the
// middle picture from x = 100 to 140, three pedals put the left one's right edge at 96 and the
// right one's left edge at 144; two pedals use the centre 120 and give 116 and 124.
void CFCWizActPage::Layout() {
    const RECT& l = m_rect[0];
    const RECT& m = m_rect[1];
    const RECT& r = m_rect[2];
    int leftRight, rightLeft;
    if (m_pedals == 3) {
        leftRight = m.left - 4;
        rightLeft = m.right + 4;
    } else {
        const int centre = (m.left + m.right) / 2;
        leftRight = centre - 4;
        rightLeft = centre + 4;
    }
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_FW_MIDDLE), m_pedals == 3 ? SW_SHOW : SW_HIDE);
    ::MoveWindow(::GetDlgItem(m_hWnd, IDC_FW_LEFT), leftRight - (l.right - l.left), l.top, l.right - l.left,
                 l.bottom - l.top, TRUE);
    ::MoveWindow(::GetDlgItem(m_hWnd, IDC_FW_RIGHT), rightLeft, r.top, r.right - r.left, r.bottom - r.top,
                 TRUE);
}

BOOL CFCWizActPage::OnSetActive() {
    CFCWizSheet* s = SheetOf(this);
    for (int p = 0; p < 3; ++p)
        ShowPedal(kPedalCtl[p], m_bmp[p * 3]);
    // Next is withheld until OnStart has begun a capture.
    s->SetWizardButtons(PSWIZB_BACK);
    int pedals = 3;
    // Any count other than 2 is treated as 3; when the query fails, m_pedals keeps its earlier
    // value.
    if (s->m_map.GetDevInfo(s->m_handle, nullptr, nullptr, nullptr, &pedals))
        m_pedals = pedals == 2 ? 2 : 3;
    s->m_map.ActivateClient(s->m_handle, m_hWnd, m_pedals);
    Layout();
    return CPropertyPage::OnSetActive();
}

// A text of 0 clears the prompt; otherwise the pedal's name is filled into the text.
void CFCWizActPage::Prompt(UINT text, UINT pedal) {
    m_prompt.SetText(text ? dict::options::StrArg(text, Str(pedal)) : CString());
}

void CFCWizActPage::OnStart() {
    // The same button starts and stops: a click during a capture ends it and shows the result for
    // what was learned so far.
    if (m_capturing) {
        StopCapture(TRUE);
        return;
    }
    CFCWizSheet* s = SheetOf(this);
    m_capturing = TRUE;
    s->m_map.SetScan(s->m_handle, TRUE, TRUE);
    s->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    ::SetDlgItemText(m_hWnd, IDC_FW_START, Str(58840));
    Prompt(58758, 58772);
    for (int p = 0; p < 3; ++p)
        ShowPedal(kPedalCtl[p], m_bmp[p * 3]);
}

// Handles a pedal event: wParam 1 is a press, 0xFFFF asks for a look at the device's status,
// anything else is a release. lParam is the number of the pedal in the learning order, and a
// release with 0 ends the capture with its result.
LRESULT CFCWizActPage::OnPedal(WPARAM wParam, LPARAM lParam) {
    CFCWizSheet* s = SheetOf(this);
    const int count = static_cast<int>(lParam);
    BOOL press = wParam == 1;
    if (wParam == 0xFFFF) {
        int status = 0;
        s->m_map.GetStatus(s->m_handle, &status, nullptr);
        if (status != 0) {
            DeviceError(s->m_map, s->m_handle, "CFCWizActPage::PressFPedal_1", Str(58779));
            s->m_map.RemoveClient(s->m_handle, nullptr);
            dict::audio::ReportError();
            StopCapture(FALSE);
            return 0;
        }
        press = TRUE; // the device is well: as a press of the pedal count it gives
    }
    if (!press && count == 0) {
        StopCapture(TRUE);
        return 0;
    }
    // The status check above also runs outside a capture; prompts and pictures change only during
    // one.
    if (!m_capturing)
        return 0;
    // A press asks for the release of the same pedal, a release for a press of the next. With
    // three pedals a release with count 1 gives 1 + 1 = 2, the middle pedal, and a press with
    // count 2 gives 2 + 0 = 2, the middle again. With two pedals anything after the first press
    // names the right one. A release of the last pedal has no successor, so the prompt stays.
    if (press || count != m_pedals) {
        UINT word;
        if (press && count == 1)
            word = 58772;
        else if (m_pedals == 2)
            word = 58774;
        else
            word = count + (press ? 0 : 1) == 2 ? 58773 : 58774;
        Prompt(press ? 58759 : 58758, word);
    }
    int control = -1, pedal = -1;
    if (count == 1)
        pedal = 0;
    else if (count == 2)
        pedal = m_pedals == 3 ? 1 : 2;
    else if (count == 3)
        pedal = 2;
    if (pedal >= 0) {
        control = kPedalCtl[pedal];
        ShowPedal(control, m_bmp[pedal * 3 + (press ? 1 : 2)]);
    }
    return 0;
}

void CFCWizActPage::StopCapture(BOOL withResult) {
    if (!m_capturing)
        return;
    CFCWizSheet* s = SheetOf(this);
    // Cleared before the result dialog opens: its modal loop still dispatches pedal messages, and
    // OnPedal then drops them instead of changing prompts or stopping a second time.
    m_capturing = FALSE;
    s->m_map.SetScan(s->m_handle, FALSE, FALSE);
    ::SetDlgItemText(m_hWnd, IDC_FW_START, Str(58839));
    Prompt(0, 0);
    if (withResult) {
        const int result = s->m_map.CheckPedalMap(s->m_handle);
        CFCWizResDlg dlg(result, this);
        dlg.DoModal();
        // Only a stop with a result sets the flag the end page reads; other stops leave it as it
        // was.
        s->m_success = result == 0;
    }
}

// Leaving the page in either direction stops the capture without a result and withdraws this
// window from the device. The sheet keeps the handle, since the device and end pages still query
// it.
BOOL CFCWizActPage::OnKillActive() {
    StopCapture(FALSE);
    CFCWizSheet* s = SheetOf(this);
    s->m_map.RemoveClient(s->m_handle, m_hWnd);
    return CPropertyPage::OnKillActive();
}

// Cancel closes the sheet without changing the page, so the capture and the window's registration
// are ended here as well.
BOOL CFCWizActPage::OnQueryCancel() {
    StopCapture(FALSE);
    CFCWizSheet* s = SheetOf(this);
    s->m_map.RemoveClient(s->m_handle, m_hWnd);
    return CPropertyPage::OnQueryCancel();
}

CFCWizEndPage::CFCWizEndPage() : CPropertyPage(IDD_FW_END) {}

BOOL CFCWizEndPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    Header(this);
    return TRUE;
}

BOOL CFCWizEndPage::OnSetActive() {
    CFCWizSheet* s = SheetOf(this);
    const BOOL ok = s->m_success;
    // Without a valid map Finish is shown disabled and Back stays available for another attempt.
    s->SetWizardButtons(ok ? PSWIZB_FINISH : PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
    ::SetDlgItemText(m_hWnd, IDC_FW_ENDTITLE, Str(ok ? 58760 : 58762));
    ::SetDlgItemText(m_hWnd, IDC_FW_ENDTEXT, Str(ok ? 58761 : 58763));
    ::SendDlgItemMessage(m_hWnd, IDC_FW_ENDICON, STM_SETICON,
                         reinterpret_cast<WPARAM>(::LoadIcon(nullptr, ok ? IDI_INFORMATION : IDI_WARNING)),
                         0);
    return CPropertyPage::OnSetActive();
}

BOOL CFCWizEndPage::OnWizardFinish() {
    CFCWizSheet* s = SheetOf(this);
    DWORD id = 0;
    CString name;
    int pedals = 0;
    // If the connection no longer answers, the caller's values stay untouched and the wizard still
    // closes.
    if (s->m_handle && s->m_map.GetDevInfo(s->m_handle, &id, &name, nullptr, &pedals)) {
        s->m_values.devId = static_cast<int>(id);
        s->m_values.devName = name;
        s->m_values.pedals = pedals;
        s->m_map.GetPedalMap(s->m_handle, s->m_values.pedalMap, 5);
    }
    return TRUE;
}

// ---------------------------------------------------------------- result dialog

CFCWizResDlg::CFCWizResDlg(int result, CWnd* parent) : CDialog(IDD_FW_RESULT, parent), m_result(result) {}

BOOL CFCWizResDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetDlgItemText(m_hWnd, IDC_FW_RESTEXT, Str(m_result == 0 ? 58764 : m_result == 1 ? 58765 : 58766));
    dict::options::SetPicture(::GetDlgItem(m_hWnd, IDC_FW_RESBMP),
                              dict::options::LoadPicture(m_result == 0 ? IDB_RESULT_OK : IDB_RESULT_FAIL));
    return TRUE;
}
