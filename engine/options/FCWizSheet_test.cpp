// The Foot Control Wizard with the virtual joystick pedal: the user presses and releases the
// pedals one by one, the prompts follow, the learned map is checked and handed back on Finish;
// with two pedals the middle one is never named. A busy device keeps the wizard on its page.

#include "FCWizSheet.h"
#include "wizardsres.h"

#include "JoyVirtual.h"
#include "PedalTestWindow.h"

#include "DialogTesting.h"

using namespace dlgtest;
using dict::mm::JoyVirtual;

namespace {
// One movement of the pedals. The buttons are a bit mask: 1, 2 and 4 hold the first, second or
// third button down, and 0 releases them all.
struct Step {
    UINT buttons;       // the joystick's buttons after the step
    const char* prompt; // the prompt then
};

// The page's foot control: the virtual joystick among the controls found.
void ChooseJoystick(FCWizValues& v) {
    // Without a match the values keep an empty name, which the first test's assertion on devName
    // catches before the wizard opens.
    for (const FootFound& f : v.devices)
        if (std::string(f.szName) == "Desk Pedal") {
            v.devId = static_cast<int>(f.dwID);
            v.devName = f.szName;
        }
}

// A desk with the virtual joystick pedal, the program's pedal map and the page's values.
struct Desk {
    dict::test::TestRoot root;
    // Declared before the map, so the joystick exists when the map looks for foot controls and is
    // destroyed after it.
    JoyVirtual joy{0, "Desk Pedal"};
    HWND main = pedaltest::MakeClient();
    CFootMap map;
    FCWizValues v;
    Desk() {
        map.SetParam(pedaltest::Param(main));
        map.GetFoundFCtrls(v.devices);
        ChooseJoystick(v);
    }
    ~Desk() { DestroyWindow(main); }
};

void Wait(const std::function<bool()>& done) {
    dict::ui::test::WaitFor(done);
}
} // namespace

// Walks the whole wizard once with three pedals and once with two, recording the prompt after each
// step and comparing the list, the texts and the returned map after the sheet has closed.
TEST(FootControlWizard, LearnsThePedalsOneByOne) {
    struct Case {
        int pedals;
        std::vector<Step> steps;
        std::vector<int> map; // entries 1..3 of the learned map
    };
    // Each learned code is the joystick's button mask shifted left by 16 bits: button 4 gives
    // 0x40000. With two pedals the second one uses button 2 but is stored as the right pedal, so
    // 0x20000 stands in entry 3 and entry 2 stays 0.
    const Case cases[] = {
        {3,
         {{1, "Release Left pedal"},
          {0, "Press Middle pedal"},
          {2, "Release Middle pedal"},
          {0, "Press Right pedal"},
          {4, "Release Right pedal"},
          {0, ""}},
         {0x10000, 0x20000, 0x40000}},
        {2,
         {{1, "Release Left pedal"}, {0, "Press Right pedal"}, {2, "Release Right pedal"}, {0, ""}},
         {0x10000, 0, 0x20000}},
    };
    for (const Case& c : cases) {
        Desk desk;
        JoyVirtual& joy = desk.joy;
        FCWizValues& v = desk.v;
        ASSERT_EQ(CString("Desk Pedal"), v.devName);
        v.pedals = c.pedals;
        CFCWizSheet sheet(nullptr, v, desk.map);
        std::vector<std::string> prompts;
        std::string result, endTitle;
        bool middleShown = true;
        const std::string tag = "_" + std::to_string(c.pedals);
        // DoModal blocks until the sheet closes, so the steps are handed over beforehand and run
        // inside its modal loop.
        dict::ui::test::WhenModal([&] {
            CheckShown(sheet.m_hWnd, "fcwiz_start");
            sheet.PressButton(PSBTN_NEXT);
            dict::ui::test::Pump(50);
            HWND dev = sheet.GetActivePage()->m_hWnd;
            EXPECT_EQ("Desk Pedal", Text(dev, IDC_FW_DEVICE));
            EXPECT_EQ(" " + std::to_string(c.pedals), Text(dev, IDC_FW_PEDALS));
            CheckShown(sheet.m_hWnd, "fcwiz_device");
            sheet.PressButton(PSBTN_NEXT);
            dict::ui::test::Pump(50);
            auto* act = dynamic_cast<CFCWizActPage*>(sheet.GetActivePage());
            // Going on would use a null page, so the failure is recorded and the steps end here.
            if (!act) {
                ADD_FAILURE() << "not on the capture page";
                return;
            }
            HWND h = act->m_hWnd;
            middleShown = Visible(h, IDC_FW_MIDDLE);
            Click(h, IDC_FW_START);
            EXPECT_EQ("Stop", Text(h, IDC_FW_START));
            prompts.push_back(std::string(act->GetPromptText()));
            CheckShown(sheet.m_hWnd, "fcwiz_capture" + tag);
            // Set up before the first step because the last release opens the result dialog from
            // within OnPedal. That dialog is modal, and the capture handler returns only once IDOK
            // has closed it.
            dlgtest::WhenShown(IDC_FW_RESTEXT, [&](HWND dlg) {
                result = Text(dlg, IDC_FW_RESTEXT);
                CheckShown(dlg, "fcwiz_result");
                ::SendMessage(dlg, WM_COMMAND, IDOK, 0);
            });
            for (const Step& s : c.steps) {
                joy.SetButtons(s.buttons);
                const std::string want = s.prompt;
                // Pedal events arrive as messages, so the prompt is awaited rather than read at
                // once. For the last step an empty prompt is not enough: the capture must have
                // ended too.
                Wait([&] {
                    return std::string(act->GetPromptText()) == want &&
                           (!want.empty() || !act->IsCapturing());
                });
                prompts.push_back(std::string(act->GetPromptText()));
            }
            EXPECT_FALSE(act->IsCapturing());
            EXPECT_EQ("Start", Text(h, IDC_FW_START));
            sheet.PressButton(PSBTN_NEXT);
            dict::ui::test::Pump(50);
            endTitle = Text(sheet.GetActivePage()->m_hWnd, IDC_FW_ENDTITLE);
            CheckShown(sheet.m_hWnd, "fcwiz_end");
            sheet.PressButton(PSBTN_FINISH);
            if (::IsWindowVisible(sheet.m_hWnd))
                sheet.EndDialog(IDCANCEL); // a failed step leaves no wizard open
        });
        EXPECT_EQ(ID_WIZFINISH, sheet.DoModal()) << c.pedals;
        // The prompt recorded right after Start comes first, followed by one per step.
        std::vector<std::string> want = {"Press Left pedal"};
        for (const Step& s : c.steps)
            want.push_back(s.prompt);
        EXPECT_EQ(want, prompts) << c.pedals;
        EXPECT_EQ(c.pedals == 3, middleShown);
        // A find result of 0 means that the text begins with this sentence; the rest of it is left
        // open.
        EXPECT_EQ(0u, result.find("The Wizard has successfully determined the required events")) << result;
        EXPECT_EQ("You have successfully tuned your settings.", endTitle);
        EXPECT_EQ(c.pedals, v.pedals);
        EXPECT_EQ(CString("Desk Pedal"), v.devName);
        // The range from +1 up to but not including +4 covers the entries of the left, middle and
        // right pedal; entries 0 and 4 are not compared.
        EXPECT_EQ(c.map, std::vector<int>(v.pedalMap + 1, v.pedalMap + 4)) << c.pedals;
    }
}

