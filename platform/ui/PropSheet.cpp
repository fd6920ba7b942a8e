/*
 * Runs a set of dialog pages inside one modal window, either as tabs with OK, Cancel and Apply or
 * as a wizard with Back, Next and Finish. DoModal opens an almost empty dialog, OnInitDialog sizes
 * it and adds tabs and buttons, and Activate creates a page's window the first time that page is
 * shown. Button clicks arrive in OnCommand and PSM_ messages in WindowProc, and both lead to the
 * same methods. m_active, an index into m_pages that matches the tab index, ties these together;
 * it is -1 while no page is active.
 */
#include "PropSheet.h"

#include "Resource.h"
#include "StringTable.h"
#include "UiCore.h"

#include <QTabBar>

#include <algorithm>

namespace {
// Plain pixels, unlike the page sizes, which OnInitDialog converts from dialog units.
constexpr int kMargin = 7;
constexpr int kButtonW = 75;
constexpr int kButtonH = 23;
constexpr int kGap = 6;

// m_tabs holds the bar as an untyped pointer; OnInitDialog stores a QTabBar there, which makes
// this cast valid.
QTabBar* Tabs(void* p) { return static_cast<QTabBar*>(p); }

// The caption of a page: its own, else its template's.
CString PageTitle(const CPropertyPage* page) {
    if (!page->m_strCaption.IsEmpty())
        return page->m_strCaption;
    if (const dict::ui::DialogRes* r = dict::ui::FindDialogRes(static_cast<int>(page->m_nIDTemplate)))
        return CString(r->caption ? r->caption : "");
    return CString();
}
} // namespace

// ============================================================================================
// pages

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
    ON_COMMAND(IDOK, &CPropertyPage::OnEnterKey)
    ON_COMMAND(IDCANCEL, &CPropertyPage::OnEscapeKey)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId) {
    m_psp.dwSize = sizeof m_psp;
    m_psp.pszTemplate = MAKEINTRESOURCE(templateId);
    // Without a caption id m_strCaption stays empty, and PageTitle falls back to the caption of
    // the template.
    if (captionId) {
        m_strCaption.LoadString(captionId);
        m_psp.dwFlags |= PSP_USETITLE;
    }
}
CPropertyPage::~CPropertyPage() = default;

// Called by Activate when a page without a window is to be shown. It needs the sheet's window and
// a registered template, and gives FALSE without them.
BOOL CPropertyPage::CreatePage(CPropertySheet* sheet) {
    const dict::ui::DialogRes* res = dict::ui::FindDialogRes(static_cast<int>(m_nIDTemplate));
    if (!res || !sheet->m_hWnd)
        return FALSE;
    // a page lives inside the sheet, whatever its template says of frames
    dict::ui::DialogRes r = *res;
    // Works on the copy r, so the registered template keeps its own style. WS_VISIBLE goes too,
    // because Activate shows the page once it has accepted the activation.
    r.style = (r.style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME |
                                             WS_VISIBLE | WS_DISABLED)) |
              WS_CHILD | DS_CONTROL;
    r.exStyle |= WS_EX_CONTROLPARENT;
    r.x = r.y = 0;
    r.menuId = 0;
    m_pParentWnd = sheet;
    // The hook must be set before the window is created and is cleared right after, also on
    // failure, so that it does not catch a later window.
    HookNextCreation();
    HWND h = dict::ui::CreateDialogFromRes(r, sheet->m_hWnd, &AfxDlgProc, 0, true);
    dict::ui::SetCreationHook(nullptr);
    return h ? TRUE : FALSE;
}

// Returning FALSE refuses the activation, and Activate then tries the next page in its direction.
// RemovePage and DoModal set the first-time flag again, since the page's window is gone by then.
BOOL CPropertyPage::OnSetActive() {
    if (m_bFirstSetActive)
        m_bFirstSetActive = FALSE;  // OnInitDialog has just filled the controls
    else
        UpdateData(FALSE);
    return TRUE;
}
// Moves the controls into the members. FALSE, as when validation fails, keeps the page active and
// also stops Apply, OK and Finish.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}
// Goes through OnOK, so a page that overrides just OnOK takes part in both OK and Apply; OnReset
// does the same with OnCancel.
BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}
void CPropertyPage::OnReset() { OnCancel(); }
// FALSE from the active page keeps the sheet open when the user cancels.
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
// For Back and Next, 0 means the neighbouring page, -1 means stay, and another value is the
// template id of the page to go to.
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return TRUE; }

