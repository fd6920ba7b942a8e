/*
 * Builds the sheet's pages, switches between them and applies them. Opening creates every page
 * window up front and gives each created page a tree item that carries its table index. From then
 * on the tree drives the switching: OnSelChanging asks whether the shown page may be left, and
 * OnSelChanged shows the next one. Applying, the Apply button state and teardown walk the same
 * table, m_pages, while m_shown tells the handlers which page is visible. GetPage is the guarded
 * way into that table, so handlers that run before the first show get null.
 */
#include "Opt.h"

#include "App.h"
#include "DlgContainer.h"
#include "FileProt.h"
#include "LineAccess.h"
#include "OptAlert.h"
#include "OptAuthentication.h"
#include "OptCopy.h"
#include "OptDev.h"
#include "OptFold.h"
#include "OptLog.h"
#include "OptNaming.h"
#include "OptSound.h"
#include "OptionPage.h"
#include "AppStrings.h"
#include "TD.h"
#include "configres.h"

#ifndef WM_COMMANDHELP
// MFC declares this message in a private header; the fallback supplies the same number when that
// header is not included.
#define WM_COMMANDHELP 0x0365
#endif

BEGIN_MESSAGE_MAP(COpt, CDialog)
ON_BN_CLICKED(IDC_OPT_APPLY, &COpt::OnApplyCmd)
ON_BN_CLICKED(IDC_OPT_HELP, &COpt::OnHelpCmd)
ON_WM_DESTROY()
ON_NOTIFY(TVN_SELCHANGING, IDC_OPT_TREE, &COpt::OnSelChanging)
ON_NOTIFY(TVN_SELCHANGED, IDC_OPT_TREE, &COpt::OnSelChanged)
ON_MESSAGE(WM_HELP, &COpt::OnHelpMsg)
END_MESSAGE_MAP()

COpt::COpt(int lineIndex, CWnd* parent)
    : CDialog(IDD_OPT, parent), m_lineIndex(lineIndex), m_beforePagesId(IDC_OPT_TREE) {}

COpt::~COpt() {
    // the pages' windows go before the sheet's
    for (PageRec& rec : m_pages)
        rec.page.reset();
}

// Called from OnInitDialog, not from the constructor, so an override in a derived sheet takes
// effect. The default case yields a plain OptionPage on the dialog resource that belongs to the
// index.
std::unique_ptr<OptionPage> COpt::MakePage(int index) {
    // The page dialog ids must follow one another from IDD_OPT_DEV in table order: index 8, the
    // alerts page, stands for IDD_OPT_DEV + 8. OnInitDialog computes the same id for the tree
    // text.
    const UINT id = IDD_OPT_DEV + static_cast<UINT>(index);
    switch (index) {
    case PAGE_AUTH:
        return std::make_unique<COptAuthentication>(this);
    case PAGE_ALERTS:
        return std::make_unique<COptAlert>(this);
    case PAGE_COPY:
        return std::make_unique<COptCopy>(this);
    case PAGE_DEV:
        return std::make_unique<COptDev>(this, m_lineIndex);
    case PAGE_SOUND:
        return std::make_unique<COptSound>(this);
    case PAGE_FOLD:
        return std::make_unique<COptFold>(this);
    case PAGE_FNRULE:
        return std::make_unique<COptFnRule>(this);
    case PAGE_PASSWORD:
        return std::make_unique<COptPassword>(this);
    case PAGE_SAVEMODE:
        return std::make_unique<COptSaveMode>(this);
    case PAGE_ACCESS:
        return std::make_unique<COptAccess>(this);
    case PAGE_LOG:
        return std::make_unique<COptLog>(this);
    default:
        return std::make_unique<OptionPage>(id, this);
    }
}

OptionPage* COpt::GetPage(int index) const {
    // m_shown is -1 before the first show, and cast to size_t it would index far outside the
    // array.
    if (index < 0 || index >= kPageCount)
        return nullptr;
    return m_pages[static_cast<size_t>(index)].page.get();
}

