/*
 * Runs the options sheet: a tree picks which of several child pages is visible in one area. Each
 * entry of m_pages keeps its index for the sheet's life, and the tree items carry that index as
 * data, so a selection change leads straight to ShowPage. The sheet works on its own options
 * object, m_work; OnApply lets the pages save, hands the profiles of m_work to the program's
 * options and writes them out. The foot-control page is built when first shown, because its kind
 * depends on the device's state.
 */
#include "Opt.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "OptPage.h"
#include "OptPages.h"
#include "TextHelpers.h"
#include "TreeView.h"
#include "WaveDevs.h"
#include "WinApp.h"
#include "optionsres.h"

BEGIN_MESSAGE_MAP(COpt, CDialog)
ON_BN_CLICKED(IDC_OPT_APPLY, &COpt::OnApplyButton)
ON_BN_CLICKED(IDC_OPT_HELP, &COpt::OnHelpButton)
ON_BN_CLICKED(IDC_OPT_PROFBTN, &COpt::OnProfilesButton)
ON_NOTIFY(TVN_SELCHANGING, IDC_OPT_TREE, &COpt::OnTreeSelChanging)
ON_NOTIFY(TVN_SELCHANGED, IDC_OPT_TREE, &COpt::OnTreeSelChanged)
ON_MESSAGE(WM_FCPAGERESET, &COpt::OnFCPageReset)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
// Pairs of enabled and disabled picture, in the order of OptPicture; GetPicture computes its index
// from this layout.
constexpr UINT kPictures[6] = {IDB_OPT_BROWSE,   IDB_OPT_BROWSE_DIS, IDB_OPT_PLAY,
                               IDB_OPT_PLAY_DIS, IDB_OPT_STOP,       IDB_OPT_STOP_DIS};

CTreeCtrl* Tree(const CWnd* sheet) {
    return static_cast<CTreeCtrl*>(sheet->GetDlgItem(IDC_OPT_TREE));
}
} // namespace

COpt::COpt(COptOwner* owner)
    : CDialog(owner->GetOptions()->GetProfilesEnabled() ? IDD_OPT_PROFILES : IDD_OPT,
              CWnd::FromHandle(owner->GetOwnerWnd())),
      m_owner(owner) {
    CAppOptProf& program = GetProgramOptions();
    // A separate options object that starts with the program's profiles; OnApply passes them back.
    m_work = std::make_unique<CAppOptProf>();
    m_work->SetProduct(program.GetEdition(), dict::audio::GetFilePrefix());
    m_work->SetProfilesEnabled(program.GetProfilesEnabled());
    m_work->SetProfiles(program.GetProfiles());
    for (int i = 0; i < 6; ++i) {
        // Even positions hold the enabled pictures, and these alone are loaded with the
        // transparent flag.
        UINT flags = LR_LOADMAP3DCOLORS | (i % 2 == 0 ? LR_LOADTRANSPARENT : 0);
        m_pictures[i] = static_cast<HBITMAP>(
            ::LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(kPictures[i]), IMAGE_BITMAP, 0, 0, flags));
    }
}

COpt::~COpt() {
    // The pages go first, since they can have obtained these bitmap handles through GetPicture.
    m_pages.clear();
    for (HBITMAP& b : m_pictures)
        if (b)
            ::DeleteObject(b);
}

HBITMAP COpt::GetPicture(OptPicture picture, BOOL enabled) const {
    // Picture value 1, disabled, gives 1 * 2 + 1 = 3, the fourth bitmap.
    return m_pictures[static_cast<int>(picture) * 2 + (enabled ? 0 : 1)];
}

const std::vector<FootFound>& COpt::GetFootDevs() {
    if (!m_bFootDevsRead) {
        // Set before the query, so a missing map or an empty result is remembered too and the
        // devices are not searched again on the next call.
        m_bFootDevsRead = TRUE;
        if (CFootMap* map = m_owner->GetFootMap())
            map->GetFoundFCtrls(m_footDevs);
    }
    return m_footDevs;
}

// Null both for an index out of range, such as -1 for no page, and for an entry whose page is not
// built; callers have to test for it.
COptPage* COpt::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].page.get() : nullptr;
}

UINT COpt::GetLoadedTemplate(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)].loaded : 0;
}

CWnd* COpt::GetCtrlBeforePage() const {
    return GetDlgItem(IDC_OPT_TREE);
}

