#pragma once
// For the Options sheet's tests: a program around the sheet on the virtual sound devices, with
// the option store in the test's own registry, a hot-key table and answers to message boxes.

#include "AppOptProf.h"
#include "AudioDevLink.h"
#include "DialogTesting.h"
#include "HotKeys.h"
#include "MmTestSupport.h"
#include "Opt.h"
#include "OptPage.h"
#include "Registry.h"
#include "TreeView.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WaveDevs.h"
#include "WindowHooks.h"
#include "optionsres.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace dict::options::test {

inline constexpr const char* kProductKey = "Software\\DictTest\\Recorder";

// Two capture devices (one with a mixer) and one playback device.
inline constexpr const char* kSoundConf = R"(
[wavein "Microphone"]
source = silence
mixer = Card Mixer
[wavein "Line In"]
source = silence
[waveout "Speakers"]
mixer = Card Mixer
[mixer "Card Mixer"]
record_sources = mic:Microphone, line:Line In
)";

class TestOwner : public COptOwner {
public:
    CAppOptProf* store = nullptr;
    BOOL playerOnly = FALSE;
    const CWaveDevs* in = nullptr;
    const CWaveDevs* out = nullptr;
    const CMixerDevs* mixers = nullptr;
    CHotKeys* keys = nullptr;
    CFootMap* footMap = nullptr;
    int reported = 0;
    CAppOptProf* GetOptions() override { return store; }
    BOOL IsPlayerOnly() override { return playerOnly; }
    HWND GetOwnerWnd() override { return nullptr; }
    CHotKeys* GetHotKeys() override { return keys; }
    CFootMap* GetFootMap() override { return footMap; }
    void ReportError() override { ++reported; }
    const CWaveDevs* GetWaveInDevs() override { return in; }
    const CWaveDevs* GetWaveOutDevs() override { return out; }
    const CMixerDevs* GetMixerDevs() override { return mixers; }
    CString GetProdName() override { return "Recorder"; }
    HANDLE locks[3]{};
    HANDLE GetInstanceLock(int mode) override { return mode >= 1 && mode <= 2 ? locks[mode] : nullptr; }
};

