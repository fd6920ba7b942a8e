/*
 * Shows an error in a modal window built in code from an empty dialog template and hands its text
 * to the clipboard or to mail. The constructor trims the three texts, and OnInitDialog then
 * creates the controls at computed positions, with the report part hidden below the visible client
 * area. OnDetails switches between two sizes stored at that time. Copying and mailing share
 * GetReportText, so both deliver the same text. Mail goes through MAPI first, and a mailto link
 * follows if that fails.
 */
#include "ErrorDlg.h"

#include "ConfigText.h"

#include "ErrorRecord.h"
#include "Mapi.h"
#include "Root.h"
#include "WinApp.h"

#include <cstring>
#include <fstream>

namespace {
// These ids stay clear of IDOK (1) and IDCANCEL (2), which the base dialog handles itself.
constexpr int kIdDetails = 4;
constexpr int kIdCopy = 6;
constexpr int kIdMail = 7;
const char kSeparator[] = "------------------------------";  // 30 hyphens

// A null pointer becomes an empty string, so the members built from it can be used without a
// check.
CString Trimmed(LPCTSTR s) {
    CString t(s ? s : "");
    t.Trim();
    return t;
}
} // namespace

// The Close button has no entry: it carries IDOK, so the base class ends the modal loop.
BEGIN_MESSAGE_MAP(CErrorDlg, CDialog)
    ON_BN_CLICKED(kIdDetails, &CErrorDlg::OnDetails)
    ON_BN_CLICKED(kIdCopy, &CErrorDlg::OnCopy)
    ON_BN_CLICKED(kIdMail, &CErrorDlg::OnSendMail)
END_MESSAGE_MAP()

CErrorDlg::CErrorDlg(CWnd* owner, LPCTSTR title, LPCTSTR message, LPCTSTR report, HMODULE mapiModule, DWORD flags)
    : m_title(Trimmed(title)), m_messageText(Trimmed(message)), m_reportText(Trimmed(report)),
      m_mapiModule(mapiModule), m_flags(flags) {
    // an empty template: WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, no controls
    m_template.style = 0x90C80080u;
    std::memcpy(m_templateBytes, &m_template, sizeof m_template);
    InitModalIndirect(&m_template, owner);
}

// The module handle is dropped without being freed; this class does not unload it.
CErrorDlg::~CErrorDlg() { m_mapiModule = nullptr; }

INT_PTR CErrorDlg::DoModal() { return CDialog::DoModal(); }

CString CErrorDlg::SupportAddress() {
    // "SupportAddress=<address>" in the layer's configuration folder, file "errorreport.conf"
    return SupportAddressOf(dict::ReadConfigText(dict::ConfigDir() + "/errorreport.conf"));
}

// Starts from a default and lets a later matching line replace an earlier one, so the last setting
// wins. "SupportAddress=" with nothing after it yields an empty address, which SendMapiMail treats
// as a failure.
CString CErrorDlg::SupportAddressOf(const std::string& text) {
    std::string address = "support@localhost";
    for (const std::string& line : dict::ConfigLines(text))
        if (line.rfind("SupportAddress=", 0) == 0)
            address = line.substr(15);
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and be
    // refused as control characters.
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7f)
            return CString();  // no control characters in a mail header or a link
    return CString(address);
}

