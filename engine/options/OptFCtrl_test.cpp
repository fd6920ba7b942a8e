// The Foot Control entry of the sheet on a virtual joystick pedal: the device page with its
// device and pedal lists, the pedal-function rules of the pedal count, the wizard started once
// by the first enabling, and the no-device page.

#include "OptTestOwner.h"

#include "FootMap.h"
#include "JoyVirtual.h"
#include "OptFCtrl.h"
#include "PedalTestWindow.h"
#include "PropSheet.h"

#include <memory>

using namespace dict::options::test;
namespace uitest = dict::ui::test;

namespace {
class FootPages : public SheetFixture {
protected:
    void SetUp() override {
        SheetFixture::SetUp();
        m_client = pedaltest::MakeClient();
        // joysticks only: the machine's own switches are never probed
        m_map.SetParam(pedaltest::Param(m_client, static_cast<int>(FC_KIND_OLYMPUS | FC_KIND_INFINITY)));
        owner.footMap = &m_map;
    }
    void TearDown() override {
        m_map.RemoveClient(0, nullptr);
        ::DestroyWindow(m_client);
        SheetFixture::TearDown();
    }
    HWND m_client = nullptr;
    CFootMap m_map;
};
} // namespace

TEST_F(FootPages, TheDevicePageFollowsThePedalCountAndStartsTheWizardOnceOnFirstEnabling) {
    dict::mm::JoyVirtual joy(0, "Pedal A");
    OnPage("Foot Control", [&](COpt& sheet, COptPage* base) {
        auto* page = dynamic_cast<COptFCtrl*>(base);
        ASSERT_NE(page, nullptr) << "a present foot control gets the device page";
        CheckShown(sheet, "foot_control");
        EXPECT_EQ(page->m_devName, "Pedal A");
        EXPECT_FALSE(page->GetDlgItem(IDC_FC_DEVICE)->IsWindowEnabled());
        // the first enabling of a profile starts the wizard (cancelled here), the next one not
        auto wizards = std::make_shared<int>(0);
        auto cancelWizard = [wizards] {
            uitest::WhenModal([wizards] {
                if (HWND w = ::GetActiveWindow(); w && ::GetDlgItem(w, ID_WIZNEXT)) {
                    ++*wizards;
                    ::SendMessage(w, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
                }
            });
        };
        cancelWizard();
        Click(page, IDC_FC_ENABLE);
        EXPECT_EQ(*wizards, 1) << "the wizard was started";
        EXPECT_TRUE(page->GetDlgItem(IDC_FC_DEVICE)->IsWindowEnabled());
        cancelWizard(); // a wizard started again is cancelled too, and counted
        Click(page, IDC_FC_ENABLE);
        Click(page, IDC_FC_ENABLE);
        EXPECT_EQ(*wizards, 1) << "not again while the page exists";
        // three pedals to two: the right pedal takes the middle one's function; back to three: defaults
        page->m_func[2] = 5;
        page->SendDlgItemMessage(IDC_FC_PEDALS, CB_SETCURSEL, 0);
        page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FC_PEDALS, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(page->GetDlgItem(IDC_FC_PEDALS)->m_hWnd));
        EXPECT_EQ(page->m_pedals, 2);
        EXPECT_EQ(page->m_func[3], 5);
        page->SendDlgItemMessage(IDC_FC_PEDALS, CB_SETCURSEL, 1);
        page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FC_PEDALS, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(page->GetDlgItem(IDC_FC_PEDALS)->m_hWnd));
        int def[5] = {};
        sheet.GetWork().GetDefArr("FCPedalFunc", def, 5);
        EXPECT_TRUE(std::equal(std::begin(def), std::end(def), page->m_func));
        EXPECT_TRUE(sheet.OnApply());
        EXPECT_TRUE(sheet.GetWork().GetBool("FCEnable"));
        EXPECT_EQ(sheet.GetWork().GetStr("FCDevName"), "Pedal A");
    });
}

TEST_F(FootPages, WithoutFootControlsThePageSaysSoWithTheProductName) {
    OnPage("Foot Control", [&](COpt& sheet, COptPage* page) {
        EXPECT_EQ(sheet.GetLoadedTemplate(sheet.GetCurrentIndex()), static_cast<UINT>(IDD_OPT_FCTRL_NONE));
        CString text;
        page->GetDlgItemText(IDC_FCN_TEXT, text);
        EXPECT_EQ(text, "Recorder has not found any foot controls on your computer.");
        CheckShown(sheet, "foot_control_none");
    });
}