// Stops after the left pedal alone, so the map check fails, the end page reports the failure, and
// the sheet is cancelled.
TEST(FootControlWizard, StartWhileCapturingEndsWithTheResultAndAnIncompleteMapKeepsFinishOff) {
    Desk desk;
    JoyVirtual& joy = desk.joy;
    FCWizValues& v = desk.v;
    v.pedals = 3;
    // Five distinct values that differ from the default zeros, so that any write to the map would
    // show at the end.
    const int before[5] = {1, 2, 3, 4, 5};
    std::copy(before, before + 5, v.pedalMap);
    CFCWizSheet sheet(nullptr, v, desk.map);
    std::string result, endTitle;
    // Starts as true, the opposite of what is expected, so the test also fails when the steps end
    // before the end page.
    bool finishEnabled = true;
    dict::ui::test::WhenModal([&] {
        sheet.PressButton(PSBTN_NEXT);
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(50);
        auto* act = dynamic_cast<CFCWizActPage*>(sheet.GetActivePage());
        // In a lambda this assertion leaves only the lambda; the checks after DoModal still run.
        ASSERT_NE(act, nullptr);
        HWND h = act->m_hWnd;
        Click(h, IDC_FW_START);
        joy.SetButtons(1);
        Wait([&] { return std::string(act->GetPromptText()) == "Release Left pedal"; });
        joy.SetButtons(0);
        Wait([&] { return std::string(act->GetPromptText()) == "Press Middle pedal"; });
        // Installed before the second click, because that click opens the modal result dialog,
        // which has to be answered for the steps to continue.
        dlgtest::WhenShown(IDC_FW_RESTEXT, [&](HWND dlg) {
            result = Text(dlg, IDC_FW_RESTEXT);
            ::SendMessage(dlg, WM_COMMAND, IDOK, 0);
        });
        Click(h, IDC_FW_START); // Stop before the other pedals
        // Next has been enabled since the capture began, so the end page can be reached even after
        // a failed result.
        sheet.PressButton(PSBTN_NEXT);
        dict::ui::test::Pump(50);
        endTitle = Text(sheet.GetActivePage()->m_hWnd, IDC_FW_ENDTITLE);
        finishEnabled = Enabled(sheet.m_hWnd, ID_WIZFINISH);
        CheckShown(sheet.m_hWnd, "fcwiz_end_failed");
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(IDCANCEL, sheet.DoModal());
    EXPECT_EQ(0u, result.find("No events were received from your foot control.\n\nClick OK, check"))
        << result;
    EXPECT_EQ("Your foot control may not be plugged into your computer or it is not working properly.",
              endTitle);
    EXPECT_FALSE(finishEnabled);
    EXPECT_EQ(std::vector<int>(before, before + 5), std::vector<int>(v.pedalMap, v.pedalMap + 5))
        << "Cancel hands nothing back";
}