BOOL CErrorDlg::OnInitDialog() {
    // With 0.96 as the factor, the casts round down: the margin is 9 pixels, a button 67 by 23 and
    // a wide button 100.
    const double fx = 96 / 100.0, fy = 96 / 100.0;  // the screen's pixels per inch / 100
    const int mx = static_cast<int>(fx * 10), my = static_cast<int>(fy * 10);
    const int bh = static_cast<int>(fx * 24), bw = static_cast<int>(fy * 70);
    const int lw = static_cast<int>(bw * 1.5);
    // A message of 157 characters or more enlarges the window by a tenth: 400 * 1.1 * 0.96 gives a
    // width of 422 instead of 384.
    const double k = m_messageText.GetLength() > 156 ? 1.1 : 1.0;
    const int width = static_cast<int>(400 * k * fx), height = static_cast<int>(115 * k * fy);

    // The size must be set before the client area is read, because the control positions below
    // derive from it.
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    CenterWindow();
    SetWindowText(m_title);
    CRect client;
    GetClientRect(&client);
    const int cw = client.Width(), ch = client.Height();
    m_collapsedRect = CRect(0, 0, width, height);
    // Only the client height grows by 2.4; the frame and caption, height - ch, are added once and
    // unscaled.
    m_expandedRect = CRect(0, 0, width, static_cast<int>((height - ch) + ch * 2.4));

    // The hand icon also serves flags that name no icon.
    LPCSTR iconName = IDI_HAND;
    switch (m_flags & MB_ICONMASK) {
    case MB_ICONQUESTION: iconName = IDI_QUESTION; break;
    case MB_ICONEXCLAMATION: iconName = IDI_EXCLAMATION; break;
    case MB_ICONASTERISK: iconName = IDI_ASTERISK; break;
    default: break;
    }
    auto make = [this](CWnd& w, LPCTSTR cls, LPCTSTR text, DWORD style, DWORD ex, int l, int t, int r, int b, int id) {
        w.CreateEx(ex, cls, text, WS_CHILD | style, CRect(l, t, r, b), this, static_cast<UINT>(id));
    };
    make(m_icon, "STATIC", "", WS_VISIBLE | SS_ICON, 0, mx, my, mx + 32, my + 32, 0xFFFF);
    m_icon.SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(::LoadIcon(nullptr, iconName)));
    // Close uses IDOK and is the default button, so Enter closes the window.
    make(m_closeButton, "BUTTON", "&Close", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, cw - mx - bw, my, cw - mx,
         my + bh, IDOK);
    make(m_detailsButton, "BUTTON", "&Details>>", WS_VISIBLE | WS_TABSTOP, 0, cw - mx - bw, ch - my - bh, cw - mx,
         ch - my, kIdDetails);
    make(m_message, "EDIT", m_messageText, WS_VISIBLE | ES_READONLY | ES_MULTILINE, 0, mx + 32 + mx, my,
         cw - mx - bw - mx, ch - my, 0xFFFE);
    // The report's controls are laid out against the expanded client height. They start at ch,
    // just below the collapsed client area, and are created without WS_VISIBLE until OnDetails
    // shows them.
    const int yb = static_cast<int>(ch * 2.4 - my), yt = yb - bh;
    make(m_details, "EDIT", m_reportText, WS_VSCROLL | ES_READONLY | ES_MULTILINE, WS_EX_CLIENTEDGE, mx, ch, cw - mx,
         yt - mx, 0xFFFD);
    m_details.SetFontFace("Courier New", 9, TRUE);
    make(m_copyButton, "BUTTON", "Co&py to clipboard", WS_TABSTOP, 0, cw - 2 * mx - 2 * lw, yt, cw - 2 * mx - lw, yb,
         kIdCopy);
    make(m_mailButton, "BUTTON", "&Send e-mail...", WS_TABSTOP, 0, cw - mx - lw, yt, cw - mx, yb, kIdMail);
    // The button is disabled rather than left out, both when no mail is available and when the
    // error came from mailing itself.
    m_mailButton.EnableWindow(dict::mapi::MailAvailable() && !(m_flags & ErrFlagNoMail) ? TRUE : FALSE);
    return CDialog::OnInitDialog();
}