TEST_F(FootPages, AFailingFootControlShowsTheErrorPageAndNotUsingOneRebuildsIt) {
    // the configured pedal's library cannot be loaded
    CFootMap failing;
    failing.SetParam(pedaltest::Param(m_client));
    failing.m_ErrInfinity.Set("CFootMap::InitDLL_Infinity_2", 126, "gone", "", 0);
    owner.footMap = &failing;
    m_store.SetBool("FCEnable", TRUE, FALSE);
    m_store.SetInt("FCDevMainID", static_cast<int>(FC_KIND_INFINITY), FALSE);
    m_store.SetStr("FCDevName", "", FALSE);
    OnPage("Foot Control", [&](COpt& sheet, COptPage* page) {
        ASSERT_EQ(sheet.GetLoadedTemplate(sheet.GetCurrentIndex()), static_cast<UINT>(IDD_OPT_FCTRL_ERR));
        CString text;
        page->GetDlgItemText(IDC_FCE_ERROR, text);
        EXPECT_EQ(text, "Recorder cannot open the libraries that provide support for the specified foot control.");
        CheckShown(sheet, "foot_control_error");
        EXPECT_FALSE(sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled());
        // from now on only joysticks are looked for, and there are none
        failing.SetParam(pedaltest::Param(m_client, static_cast<int>(FC_KIND_OLYMPUS | FC_KIND_INFINITY)));
        uitest::Click(page->GetDlgItem(IDC_FCE_NONE)->m_hWnd);
        uitest::WaitFor([&] {
            return sheet.GetLoadedTemplate(sheet.GetCurrentIndex()) ==
                       static_cast<UINT>(IDD_OPT_FCTRL_NONE) &&
                   sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled();
        });
        EXPECT_EQ(sheet.GetLoadedTemplate(sheet.GetCurrentIndex()), static_cast<UINT>(IDD_OPT_FCTRL_NONE));
        EXPECT_TRUE(sheet.GetDlgItem(IDC_OPT_APPLY)->IsWindowEnabled()) << "the rebuilt page counts as changed";
        EXPECT_TRUE(sheet.OnApply());
    });
    failing.RemoveClient(0, nullptr);
    CAppOptProf restarted;
    OpenStore(restarted);
    EXPECT_FALSE(restarted.GetBool("FCEnable"));
    EXPECT_EQ(restarted.GetStr("FCDevName"), "");
    EXPECT_EQ(restarted.GetInt("FCDevMainID"), -1);
}

// A user who clicks a choice of the error page twice (the second click lands before the page
// is rebuilt) closes only the failing foot control: a pedal another window holds stays open.
TEST_F(FootPages, ASecondClickOnTheErrorPagesChoiceLeavesTheOtherFootControlsOpen) {
    dict::mm::JoyVirtual joy(0, "Pedal A");
    CFootMap failing;
    failing.SetParam(pedaltest::Param(m_client));
    failing.m_ErrInfinity.Set("CFootMap::InitDLL_Infinity_2", 126, "gone", "", 0);
    // the view's own pedal, on the same map
    const int held = failing.Connect(FC_KIND_JOYSTICK, "Pedal A", m_client, 3);
    ASSERT_GT(held, 0);
    owner.footMap = &failing;
    m_store.SetBool("FCEnable", TRUE, FALSE);
    m_store.SetInt("FCDevMainID", static_cast<int>(FC_KIND_INFINITY), FALSE);
    m_store.SetStr("FCDevName", "", FALSE);
    for (const int choice : {IDC_FCE_ANOTHER, IDC_FCE_NONE}) {
        OnPage("Foot Control", [&](COpt& sheet, COptPage* page) {
            ASSERT_EQ(sheet.GetLoadedTemplate(sheet.GetCurrentIndex()), static_cast<UINT>(IDD_OPT_FCTRL_ERR));
            HWND button = page->GetDlgItem(choice)->m_hWnd;
            uitest::Click(button);
            uitest::Click(button);
            uitest::Pump(50);
            EXPECT_NE(sheet.GetLoadedTemplate(sheet.GetCurrentIndex()), static_cast<UINT>(IDD_OPT_FCTRL_ERR));
        });
        DWORD id = 0;
        EXPECT_TRUE(failing.GetDevInfo(held, &id, nullptr, nullptr, nullptr)) << choice << ": still open";
        EXPECT_EQ(id, static_cast<DWORD>(FC_KIND_JOYSTICK));
    }
    failing.RemoveClient(0, nullptr);
}