void CPropertyPage::SetModified(BOOL changed) {
    m_bChanged = changed;
    if (m_pSheet)
        m_pSheet->PageChanged(this, changed);
}

// Asks the other pages that have a window, in page order, and stops at the first nonzero answer.
// Pages that were not created yet are passed over.
LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
    if (!m_pSheet)
        return 0;
    for (CPropertyPage* p : m_pSheet->m_pages)
        if (p != this && p->m_hWnd)
            if (LRESULT r = ::SendMessage(p->m_hWnd, PSM_QUERYSIBLINGS, wParam, lParam))
                return r;
    return 0;
}

// Enter on a page must act on the sheet, not close the page's own dialog, so IDOK is mapped here
// and turned into a button press.
void CPropertyPage::OnEnterKey() {
    if (!m_pSheet)
        return;
    // Either Finish flag means that Finish stands in Next's place. With PSWIZB_DISABLEDFINISH
    // alone, the press reaches Finish(), which ignores it.
    if (m_pSheet->IsWizard())
        m_pSheet->PressButton((m_pSheet->m_wizButtons & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) ? PSBTN_FINISH
                                                                                                 : PSBTN_NEXT);
    else
        m_pSheet->PressButton(PSBTN_OK);
}
void CPropertyPage::OnEscapeKey() {
    if (m_pSheet)
        m_pSheet->PressButton(PSBTN_CANCEL);
}

// ============================================================================================
// the sheet

BEGIN_MESSAGE_MAP(CPropertySheet, CDialog)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet() { m_psh.dwSize = sizeof m_psh; }
CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage) : CPropertySheet() {
    Construct(captionId, parent, selectPage);
}
CPropertySheet::CPropertySheet(LPCTSTR caption, CWnd* parent, UINT selectPage) : CPropertySheet() {
    Construct(caption, parent, selectPage);
}
CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::Construct(UINT captionId, CWnd* parent, UINT selectPage) {
    CString c;
    // An id of 0 gives an empty caption.
    if (captionId)
        c.LoadString(captionId);
    Construct(c, parent, selectPage);
}
void CPropertySheet::Construct(LPCTSTR caption, CWnd* parent, UINT selectPage) {
    m_strCaption = caption ? caption : "";
    m_pParentWnd = parent;
    m_psh.nStartPage = selectPage;
    m_psh.hwndParent = parent ? parent->m_hWnd : nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    // Null and pages already in the sheet are ignored. The sheet stores just the pointer, so the
    // page must outlive its stay here.
    if (!page || std::find(m_pages.begin(), m_pages.end(), page) != m_pages.end())
        return;
    page->m_pSheet = this;
    m_pages.push_back(page);
    m_psh.nPages = static_cast<UINT>(m_pages.size());
    // The tab is appended like the page, so the two indexes keep matching.
    if (m_hWnd && m_tabs)
        Tabs(m_tabs)->addTab(dict::ui::Q(static_cast<const char*>(PageTitle(page))));
}

void CPropertySheet::RemovePage(CPropertyPage* page) { RemovePage(GetPageIndex(page)); }
void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return;
    CPropertyPage* page = m_pages[static_cast<size_t>(index)];
    // A neighbour takes over before the page is erased, while the old indexes still hold. Removing
    // page 0 activates page 1; removing page 2 tries page 1 and then page 0.
    if (index == m_active && m_hWnd && GetPageCount() > 1)
        Activate(index == 0 ? 1 : index - 1, index == 0 ? 1 : -1);
    if (page->m_hWnd)
        page->DestroyWindow();
    page->m_pSheet = nullptr;
    page->m_bFirstSetActive = TRUE;
    m_pages.erase(m_pages.begin() + index);
    // Pages behind the removed one move down by one: with page 2 active, removing page 1 makes the
    // active index 1. If no neighbour took over, no page is active.
    if (m_active > index)
        --m_active;
    else if (m_active == index)
        m_active = -1;
    if (m_tabs) {
        // Removing a tab can change the current one; without the block the currentChanged handler
        // would start a page switch in the middle of the removal.
        QSignalBlocker block(Tabs(m_tabs));
        Tabs(m_tabs)->removeTab(index);
    }
    m_psh.nPages = static_cast<UINT>(m_pages.size());
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}
int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}
CPropertyPage* CPropertySheet::GetActivePage() const {
    // Before the window exists, the active page is the one that will open first.
    return m_hWnd ? GetPage(m_active) : GetPage(static_cast<int>(m_psh.nStartPage));
}
int CPropertySheet::GetActiveIndex() const { return m_hWnd ? m_active : static_cast<int>(m_psh.nStartPage); }