void CErrorDlg::OnDetails() {
    CRect now;
    GetWindowRect(&now);
    // The copy button's visibility is the expanded state; no separate flag exists. The three
    // report controls must therefore be shown and hidden together.
    if (m_copyButton.IsWindowVisible()) {
        m_copyButton.ShowWindow(SW_HIDE);
        m_mailButton.ShowWindow(SW_HIDE);
        m_details.ShowWindow(SW_HIDE);
        m_detailsButton.SetWindowText("&Details>>");
        // Uses the stored size rather than one computed from the current window, so repeated
        // toggling cannot drift.
        SetWindowPos(nullptr, 0, 0, m_collapsedRect.Width(), m_collapsedRect.Height(), SWP_NOMOVE | SWP_NOZORDER);
    } else {
        SetWindowPos(nullptr, 0, 0, m_expandedRect.Width(), m_expandedRect.Height(), SWP_NOMOVE | SWP_NOZORDER);
        m_copyButton.ShowWindow(SW_SHOW);
        m_mailButton.ShowWindow(SW_SHOW);
        m_details.ShowWindow(SW_SHOW);
        m_detailsButton.SetWindowText("&Details<<");
    }
}

// Line ends are CR LF, as clipboard text and the edit controls expect.
CString CErrorDlg::GetReportText() const {
    CString t;
    t += "\r\n";
    t += kSeparator;
    t += "\r\n";
    t += m_messageText;
    t += "\r\n";
    t += kSeparator;
    t += "\r\n";
    t += m_reportText;
    t += "\r\n";
    t += kSeparator;
    t += "\r\n\r\n";
    return t;
}

void CErrorDlg::OnCopy() {
    // The clipboard may be held by another program; the click then does nothing.
    if (!::OpenClipboard(nullptr))
        return;
    ::EmptyClipboard();
    CString text = GetReportText();
    // The extra byte is for the terminator that CF_TEXT needs. SetClipboardData requires movable
    // memory.
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<SIZE_T>(text.GetLength()) + 1);
    if (mem) {
        if (auto* p = static_cast<char*>(::GlobalLock(mem))) {
            std::memcpy(p, text.GetString(), static_cast<size_t>(text.GetLength()) + 1);
            ::GlobalUnlock(mem);
            // On success the system owns the block and it must not be freed here; on failure it is
            // still ours.
            if (!::SetClipboardData(CF_TEXT, mem))
                ::GlobalFree(mem);
        } else {
            ::GlobalFree(mem);
        }
    }
    ::CloseClipboard();
}

BOOL CErrorDlg::SendMapiMail() {
    CWaitCursor wait;
    CString address = SupportAddress();
    if (address.IsEmpty())
        return FALSE;
    // The MAPI structures hold bare pointers into these strings, so the strings must stay alive
    // and unchanged until MAPISendMail returns.
    CString smtp = CString("SMTP:") + address;
    CString subject("Troubles");
    CString body = GetReportText();
    MapiRecipDesc recip{};
    recip.ulRecipClass = MAPI_TO;
    recip.lpszName = const_cast<char*>(address.GetString());
    recip.lpszAddress = const_cast<char*>(smtp.GetString());
    MapiMessage msg{};
    msg.lpszSubject = const_cast<char*>(subject.GetString());
    msg.lpszNoteText = const_cast<char*>(body.GetString());
    msg.nRecipCount = 1;
    msg.lpRecips = &recip;
    // Session 0 together with MAPI_LOGON_UI lets MAPI ask for a logon, and MAPI_DIALOG lets the
    // user edit or cancel the message.
    ULONG r = MAPISendMail(0, reinterpret_cast<ULONG_PTR>(m_hWnd), &msg, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    SetForegroundWindow();
    // a failed logon sent nothing: it is a failure, and the mailto link is offered instead
    if (r == SUCCESS_SUCCESS || r == MAPI_USER_ABORT)
        return TRUE;
    m_mapiModule = nullptr;
    return FALSE;
}

// A user's cancel counts as handled, so no mailto link opens after it. The fallback reads the
// address from the configuration again and passes on no report text.
void CErrorDlg::OnSendMail() {
    if (!SendMapiMail())
        dict::mapi::OpenMailto(SupportAddress().GetString());
}

// The dialog lives on the stack for the length of the call, and the modal result is discarded.
void ShowErrorDlg(CWnd* owner, LPCTSTR title, LPCTSTR message, LPCTSTR report, HMODULE mapiModule, DWORD flags) {
    CErrorDlg dlg(owner, title, message, report, mapiModule, flags);
    dlg.DoModal();
}