// The requested id names the entry for the tree and FindPage; loaded receives the template really
// used, which varies with edition, devices and player mode.
std::unique_ptr<COptPage> COpt::MakePage(UINT requested, UINT& loaded) {
    loaded = requested;
    const CString& edition = m_work->GetEdition();
    switch (requested) {
    case IDD_OPT_PROFILE:
        return std::make_unique<COptProfile>();
    case IDD_OPT_FOLD:
        return std::make_unique<COptFold>();
    case IDD_OPT_PLAY: {
        const CWaveDevs* out = m_owner->GetWaveOutDevs();
        if (!out || out->GetListCount() == 0) {
            loaded = IDD_OPT_NOPLAYDEV;
            return std::make_unique<COptPage>(loaded);
        }
        if (edition == "EDITION_ALKOR" || edition == "EDITION_EVLAN" || edition == "EDITION_GUNT")
            loaded = IDD_OPT_PLAY_NOSTEP;
        else if (edition == "EDITION_FOTRA")
            loaded = IDD_OPT_PLAY_SIMPLE;
        return std::make_unique<COptPlay>(loaded);
    }
    case IDD_OPT_REC: {
        const CWaveDevs* in = m_owner->GetWaveInDevs();
        if (!in || in->GetListCount() == 0) {
            loaded = IDD_OPT_NORECDEV;
            return std::make_unique<COptPage>(loaded);
        }
        return std::make_unique<COptRec>();
    }
    case IDD_OPT_SNDACT:
        return std::make_unique<COptSndAct>();
    case IDD_OPT_AUTOSAVE:
        return std::make_unique<COptAutoSave>();
    case IDD_OPT_MP3:
        return std::make_unique<COptMP3>();
    case IDD_OPT_MIN:
        return std::make_unique<COptMin>();
    case IDD_OPT_STARTUP:
        loaded = IsPlayerOnly() ? IDD_OPT_STARTUP_PLAYER : IDD_OPT_STARTUP;
        return std::make_unique<COptStartUp>(loaded);
    case IDD_OPT_HOTKEY:
        return std::make_unique<COptHotKey>();
    case IDD_OPT_BOOK:
        loaded = IsPlayerOnly() ? IDD_OPT_BOOK_PLAYER : IDD_OPT_BOOK;
        return std::make_unique<COptBook>(loaded);
    default:
        loaded = 0;
        return nullptr; // the foot-control page is built on its first display
    }
}

// Needs m_pageArea, so OnInitDialog measures the area before it makes the first page.
void COpt::PlacePage(Entry& entry) {
    entry.page->Create(entry.loaded, this);
    entry.page->MoveWindow(&m_pageArea, FALSE);
}

BOOL COpt::OnInitDialog() {
    CDialog::OnInitDialog();
    CAppOptProf& program = GetProgramOptions();
    const BOOL profiles = program.GetProfilesEnabled();
    SetCaptionProfile(m_work->GetActiveProfName());
    // Must agree with what the loop below skips. The twelve ids less the profile page make 11, and
    // player mode drops four more, leaving 7.
    const int count = (IsPlayerOnly() ? 7 : 11) + (profiles ? 1 : 0);
    int remembered = program.GetInt("ViewOptLastPage");
    // The stored index may come from a sheet with more pages: 9 is valid among 11 pages but falls
    // back to 0 among 7.
    if (remembered < 0 || remembered >= count)
        remembered = 0;
    if (CWnd* area = GetDlgItem(IDC_OPT_AREA)) {
        area->GetWindowRect(&m_pageArea);
        ScreenToClient(&m_pageArea);
    }
    CTreeCtrl* tree = Tree(this);
    HTREEITEM rememberedItem = nullptr;
    // Relies on the page ids being consecutive and in the order of the tree; the item texts are
    // found by the same number.
    for (UINT t = IDD_OPT_PROFILE; t <= IDD_OPT_FCTRL; ++t) {
        if (IsPlayerOnly() &&
            (t == IDD_OPT_REC || t == IDD_OPT_SNDACT || t == IDD_OPT_AUTOSAVE || t == IDD_OPT_MP3))
            continue;
        if (!profiles && t == IDD_OPT_PROFILE)
            continue;
        const int index = GetPageCount();
        m_pages.emplace_back();
        // The reference holds for this round only, as the next emplace_back may move the entries.
        Entry& entry = m_pages.back();
        entry.requested = t;
        entry.page = MakePage(t, entry.loaded);
        if (entry.page)
            PlacePage(entry);
        // The profile page has its own button instead of a tree item. It still takes index 0, so
        // the indexes of the others shift by one when profiles are enabled.
        if (entry.loaded == IDD_OPT_PROFILE)
            continue;
        CString text;
        text.LoadString(IDS_OPT_TREE_BASE + t);
        entry.item = tree->InsertItem(text);
        tree->SetItemData(entry.item, static_cast<DWORD_PTR>(index));
        if (index == remembered)
            rememberedItem = entry.item;
    }
    // Selecting the item shows the page through the tree's change notification. No item is found
    // when index 0 is the profile page, which is then shown directly.
    if (rememberedItem) {
        tree->SelectItem(rememberedItem);
        tree->SetFocus();
    } else if (profiles) {
        ShowPage(0);
        GetDlgItem(IDC_OPT_PROFBTN)->SetFocus();
    }
    // Done last, so that an EnableApply during the set-up has no lasting effect.
    GetDlgItem(IDC_OPT_APPLY)->EnableWindow(FALSE);
    return FALSE;
}