// The sound devices, the option store read from the test's registry and the owner; message
// boxes are answered by `answer` (default: the box's first button) and their texts kept.
class SheetFixture : public ::testing::Test {
protected:
    explicit SheetFixture(const char* conf = kSoundConf) : m_sound(conf) {}
    void SetUp() override {
        dict::ui::EnsureApp();
        m_in.DevInitialize(WAVEDEV_RECORDING);
        m_out.DevInitialize(WAVEDEV_PLAYBACK);
        m_mixers.DevInitialize();
        m_link = std::make_unique<CAudioDevLink>(&m_in, &m_out, &m_mixers);
        dict::SetWaveDevLink(m_link.get());
        m_defs = MakeDefHotKeys(FALSE, "EDITION_LUNT");
        m_keys = std::make_unique<CHotKeys>("HKValue", m_defs.data(), static_cast<int>(m_defs.size()));
        OpenStore(m_store);
        owner.store = &m_store;
        owner.in = &m_in;
        owner.out = &m_out;
        owner.mixers = &m_mixers;
        owner.keys = m_keys.get();
        dict::ui::SetMessageBoxHook([this](HWND, const char* text, const char*, UINT type) {
            boxes.emplace_back(text);
            if (answer)
                return answer(text, type);
            const UINT kind = type & 0x0F;
            return kind == MB_YESNOCANCEL || kind == MB_YESNO ? IDYES : IDOK;
        });
    }
    void TearDown() override {
        dict::ui::SetMessageBoxHook(nullptr);
        dict::SetWaveDevLink(nullptr);
    }
    // A store as the program reads it at start-up.
    static void OpenStore(CAppOptProf& store) {
        store.SetProduct("EDITION_LUNT", "mur");
        ASSERT_TRUE(store.ReadRegOpt(kProductKey, HKEY_CURRENT_USER));
    }
    // Runs the sheet modally; `body` runs inside it and should end it.
    INT_PTR RunSheet(COpt& sheet, const std::function<void()>& body) {
        dict::ui::test::WhenModal(body);
        return sheet.DoModal();
    }
    // Runs the sheet on one page; `body` gets the page, and the sheet is cancelled after it.
    void OnPage(const char* name, const std::function<void(COpt&, COptPage*)>& body) {
        COpt sheet(&owner);
        RunSheet(sheet, [&] {
            SelectTreeText(sheet, name);
            dict::ui::test::Pump(20);
            COptPage* page = sheet.GetPage(sheet.GetCurrentIndex());
            ASSERT_NE(page, nullptr);
            body(sheet, page);
            if (::IsWindow(sheet.m_hWnd))
                sheet.EndDialog(IDCANCEL);
        });
    }
    // The tree's texts in order.
    static std::vector<std::string> TreeTexts(COpt& sheet) {
        std::vector<std::string> texts;
        auto* tree = static_cast<CTreeCtrl*>(sheet.GetDlgItem(IDC_OPT_TREE));
        for (HTREEITEM i = tree->GetRootItem(); i; i = tree->GetNextSiblingItem(i))
            texts.emplace_back(tree->GetItemText(i).GetString());
        return texts;
    }
    static void SelectTreeText(COpt& sheet, const char* text) {
        auto* tree = static_cast<CTreeCtrl*>(sheet.GetDlgItem(IDC_OPT_TREE));
        for (HTREEITEM i = tree->GetRootItem(); i; i = tree->GetNextSiblingItem(i))
            if (tree->GetItemText(i) == text)
                tree->SelectItem(i);
    }
    // Shows the page of a tree entry as the user does, with a mouse click on its text in the
    // tree; gives the page shown then.
    static COptPage* ShowTreePage(COpt& sheet, const char* text) {
        // the modal loop may run before the sheet is up
        dict::ui::test::Pump(5000, [&] { return ::GetActiveWindow() == sheet.m_hWnd; });
        auto* tree = static_cast<CTreeCtrl*>(sheet.GetDlgItem(IDC_OPT_TREE));
        HTREEITEM item = tree->GetRootItem();
        while (item && tree->GetItemText(item) != text)
            item = tree->GetNextSiblingItem(item);
        EXPECT_NE(item, nullptr) << text;
        RECT r{};
        if (!item || !tree->GetItemRect(item, &r, TRUE))
            return nullptr;
        EXPECT_TRUE(
            dict::ui::test::ClickItemsAt(tree->m_hWnd, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}))
            << "the tree's items";
        dict::ui::test::Pump(10);
        dict::ui::test::Pump(3000, [&] { return tree->GetSelectedItem() == item; });
        dict::ui::test::Pump(20);
        return sheet.GetPage(sheet.GetCurrentIndex());
    }
    // The window (or the dialog it is in) shows sound: its screenshot (saved as
    // options_<name>.png) is not blank, and no two controls overlap.
    static void CheckShown(CWnd& wnd, const std::string& name) {
        CWnd* top = &wnd;
        while ((top->GetStyle() & WS_CHILD) && top->GetParent())
            top = top->GetParent();
        std::string file = "options_" + name;
        for (char& c : file)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        const std::string png = dict::ui::test::Screenshot(top->m_hWnd, file);
        EXPECT_FALSE(dict::ui::test::IsBlankImage(png)) << name;
        const auto problems = dict::ui::test::LayoutProblems(top->m_hWnd);
        EXPECT_TRUE(problems.empty()) << name << ": " << (problems.empty() ? "" : problems.front());
    }
    // A click on a check box or radio button, as the button takes it.
    static void Click(COptPage* page, int id) {
        CWnd* ctl = page->GetDlgItem(id);
        ASSERT_NE(ctl, nullptr) << id;
        ctl->SendMessage(BM_CLICK);
        dict::ui::test::Pump(20);
    }

    dict::mm::test::SoundRoot m_sound;
    CWaveDevs m_in, m_out;
    CMixerDevs m_mixers;
    std::unique_ptr<CAudioDevLink> m_link;
    std::vector<HotKeyDef> m_defs;
    std::unique_ptr<CHotKeys> m_keys;
    CAppOptProf m_store;
    TestOwner owner;
    std::vector<std::string> boxes;
    std::function<int(const char*, UINT)> answer;
};
} // namespace dict::options::test