BOOL CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return FALSE;
    // Without a window the index is just remembered as the start page for OnInitDialog.
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    // The direction follows the move, so a page that refuses is skipped in the direction of
    // travel.
    return Activate(index, index >= m_active ? 1 : -1);
}
BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

void CPropertySheet::SetTitle(LPCTSTR title, UINT) {
    m_strCaption = title ? title : "";
    if (m_hWnd)
        SetWindowText(m_strCaption);
}

void CPropertySheet::SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
BOOL CPropertySheet::IsWizard() const { return (m_psh.dwFlags & (PSH_WIZARD | PSH_WIZARD97)) ? TRUE : FALSE; }

void CPropertySheet::SetWizardButtons(DWORD flags) {
    // With a window, the message handler stores the flags and refreshes the buttons; without one,
    // the flags wait until OnInitDialog.
    if (m_hWnd)
        ::SendMessage(m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
    else
        m_wizButtons = flags;
}
void CPropertySheet::SetFinishText(LPCTSTR text) {
    // There is no place to keep the text before the window exists, so an early call has no effect.
    if (m_hWnd)
        ::SendMessage(m_hWnd, PSM_SETFINISHTEXT, 0, reinterpret_cast<LPARAM>(text));
}
void CPropertySheet::PressButton(int button) {
    if (m_hWnd)
        ::SendMessage(m_hWnd, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
}
void CPropertySheet::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

INT_PTR CPropertySheet::DoModal() {
    if (m_pages.empty())
        return -1;
    m_template = DLGTEMPLATE{};
    m_template.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    m_template.dwExtendedStyle = WS_EX_CONTROLPARENT;
    // A nominal size; OnInitDialog resizes the window once the page sizes are known.
    m_template.cx = 100;
    m_template.cy = 60;
    InitModalIndirect(&m_template, m_pParentWnd);
    m_active = -1;
    INT_PTR r = CDialog::DoModal();
    // The page windows go with the sheet, so a second DoModal creates them anew and their first
    // activation must count as the first again.
    for (CPropertyPage* p : m_pages)
        p->m_bFirstSetActive = TRUE;
    m_tabs = nullptr;
    m_active = -1;
    return r;
}

BOOL CPropertySheet::OnInitDialog() {
    SetWindowText(m_strCaption);
    auto w = dict::ui::Find(m_hWnd);
    // the page area: as large as the largest page's template
    int bx = w ? w->baseX : 6, by = w ? w->baseY : 13;
    int pw = 0, ph = 0;
    for (CPropertyPage* p : m_pages)
        if (const dict::ui::DialogRes* r = dict::ui::FindDialogRes(static_cast<int>(p->m_nIDTemplate))) {
            // Dialog units count 4 to a base width and 8 to a base height: a page 200 units wide
            // with a base of 6 gives 200 * 6 / 4 = 300 pixels.
            pw = std::max(pw, r->cx * bx / 4);
            ph = std::max(ph, r->cy * by / 8);
        }
    int top = kMargin;
    // A wizard gets no tab bar; m_tabs stays null, and the code that uses it tests for that.
    if (!IsWizard() && w && w->client) {
        auto* tabs = new QTabBar(w->client);
        tabs->setDrawBase(true);
        for (CPropertyPage* p : m_pages)
            tabs->addTab(dict::ui::Q(static_cast<const char*>(PageTitle(p))));
        tabs->move(kMargin, kMargin);
        tabs->show();
        m_tabs = tabs;
        top += tabs->sizeHint().height();
        // Connected after the tabs are added, because the first addTab already emits
        // currentChanged, before a page can be shown.
        QObject::connect(tabs, &QTabBar::currentChanged, tabs, [this](int index) {
            // If the old page refuses to be left, the bar has already moved, so it is put back
            // with its signals blocked.
            if (index != m_active && !SetActivePage(index)) {
                QSignalBlocker block(Tabs(m_tabs));
                Tabs(m_tabs)->setCurrentIndex(m_active);
            }
        });
    }
    m_pageRect = RECT{kMargin, top, kMargin + pw, top + ph};
    // the buttons, right-aligned along the bottom
    struct B {
        int id;
        const char* text;
    };
    std::vector<B> buttons;
    if (IsWizard())
        buttons = {{ID_WIZBACK, "< &Back"}, {ID_WIZNEXT, "&Next >"}, {ID_WIZFINISH, "Finish"}, {IDCANCEL, "Cancel"}};
    else {
        buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
        if (!(m_psh.dwFlags & PSH_NOAPPLYNOW))
            buttons.push_back({ID_APPLY_NOW, "&Apply"});
    }
    if (m_psh.dwFlags & PSH_HASHELP)
        buttons.push_back({IDHELP, "Help"});
    // Wide enough for the page or the button row: a 300-pixel page needs 314, while three buttons
    // need 3 * 81 + 7 = 250, so the width is 314.
    int width = std::max<int>(pw + 2 * kMargin, static_cast<int>(buttons.size()) * (kButtonW + kGap) + kMargin);
    int y = m_pageRect.bottom + kMargin;
    // With width 314 and OK, Cancel and Apply, x is 314 - 7 - 243 + 6 = 70; the third button ends
    // at 70 + 162 + 75 = 307, one margin from the edge.
    int x = width - kMargin - static_cast<int>(buttons.size()) * (kButtonW + kGap) + kGap;
    for (const B& b : buttons) {
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == IDOK || b.id == ID_WIZNEXT ? BS_DEFPUSHBUTTON : 0);
        int at = x;
        if (b.id == ID_WIZFINISH)
            at = x - (kButtonW + kGap);  // shares Next's place
        HWND h = ::CreateWindowEx(0, "BUTTON", b.text, style, at, y, kButtonW, kButtonH, m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), nullptr, nullptr);
        if (w && h)
            if (auto bw = dict::ui::Find(h); bw && bw->widget)
                bw->widget->setFont(w->widget->font());
        // Finish takes no column of its own, so Cancel follows directly after Next.
        if (b.id != ID_WIZFINISH)
            x += kButtonW + kGap;
    }
    // Disabled before the first page is activated, so a page that calls SetModified while it
    // starts can still enable it.
    if (!IsWizard() && !(m_psh.dwFlags & PSH_NOAPPLYNOW))
        ::EnableWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW), FALSE);
    if (w && w->widget)
        w->widget->resize(width, y + kButtonH + kMargin);
    if (m_tabs)
        Tabs(m_tabs)->resize(pw, Tabs(m_tabs)->sizeHint().height());
    CenterWindow(m_pParentWnd);
    if (IsWizard())
        ShowWizardButtons();
    // A start index past the end opens the last page. DoModal has refused an empty sheet, so the
    // upper bound is at least 0.
    int start = std::clamp(static_cast<int>(m_psh.nStartPage), 0, GetPageCount() - 1);
    // The first call tries from start to the last page; the loop then covers the pages before
    // start and stops once one is active.
    if (!Activate(start, 1))
        for (int i = 0; i < GetPageCount() && m_active < 0; ++i)
            Activate(i, 1);
    return TRUE;
}