void COpt::BuildFootPage(Entry& entry) {
    CFootMap* map = m_owner->GetFootMap();
    int status = 0;
    const BOOL enabled = m_work->GetBool("FCEnable");
    const CString name = m_work->GetStr("FCDevName");
    const int id = m_work->GetInt("FCDevMainID");
    if (map && enabled && id != -1) {
        const int pedals = m_work->GetInt("FCNumbPedal");
        const int viewHandle = m_owner->GetFootCtrl();
        DWORD viewId = 0;
        CString viewName;
        // The connection the owner already holds is asked first, but only if it belongs to the
        // device named in the options, by id and name.
        if (viewHandle && map->GetDevInfo(viewHandle, &viewId, &viewName, nullptr, nullptr) &&
            IsSameFCtrl(viewId, viewName, static_cast<DWORD>(id), name)) {
            map->GetStatus(viewHandle, &status, nullptr);
            if (status != 0)
                m_hFootCtrl = viewHandle;
        }
        // Reached with no matching connection as well as with one whose status is 0. A failed
        // connect or query puts the status back to 0, so the choice below then depends on the
        // devices found.
        if (status == 0) {
            m_hFootCtrl = map->Connect(static_cast<DWORD>(id), name, FC_PLACEHOLDER_WND, pedals);
            if (m_hFootCtrl == 0 || !map->GetStatus(m_hFootCtrl, &status, nullptr))
                status = 0;
        }
    }
    // Any status other than 0 leads to the error page, even when devices were found.
    if (status != 0) {
        entry.loaded = IDD_OPT_FCTRL_ERR;
        entry.page = std::make_unique<COptFCtrlErr>();
    } else if (!GetFootDevs().empty()) {
        entry.loaded = IDD_OPT_FCTRL;
        entry.page = std::make_unique<COptFCtrl>();
    } else {
        entry.loaded = IDD_OPT_FCTRL_NONE;
        entry.page = std::make_unique<COptFCtrlNone>();
    }
    PlacePage(entry);
    Tree(this)->SetFocus();
}

// An index without a page hides the current one and shows nothing in its place.
void COpt::ShowPage(int index) {
    CWaitCursor wait;
    if (index >= 0 && index < GetPageCount()) {
        Entry& entry = m_pages[static_cast<size_t>(index)];
        // Built before the current page is hidden, and again after DestroyPage has emptied the
        // entry.
        if (entry.requested == IDD_OPT_FCTRL && !entry.page)
            BuildFootPage(entry);
    }
    if (COptPage* current = GetPage(m_current))
        current->Show(SW_HIDE);
    if (COptPage* page = GetPage(index))
        page->Show(SW_SHOW);
    // Set last, because the code above needs the old index to hide the old page.
    m_current = index;
}

void COpt::EnableApply() {
    if (CWnd* apply = GetDlgItem(IDC_OPT_APPLY))
        apply->EnableWindow(TRUE);
}

void COpt::SetCaptionProfile(const char* name) {
    CString arg;
    if (GetProgramOptions().GetProfilesEnabled())
        arg = CString(" <") + (name && *name ? name : "???") + ">";
    SetWindowText(FormatRes(58809, arg.GetString()));
}

