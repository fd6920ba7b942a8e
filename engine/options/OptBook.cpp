/*
 * Edits the bookmark options in members that Load fills from the working copy and Save writes back
 * when the page is modified. Most values pass through DoDataExchange, but the recording events are
 * bits of one integer shown as list rows with an on or off picture. Toggle changes a bit and
 * RefreshImages redraws the rows, so code that sets the integer has to call RefreshImages itself.
 * The page also works with a template that lacks the event list or the create box.
 */
#include "OptBook.h"

#include "AppOptProf.h"
#include "DataExchange.h"
#include "optionsres.h"

const UINT COptBook::kRowText[kRows] = {58729, 58730, 58731, 58733, 58735, 58737};
// Runs parallel to the text table, and the bits do not follow row order. The member's initial
// value 15 is 1 + 2 + 4 + 8, which turns on rows 0, 2, 4 and 5 and leaves rows 1 and 3 off.
const int COptBook::kRowBit[kRows] = {1, 16, 2, 32, 8, 4};

BEGIN_MESSAGE_MAP(COptBook, COptPage)
ON_BN_CLICKED(IDC_BOOK_AUTOSHOW, &COptBook::OnSetModified)
ON_BN_CLICKED(IDC_BOOK_PROMPTALL, &COptBook::OnSetModified)
ON_BN_CLICKED(IDC_BOOK_PROMPTEACH, &COptBook::OnSetModified)
ON_BN_CLICKED(IDC_BOOK_ENDNUMB, &COptBook::OnSetModified)
ON_BN_CLICKED(IDC_BOOK_ENDTIME, &COptBook::OnSetModified)
ON_BN_CLICKED(IDC_BOOK_ENDNOTE, &COptBook::OnSetModified)
ON_EN_CHANGE(IDC_BOOK_PREFIX, &COptBook::OnSetModified)
ON_BN_CLICKED(IDC_BOOK_CREATE, &COptBook::OnValueChangedCmd)
ON_BN_CLICKED(IDC_BOOK_ORIGNAME, &COptBook::OnValueChangedCmd)
ON_BN_CLICKED(IDC_BOOK_PREFIXNAME, &COptBook::OnValueChangedCmd)
ON_NOTIFY(NM_CLICK, IDC_BOOK_EVENTS, &COptBook::OnListClick)
ON_NOTIFY(LVN_KEYDOWN, IDC_BOOK_EVENTS, &COptBook::OnListKey)
END_MESSAGE_MAP()

COptBook::COptBook(UINT templateId) : COptPage(templateId) {}

void COptBook::InitPage() {
    // Without the list m_list stays unattached, which RefreshImages recognises by its null window
    // handle.
    if (!HasItem(IDC_BOOK_EVENTS))
        return;
    m_list.SubclassDlgItem(IDC_BOOK_EVENTS, this);
    m_images.Create(16, 16, ILC_COLOR4 | ILC_MASK, 2, 0);
    // The order fixes the image indexes: 0 is off and 1 is on, as RefreshImages expects.
    for (UINT id : {IDB_OPT_EVENT_OFF, IDB_OPT_EVENT_ON}) {
        HBITMAP b = LoadPicture(id, FALSE);
        // White becomes the transparent colour. The image list keeps its own copy of the picture,
        // so the bitmap can be deleted straight away.
        m_images.Add(b, RGB(255, 255, 255));
        ::DeleteObject(b);
    }
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    RECT r{};
    m_list.GetClientRect(&r);
    // Leaves room for a vertical scroll bar: a client width of 200 with a 17 pixel bar gives 183 *
    // 0.95, cut to 173.
    m_list.InsertColumn(0, "", LVCFMT_LEFT,
                        static_cast<int>((r.right - ::GetSystemMetrics(SM_CXVSCROLL)) * 0.95));
    for (int i = 0; i < kRows; ++i) {
        CString text;
        text.LoadString(kRowText[i]);
        m_list.InsertItem(i, text, 0);
        m_list.SetItemData(i, static_cast<DWORD_PTR>(kRowBit[i]));
    }
}

void COptBook::Load() {
    CAppOptProf& w = Work();
    m_autoShow = w.GetBool("BookAutoShow");
    m_create = w.GetBool("BookCreateBMA");
    m_events = w.GetInt("BookEventBMA");
    m_prompt = w.GetInt("BookDisPrompt");
    m_begName = w.GetInt("BookBegName");
    m_prefix = w.GetStr("BookPrefix");
    m_endNumb = w.GetBool("BookEndNameNumb");
    m_endTime = w.GetBool("BookEndNameTime");
    m_endNote = w.GetBool("BookEndNameNote");
    // The data exchange does not cover the list, so its pictures are brought up to date here.
    RefreshImages();
}