BOOL COpt::OnInitDialog() {
    CDialog::OnInitDialog();
    m_tree.SubclassDlgItem(IDC_OPT_TREE, this);
    App* app = GetTheApp();
    // OnDestroy stored this index. A value outside 0 to 10 falls back to the first page.
    int start = app ? app->GetWnd().GetInt("OptLastPage") : 0;
    if (start < 0 || start >= kPageCount)
        start = 0;
    // A sheet opened for a particular line starts on the devices page, index 0, whatever page was
    // remembered.
    if (m_lineIndex != -1)
        start = 0;

    CRect place(0, 0, 0, 0);
    if (CWnd* p = GetDlgItem(IDC_OPT_PLACE)) {
        // GetWindowRect gives screen coordinates, but the pages are placed relative to the sheet,
        // so the rectangle has to be converted before MoveWindow uses it.
        p->GetWindowRect(&place);
        ScreenToClient(&place);
    }
    for (int i = 0; i < kPageCount; ++i) {
        PageRec& rec = m_pages[static_cast<size_t>(i)];
        rec.dialogId = IDD_OPT_DEV + static_cast<UINT>(i);
        rec.page = MakePage(i);
        // A page whose window could not be created keeps its object but gets no tree item. It
        // cannot be chosen in the tree, yet OnApply still calls it, so a page's OnOKExt must cope
        // with having no window.
        if (!rec.page->CreatePage(this))
            continue;
        rec.page->MoveWindow(&place, FALSE);
        // The item's lParam is the table index; OnSelChanged and OnDestroy read it back to find
        // the page.
        rec.item = m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM, ResText(IDS_OPT_PAGE_BASE + rec.dialogId), 0, 0,
                                     0, 0, i, TVI_ROOT, TVI_LAST);
    }
    // Selecting a new item sends the notification that shows the page. An item that is already
    // selected sends none, so its page is shown directly.
    HTREEITEM startItem = m_pages[static_cast<size_t>(start)].item;
    if (startItem && m_tree.GetSelectedItem() != startItem)
        m_tree.SelectItem(startItem);
    else if (startItem)
        SelectPage(start);
    else
        SelectPage(0);
    m_tree.SetFocus();
    if (CWnd* apply = GetDlgItem(IDC_OPT_APPLY))
        apply->EnableWindow(FALSE);
    return FALSE; // the focus is set
}

void COpt::SelectPage(int index) {
    // An unusable index shows page 0 instead of leaving the right side empty.
    if (index < 0 || index >= kPageCount || !m_pages[static_cast<size_t>(index)].page)
        index = 0;
    if (m_shown >= 0 && m_shown != index)
        if (OptionPage* old = GetPage(m_shown))
            old->ShowPage(SW_HIDE);
    if (OptionPage* page = GetPage(index))
        page->ShowPage(SW_SHOW);
    m_tree.SetFocus();
    m_shown = index;
}

// Going through the tree keeps its highlight and the shown page in step, and the leave check in
// OnSelChanging applies too. A page without an item is ignored.
void COpt::SelectTreePage(int index) {
    if (index >= 0 && index < kPageCount && m_pages[static_cast<size_t>(index)].item)
        m_tree.SelectItem(m_pages[static_cast<size_t>(index)].item);
}

// TRUE in the result makes the tree keep its old selection. Before the first show there is no page
// to ask, so the change is allowed.
void COpt::OnSelChanging(NMHDR*, LRESULT* result) {
    // a page cannot be left while it is invalid
    OptionPage* shown = GetPage(m_shown);
    *result = shown && !shown->OnKillActive() ? TRUE : FALSE;
}

void COpt::OnSelChanged(NMHDR* hdr, LRESULT* result) {
    const auto* tv = reinterpret_cast<NMTREEVIEW*>(hdr);
    SelectPage(tv->itemNew.hItem ? static_cast<int>(tv->itemNew.lParam) : 0);
    *result = 0;
}

// The state is worked out afresh from the pages, not remembered, so an edit that is typed back to
// its stored value can disable the button again.
void COpt::UpdateApply() {
    BOOL modified = FALSE;
    for (int i = 0; i < kPageCount && !modified; ++i)
        if (OptionPage* page = GetPage(i))
            modified = page->IsModified();
    if (CWnd* apply = GetDlgItem(IDC_OPT_APPLY))
        apply->EnableWindow(modified);
}

void COpt::KeepFocus() {
    if (OptionPage* shown = GetPage(m_shown))
        if (HWND focus = ::GetFocus(); focus && ::IsChild(shown->GetSafeHwnd(), focus)) {
            // With TRUE as the last argument the message takes a window handle. It is posted, so
            // it runs after the current handler, and it goes to the page when the focus is inside
            // it.
            shown->PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
            return;
        }
    if (HWND focus = ::GetFocus())
        PostMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
}