// Compares the requested id, so the foot-control entry is found whichever of its three templates
// is loaded, or none.
int COpt::FindPage(UINT templateId) const {
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<size_t>(i)].requested == templateId)
            return i;
    return -1;
}

// Empties the entry but leaves it in the list, so the indexes stored in the tree items remain
// right. ShowPage rebuilds a missing page for the foot-control entry alone.
void COpt::DestroyPage(int index) {
    if (index < 0 || index >= GetPageCount())
        return;
    Entry& entry = m_pages[static_cast<size_t>(index)];
    if (entry.page && entry.page->m_hWnd)
        entry.page->DestroyWindow();
    entry.page.reset();
    entry.loaded = 0;
}

void COpt::DropPageChanges() {
    // Page 0 is left out: its changes survive, and if it has some, Apply stays enabled.
    for (int i = 1; i < GetPageCount(); ++i)
        if (COptPage* page = GetPage(i)) {
            page->m_bLoaded = FALSE;
            page->m_bModified = FALSE;
        }
    COptPage* first = GetPage(0);
    if (!first || !first->m_bModified)
        GetDlgItem(IDC_OPT_APPLY)->EnableWindow(FALSE);
}

// The foot-control page was built from the settings of the former profile, so it is dropped and
// built anew on its next display. If it is the current page it stays.
void COpt::ProfileChanged() {
    const int foot = FindPage(IDD_OPT_FCTRL);
    if (foot >= 0 && foot != m_current)
        DestroyPage(foot);
    DropPageChanges();
}

// TRUE means the caller may go on: nothing was modified, the changes were applied, or the user
// dropped them. Cancel and a failed apply both give FALSE.
BOOL COpt::AskSaveChanges(int mode) {
    bool modified = false;
    for (int i = 1; i < GetPageCount(); ++i)
        if (COptPage* page = GetPage(i); page && page->m_bModified)
            modified = true;
    if (GetPageCount() <= 1 || !modified)
        return TRUE;
    const CString name = m_work->GetActiveProfName();
    const CString text =
        mode == 0 ? FormatRes(58816, name.GetString()) : FormatRes(58817, name.GetString(), name.GetString());
    switch (AfxMessageBox(text, MB_ICONWARNING | MB_YESNOCANCEL)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return OnApply();
    default:
        DropPageChanges();
        return TRUE;
    }
}

BOOL COpt::OnApply() {
    // Checking the current page is enough here, because OnTreeSelChanging lets nobody leave a page
    // that does not validate.
    if (COptPage* current = GetPage(m_current); current && !current->Validate()) {
        current->KeepFocus();
        return FALSE;
    }
    CAppOptProf& program = GetProgramOptions();
    const int active = m_work->GetActiveProf();
    if (active == -1)
        return FALSE;
    // Refuses only if the profile is read-only in both the sheet's and the program's options, so a
    // change of the read-only state itself can still be applied.
    if (m_work->IsProfReadOnly(active) && program.GetProfPack(active) && program.IsProfReadOnly(active)) {
        AfxMessageBox(FormatRes(58828, m_work->GetProfName(active).GetString()), MB_ICONWARNING);
        return FALSE;
    }
    if (!m_owner->TestRegAccess()) {
        AfxMessageBox(58801, MB_ICONWARNING);
        return FALSE;
    }
    // Saving stops at the first page that fails. Pages before it have already saved, but the
    // program's options are not handed the profiles, as that comes after the loop.
    for (int i = 0; i < GetPageCount(); ++i) {
        COptPage* page = GetPage(i);
        if (!page)
            continue;
        page->m_strError.Empty();
        if (page->Save())
            continue;
        Entry& entry = m_pages[static_cast<size_t>(i)];
        // Going through the tree keeps its selection and the visible page in step; a page without
        // an item is shown directly.
        if (i != 0 && entry.item)
            Tree(this)->SelectItem(entry.item);
        else if (i != m_current)
            ShowPage(i);
        page->KeepFocus();
        // The message comes once the failing page is in front, and is then emptied so it cannot
        // appear twice.
        if (!page->m_strError.IsEmpty()) {
            AfxMessageBox(page->m_strError, MB_ICONERROR);
            page->m_strError.Empty();
        }
        return FALSE;
    }
    for (int i = 0; i < GetPageCount(); ++i)
        if (COptPage* page = GetPage(i))
            page->UpdateRestoreDefault();
    program.SetProfiles(m_work->GetProfiles());
    // A failed write is reported but does not undo the handover: the method still returns TRUE,
    // and OK closes the sheet.
    if (!program.WriteRegOpt()) {
        theLastError.AddPoint("COpt::OnApply_1");
        m_owner->ReportError();
    }
    if (COptPage* current = GetPage(m_current))
        current->OnActivate();
    GetDlgItem(IDC_OPT_APPLY)->EnableWindow(FALSE);
    // Moves the focus to the previous control, since the Apply button just disabled may have held
    // it. Posted, so it happens after the current click is finished.
    PostMessage(WM_NEXTDLGCTL, 1, FALSE);
    return TRUE;
}

