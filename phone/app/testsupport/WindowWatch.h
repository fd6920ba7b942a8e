#pragma once
// Test helper: while it lives, every 100 ms each shown top-level window of this process that the
// test's rule picks is closed (as its Esc would) and its texts are kept: the window's own text,
// then "|" and the text of each child.

#include "Remote.h"
#include "UiTest.h"
#include "WinUser.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dict::test {
class WindowWatch {
public:
    // pick(hwnd, texts): TRUE for a window to close.
    explicit WindowWatch(std::function<bool(HWND, const std::string&)> pick) : m_pick(std::move(pick)) {
        dict::ui::test::Pump(0);
        m_sweeper = dict::ui::test::Every(100, [this] { Sweep(); });
    }
    static std::string TextOf(HWND h) {
        char buf[4096] = {};
        ::GetWindowText(h, buf, sizeof buf);
        return buf;
    }
    static std::string AllTexts(HWND h) {
        std::string all = TextOf(h);
        ::EnumChildWindows(
            h,
            [](HWND c, LPARAM p) -> BOOL {
                *reinterpret_cast<std::string*>(p) += "|" + TextOf(c);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&all));
        return all;
    }
    bool Saw(const std::string& part) const {
        for (const std::string& t : texts)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> texts;
    int count = 0;

private:
    void Sweep() {
        std::vector<HWND> found;
        ::EnumWindows(
            [](HWND h, LPARAM p) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        for (HWND h : found) {
            if (dict::ui::IsRemoteHandle(h) || !::IsWindowVisible(h))
                continue;
            const std::string all = AllTexts(h);
            if (!m_pick(h, all))
                continue;
            ++count;
            texts.push_back(all);
            ::PostMessage(h, WM_CLOSE, 0, 0);
        }
    }

    std::function<bool(HWND, const std::string&)> m_pick;
    std::unique_ptr<dict::ui::test::Repeater> m_sweeper;
};
} // namespace dict::test