// Created pages share one rectangle and lie on top of each other; Activate hides all but the one
// it shows.
void CPropertySheet::Layout() {
    for (CPropertyPage* p : m_pages)
        if (p->m_hWnd)
            ::MoveWindow(p->m_hWnd, m_pageRect.left, m_pageRect.top, m_pageRect.right - m_pageRect.left,
                         m_pageRect.bottom - m_pageRect.top, TRUE);
}

// The one place where the shown page changes. direction must be 1 or -1, since it is the step of
// the search. When no page accepts, m_active and the visible page stay as they were.
BOOL CPropertySheet::Activate(int index, int direction) {
    if (index < 0 || index >= GetPageCount())
        return FALSE;
    CPropertyPage* old = GetPage(m_active);
    if (old && index != m_active && !old->OnKillActive())
        return FALSE;  // the page keeps the focus: its data are not valid
    // the first page from index on (in the direction of travel) that accepts the activation
    for (int i = index; i >= 0 && i < GetPageCount(); i += direction) {
        CPropertyPage* page = m_pages[static_cast<size_t>(i)];
        if (!page->m_hWnd) {
            // A page whose window cannot be created is passed over like one that refuses.
            if (!page->CreatePage(this))
                continue;
            Layout();
        }
        int previous = m_active;
        // Set before OnSetActive, so that a page asking the sheet for the active page there gets
        // itself; a refusal restores the old index.
        m_active = i;
        if (!page->OnSetActive()) {
            m_active = previous;
            continue;
        }
        for (CPropertyPage* p : m_pages)
            if (p != page && p->m_hWnd)
                p->ShowWindow(SW_HIDE);
        page->ShowWindow(SW_SHOW);
        // a wizard's title is the caption of the page it shows
        if (IsWizard()) {
            const CString title = PageTitle(page);
            SetWindowText(title.IsEmpty() ? m_strCaption : title);
        }
        // The bar can differ from i: if the user clicks tab 1 and that page refuses, page 2 may
        // open, and the bar must follow.
        if (m_tabs && Tabs(m_tabs)->currentIndex() != i) {
            QSignalBlocker block(Tabs(m_tabs));
            Tabs(m_tabs)->setCurrentIndex(i);
        }
        return TRUE;
    }
    return FALSE;
}