void COptBook::DoDataExchange(CDataExchange* dx) {
    DDX_Check(dx, IDC_BOOK_AUTOSHOW, m_autoShow);
    if (HasItem(IDC_BOOK_CREATE))
        DDX_Check(dx, IDC_BOOK_CREATE, m_create);
    DDX_Radio(dx, IDC_BOOK_PROMPTALL, m_prompt);
    DDX_Radio(dx, IDC_BOOK_ORIGNAME, m_begName);
    DDX_Text(dx, IDC_BOOK_PREFIX, m_prefix);
    DDX_Check(dx, IDC_BOOK_ENDNUMB, m_endNumb);
    DDX_Check(dx, IDC_BOOK_ENDTIME, m_endTime);
    DDX_Check(dx, IDC_BOOK_ENDNOTE, m_endNote);
}

void COptBook::UpdateControls() {
    EnableItem(IDC_BOOK_EVENTS, m_create);
    // 1 is the second button of the name group, the one that uses the prefix.
    EnableItem(IDC_BOOK_PREFIX, m_begName == 1);
}

void COptBook::RefreshImages() {
    if (!m_list.m_hWnd)
        return;
    for (int i = 0; i < kRows; ++i) {
        LVITEM item{};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        item.iImage = (m_events & kRowBit[i]) ? 1 : 0;
        m_list.SetItem(&item);
    }
}

void COptBook::Toggle() {
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    // GetNextItem gives -1 when no row is selected, which must not index the bit table.
    if (row < 0 || row >= kRows)
        return;
    // Flips only this row's bit: row 3 turns 15 into 47, and a second time back into 15. Bits that
    // belong to no row are kept and saved again.
    m_events ^= kRowBit[row];
    RefreshImages();
    SetModified();
}

void COptBook::OnListClick(NMHDR*, LRESULT* result) {
    Toggle();
    *result = 0;
}

void COptBook::OnListKey(NMHDR* nm, LRESULT* result) {
    // The space bar does what a click does; other keys change no bit.
    if (reinterpret_cast<NMLVKEYDOWN*>(nm)->wVKey == VK_SPACE)
        Toggle();
    *result = 0;
}

BOOL COptBook::Save() {
    if (!m_bModified)
        return TRUE;
    CAppOptProf& w = Work();
    w.SetBool("BookAutoShow", m_autoShow, FALSE);
    w.SetBool("BookCreateBMA", m_create, FALSE);
    w.SetInt("BookEventBMA", m_events, FALSE);
    w.SetInt("BookDisPrompt", m_prompt, FALSE);
    w.SetInt("BookBegName", m_begName, FALSE);
    w.SetStr("BookPrefix", m_prefix, FALSE);
    w.SetBool("BookEndNameNumb", m_endNumb, FALSE);
    w.SetBool("BookEndNameTime", m_endTime, FALSE);
    w.SetBool("BookEndNameNote", m_endNote, FALSE);
    m_bModified = FALSE;
    return TRUE;
}

void COptBook::RestoreDefaults() {
    CAppOptProf& w = Work();
    m_autoShow = w.GetDefBool("BookAutoShow");
    m_create = w.GetDefBool("BookCreateBMA");
    m_events = w.GetDefInt("BookEventBMA");
    m_prompt = w.GetDefInt("BookDisPrompt");
    m_begName = w.GetDefInt("BookBegName");
    m_prefix = w.GetDefStr("BookPrefix");
    m_endNumb = w.GetDefBool("BookEndNameNumb");
    m_endTime = w.GetDefBool("BookEndNameTime");
    m_endNote = w.GetDefBool("BookEndNameNote");
    // The controls and the list need separate refreshes, one for the exchanged members and one for
    // the event bits.
    UpdateData(FALSE);
    RefreshImages();
    COptPage::RestoreDefaults();
}

BOOL COptBook::IsDefault() {
    CAppOptProf& w = Work();
    // The event bits are compared as a whole, so one toggled row is enough to make the page differ
    // from the defaults.
    return m_autoShow == w.GetDefBool("BookAutoShow") && m_create == w.GetDefBool("BookCreateBMA") &&
           m_events == w.GetDefInt("BookEventBMA") && m_prompt == w.GetDefInt("BookDisPrompt") &&
           m_begName == w.GetDefInt("BookBegName") &&
           m_prefix.CompareNoCase(w.GetDefStr("BookPrefix")) == 0 &&
           m_endNumb == w.GetDefBool("BookEndNameNumb") && m_endTime == w.GetDefBool("BookEndNameTime") &&
           m_endNote == w.GetDefBool("BookEndNameNote");
}