void COpt::OnOK() {
    if (OnApply())
        CDialog::OnOK();
}

void COpt::OnApplyButton() {
    OnApply();
}

void COpt::OnHelpButton() {
    COptPage* page = GetPage(m_current);
    // A page that answers with something other than 0 has dealt with the help request.
    if (page && page->SendMessage(WM_COMMANDHELP) != 0)
        return;
    // no help of its own: the page's name is all the sheet can tell
}

void COpt::OnProfilesButton() {
    // Clearing the selection makes the tree report a change without an item, which
    // OnTreeSelChanged turns into page 0.
    if (m_current != 0)
        Tree(this)->SelectItem(nullptr);
}

void COpt::OnTreeSelChanging(NMHDR*, LRESULT* result) {
    *result = FALSE;
    COptPage* current = GetPage(m_current);
    if (current && !current->Validate()) {
        *result = TRUE;
        HWND focus = ::GetFocus();
        // With the focus on Apply the selection is still refused, but the focus is not pulled back
        // to the page.
        if (focus != GetDlgItem(IDC_OPT_APPLY)->m_hWnd)
            current->KeepFocus();
    }
}

void COpt::OnTreeSelChanged(NMHDR*, LRESULT*) {
    CTreeCtrl* tree = Tree(this);
    HTREEITEM item = tree->GetSelectedItem();
    ShowPage(item ? static_cast<int>(tree->GetItemData(item)) : 0);
}

LRESULT COpt::OnFCPageReset(WPARAM, LPARAM) {
    m_bFCPageReset = TRUE;
    const int index = m_current;
    DestroyPage(index);
    // Keeps ShowPage from treating the destroyed page as the one to hide. The page comes back only
    // if the current entry is the foot-control one, so the message has to be sent while that is
    // showing.
    m_current = -1;
    ShowPage(index);
    return 0;
}

void COpt::OnDestroy() {
    // The selection is read while the tree still exists. Without one, 0 is stored, which
    // OnInitDialog takes as the first page.
    CTreeCtrl* tree = Tree(this);
    HTREEITEM item = tree ? tree->GetSelectedItem() : nullptr;
    const int index = item ? static_cast<int>(tree->GetItemData(item)) : 0;
    GetProgramOptions().SetInt("ViewOptLastPage", index, FALSE);
    CDialog::OnDestroy();
}

BOOL COpt::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN) {
        HWND focus = ::GetFocus();
        // True also for a window inside the control, such as the tree's label editor.
        auto within = [&](int id) {
            CWnd* ctl = GetDlgItem(id);
            return ctl && focus && (focus == ctl->m_hWnd || ::IsChild(ctl->m_hWnd, focus));
        };
        COptPage* page = GetPage(m_current);
        const bool shift = ::GetKeyState(VK_SHIFT) < 0;
        // The page is a child dialog with a tab order of its own, so the steps from the sheet into
        // it are made by hand: forward from the tree, backward from OK.
        if (msg->wParam == VK_TAB && page && page->IsWindowVisible()) {
            HWND first = ::GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE);
            if (!shift && within(IDC_OPT_TREE) && first) {
                ::SetFocus(first);
                return TRUE;
            }
            // Stepping back from the page's first control wraps round to its last, which is where
            // Shift+Tab from OK should land.
            if (shift && within(IDOK) && first) {
                ::SetFocus(::GetNextDlgTabItem(page->m_hWnd, first, TRUE));
                return TRUE;
            }
        }
        if (msg->wParam == VK_F1) {
            OnHelpButton();
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}