// Puts m_wizButtons on the screen and must run after each change of the flags while the window
// exists.
void CPropertySheet::ShowWizardButtons() {
    HWND back = ::GetDlgItem(m_hWnd, ID_WIZBACK), next = ::GetDlgItem(m_hWnd, ID_WIZNEXT),
         finish = ::GetDlgItem(m_hWnd, ID_WIZFINISH);
    DWORD f = m_wizButtons;
    ::EnableWindow(back, (f & PSWIZB_BACK) ? TRUE : FALSE);
    // One of the two buttons is visible at a time. PSWIZB_DISABLEDFINISH shows Finish greyed, and
    // the default button for Enter follows the visible one.
    bool showFinish = (f & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    ::ShowWindow(next, showFinish ? SW_HIDE : SW_SHOW);
    ::EnableWindow(next, (f & PSWIZB_NEXT) ? TRUE : FALSE);
    ::ShowWindow(finish, showFinish ? SW_SHOW : SW_HIDE);
    ::EnableWindow(finish, (f & PSWIZB_FINISH) ? TRUE : FALSE);
    ::SendMessage(m_hWnd, DM_SETDEFID, showFinish ? ID_WIZFINISH : ID_WIZNEXT, 0);
}

namespace {
// The page a wizard handler named by its template id (the last one of that id); -1 for none.
int PageOfTemplate(const std::vector<CPropertyPage*>& pages, LRESULT id) {
    int target = -1;
    for (size_t i = 0; i < pages.size(); ++i)
        if (static_cast<LRESULT>(pages[i]->m_nIDTemplate) == id)
            target = static_cast<int>(i);
    return target;
}
} // namespace

void CPropertySheet::Next() {
    CPropertyPage* page = GetActivePage();
    // The flag is tested here as well, because Enter and PSM_PRESSBUTTON can arrive while the
    // button is greyed.
    if (!page || !(m_wizButtons & PSWIZB_NEXT))
        return;
    LRESULT r = page->OnWizardNext();
    if (r == -1)
        return;
    int target = m_active + 1;
    // An id that no page has gives -1, and the range test below then leaves the page as it is.
    if (r != 0)
        target = PageOfTemplate(m_pages, r);
    if (target >= 0 && target < GetPageCount())
        Activate(target, target > m_active ? 1 : -1);
}

void CPropertySheet::Back() {
    CPropertyPage* page = GetActivePage();
    if (!page || !(m_wizButtons & PSWIZB_BACK))
        return;
    LRESULT r = page->OnWizardBack();
    if (r == -1)
        return;
    int target = m_active - 1;
    if (r != 0)
        target = PageOfTemplate(m_pages, r);
    // The search runs from the target away from the current page, so a refused target leads
    // further back, or further on when the handler named a later page.
    if (target >= 0 && target < GetPageCount())
        Activate(target, target < m_active ? -1 : 1);
}

void CPropertySheet::Finish() {
    CPropertyPage* page = GetActivePage();
    if (!page || !(m_wizButtons & PSWIZB_FINISH))
        return;
    // The data of the last page must be valid and stored before OnWizardFinish uses them; either
    // one can keep the wizard open.
    if (!page->OnKillActive())
        return;
    if (!page->OnWizardFinish())
        return;
    // DoModal returns ID_WIZFINISH for a finished wizard, not IDOK.
    EndDialog(ID_WIZFINISH);
}

bool CPropertySheet::Apply() {
    CPropertyPage* page = GetActivePage();
    // Checking the active page is enough, as the others passed OnKillActive when they were left.
    if (page && !page->OnKillActive())
        return false;
    for (CPropertyPage* p : m_pages) {
        // A page that was never created has nothing to apply.
        if (!p->m_hWnd)
            continue;
        // The refusing page is brought to the front and the rest are not asked; pages before it
        // have already applied their changes.
        if (!p->OnApply()) {
            SetActivePage(p);
            return false;
        }
        p->m_bChanged = FALSE;
    }
    if (HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW))
        ::EnableWindow(apply, FALSE);
    return true;
}