BOOL COpt::OnApply() {
    // Only the shown page needs this check here; pages left earlier passed it in OnSelChanging.
    if (OptionPage* shown = GetPage(m_shown); shown && !shown->OnKillActive()) {
        KeepFocus();
        return FALSE;
    }
    int failed = -1;
    for (int i = 0; i < kPageCount; ++i) {
        OptionPage* page = GetPage(i);
        if (!page)
            continue;
        // Clears the text of an earlier attempt, so that a message shown below belongs to this
        // one.
        page->ClearApplyError();
        if (!page->OnOKExt()) {
            failed = i;
            break;
        }
    }
    // If page 4 fails, pages 0 to 3 have been applied and 5 to 10 were not called.
    if (failed >= 0) {
        // what the pages before it did stays done; the Options store is not written
        if (failed != 0)
            SelectTreePage(failed);
        KeepFocus();
        OptionPage* page = GetPage(failed);
        // A page that failed without leaving a text gets no message box from the sheet.
        if (!page->GetApplyError().IsEmpty()) {
            const CString text = page->GetApplyError();
            page->ClearApplyError();
            MessageBox(text, nullptr, MB_OK | MB_ICONERROR);
        }
        return FALSE;
    }
    App* app = GetTheApp();
    // On a failed write the error is posted and the slot emptied for the next use. FALSE then
    // keeps the sheet open after OK.
    if (app && !app->GetOptions().WriteRegOpt(AppErrorSlot())) {
        AddErrorPoint(AppErrorSlot(), "COpt::OnApply_1");
        PostErrorRecord(AppErrorSlot());
        AppErrorSlot().reset();
        return FALSE;
    }
    if (CWnd* apply = GetDlgItem(IDC_OPT_APPLY))
        apply->EnableWindow(FALSE);
    // Apply may hold the focus and has just been disabled, which would leave the keyboard without
    // a target; this moves the focus to the previous control.
    PostMessage(WM_NEXTDLGCTL, 1, FALSE);
    WriteApplyTraces();
    return TRUE;
}

// Runs only after the store was written, so the logged texts are the applied options. Each line's
// trace gets a mark; the full dump also needs event logging switched on with type 3.
void COpt::WriteApplyTraces() {
    for (int i = 0; i < LineCount(); ++i)
        if (TD* line = LineAt(i)) {
            line->GetTrace().WriteStr("", FALSE);
            line->GetTrace().WriteStr("COpt::OnApply", TRUE);
        }
    App* app = GetTheApp();
    if (!app || !GetLogEventUse() || GetLogEventType() != 3)
        return;
    CFileProtEvent& log = AppEventLog();
    log.WriteStr("\r\n", FALSE);
    log.WriteStr(FormatStr("%s\r\n", "COpt::OnApply"), TRUE);
    log.WriteStr(FormatStr("%s\r\n", "Options"), TRUE);
    log.WriteStr(app->GetOptions().GetText(), FALSE);
    log.WriteStr("\r\n", FALSE);
    log.WriteStr(FormatStr("%s\r\n", "Device"), TRUE);
    for (int i = 0; i < LineCount(); ++i)
        if (TD* line = LineAt(i)) {
            log.WriteStr(line->GetDevInfo() + "\r\n", FALSE);
            log.WriteStr(line->GetOptions().GetText() + "\r\n", FALSE);
        }
}

void COpt::OnApplyCmd() {
    OnApply();
}

void COpt::OnOK() {
    // OK always rewrites the Options store, also when nothing changed
    if (OnApply())
        EndDialog(IDOK);
}

void COpt::OnHelpCmd() {
    // the pages answer the help command themselves; there is no help file behind the sheet
    if (OptionPage* shown = GetPage(m_shown))
        shown->SendMessage(WM_COMMANDHELP, 0, 0);
}

LRESULT COpt::OnHelpMsg(WPARAM, LPARAM) {
    OnHelpCmd();
    return TRUE;
}

void COpt::OnDestroy() {
    // The tree has no window if the sheet is destroyed before OnInitDialog attached it; page 0 is
    // remembered then.
    HTREEITEM sel = m_tree.GetSafeHwnd() ? m_tree.GetSelectedItem() : nullptr;
    const int last = sel ? static_cast<int>(m_tree.GetItemData(sel)) : 0;
    if (App* app = GetTheApp())
        app->GetWnd().SetInt("OptLastPage", last);
    // Only the windows go here. The page objects live on until the destructor.
    for (PageRec& rec : m_pages)
        if (rec.page && rec.page->GetSafeHwnd())
            rec.page->DestroyWindow();
    CDialog::OnDestroy();
}

BOOL COpt::PreTranslateMessage(MSG* msg) {
    OptionPage* shown = GetPage(m_shown);
    // Must come before the base class, whose dialog handling would otherwise take the Tab key. The
    // tree is the stop before the page and OK the stop after it.
    if (shown && ContainerTabKeys(m_hWnd, shown->GetSafeHwnd(), m_afterPagesId, m_beforePagesId, msg))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}