void CPropertySheet::Ok() {
    if (Apply())
        EndDialog(IDOK);
}

void CPropertySheet::Cancel() {
    CPropertyPage* page = GetActivePage();
    // OnKillActive is not called here, so invalid input does not stop the user from cancelling.
    if (page && !page->OnQueryCancel())
        return;
    for (CPropertyPage* p : m_pages)
        if (p->m_hWnd)
            p->OnReset();
    EndDialog(IDCANCEL);
}

void CPropertySheet::PageChanged(CPropertyPage*, BOOL) {
    // The arguments are not used: the flags of all pages are read again, because another page may
    // still have changes when one takes its own back.
    bool any = std::any_of(m_pages.begin(), m_pages.end(), [](const CPropertyPage* p) { return p->m_bChanged; });
    if (HWND apply = m_hWnd ? ::GetDlgItem(m_hWnd, ID_APPLY_NOW) : nullptr)
        ::EnableWindow(apply, any ? TRUE : FALSE);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case ID_WIZNEXT: Next(); return TRUE;
    case ID_WIZBACK: Back(); return TRUE;
    case ID_WIZFINISH: Finish(); return TRUE;
    case ID_APPLY_NOW: Apply(); return TRUE;
    case IDOK:
        // Enter in a wizard arrives as IDOK and is sent on to the button that stands in Next's
        // place.
        if (IsWizard())
            PressButton((m_wizButtons & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) ? PSBTN_FINISH : PSBTN_NEXT);
        else
            Ok();
        return TRUE;
    case IDCANCEL: Cancel(); return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
    }
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case PSM_SETWIZBUTTONS:
        m_wizButtons = static_cast<DWORD>(lParam);
        if (IsWizard())
            ShowWizardButtons();
        return 0;
    case PSM_PRESSBUTTON:
        switch (wParam) {
        case PSBTN_BACK: Back(); break;
        case PSBTN_NEXT: Next(); break;
        case PSBTN_FINISH: Finish(); break;
        case PSBTN_OK: Ok(); break;
        case PSBTN_APPLYNOW: Apply(); break;
        case PSBTN_CANCEL: Cancel(); break;
        default: break;
        }
        return 0;
    case PSM_SETCURSEL: {
        int index = static_cast<int>(wParam);
        // A window handle in lParam wins over the index; if no page has that window, the index
        // from wParam is used.
        if (lParam)
            for (int i = 0; i < GetPageCount(); ++i)
                if (m_pages[static_cast<size_t>(i)]->m_hWnd == reinterpret_cast<HWND>(lParam))
                    index = i;
        return SetActivePage(index);
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED:
        for (CPropertyPage* p : m_pages)
            if (p->m_hWnd == reinterpret_cast<HWND>(wParam))
                p->SetModified(message == PSM_CHANGED);
        return 0;
    case PSM_GETCURRENTPAGEHWND: {
        CPropertyPage* p = GetActivePage();
        return reinterpret_cast<LRESULT>(p ? p->m_hWnd : nullptr);
    }
    case PSM_SETFINISHTEXT:
        if (HWND finish = ::GetDlgItem(m_hWnd, ID_WIZFINISH)) {
            ::SetWindowText(finish, lParam ? reinterpret_cast<LPCSTR>(lParam) : "");
            m_wizButtons = PSWIZB_FINISH;  // the finish text shows Finish alone
            // Refreshes Next and Finish; for Back it sets just the enabled state, so Back is
            // hidden separately below.
            ShowWizardButtons();
            ::ShowWindow(::GetDlgItem(m_hWnd, ID_WIZBACK), SW_HIDE);
        }
        return 0;
    case PSM_SETTITLE: SetTitle(reinterpret_cast<LPCSTR>(lParam)); return 0;
    case PSM_CANCELTOCLOSE:
        ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), FALSE);
        ::SetWindowText(::GetDlgItem(m_hWnd, IDOK), "Close");
        return 0;
    default: return CDialog::WindowProc(message, wParam, lParam);
    }
}
