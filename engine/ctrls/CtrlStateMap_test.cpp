// The control state cache: window calls only when a cached value changes, growth of its table,
// and the forgetting of images after a reload. A small window procedure counts the calls.

#include "CtrlStateMap.h"

#include "TestRoot.h"
#include "WinUser.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {
std::map<UINT, int> g_calls;

LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == BM_SETIMAGE || msg == STM_SETIMAGE || msg == WM_ENABLE || msg == WM_SETTEXT ||
        msg == WM_SHOWWINDOW)
        ++g_calls[msg];
    if (msg == BM_SETIMAGE)
        return 0x77;
    return ::DefWindowProc(hwnd, msg, wParam, lParam);
}

struct Controls {
    dict::test::TestRoot root;
    HWND parent = nullptr;
    std::vector<std::unique_ptr<CWnd>> wnds;
    explicit Controls(int n) {
        for (int i = 0; i < n; ++i)
            wnds.push_back(std::make_unique<CWnd>());
        WNDCLASS wc{};
        wc.lpfnWndProc = CountingProc;
        wc.lpszClassName = "CountingCtl";
        ::RegisterClass(&wc);
        parent = ::CreateWindowEx(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                  nullptr);
        for (auto& w : wnds)
            w->m_hWnd = ::CreateWindowEx(0, "CountingCtl", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                                         nullptr, nullptr, nullptr);
        g_calls.clear();
    }
    ~Controls() {
        for (auto& w : wnds) {
            ::DestroyWindow(w->m_hWnd);
            w->m_hWnd = nullptr;
        }
        ::DestroyWindow(parent);
    }
};

HANDLE H(int v) {
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(v));
}
} // namespace

TEST(CtrlStateMap, SetButtonSendsOnFirstUseAndOnlyOnChange) {
    Controls c(1);
    CCtrlStateMap map;
    CWnd* b = c.wnds[0].get();
    // The first call always sends, even when the values match the control's own.
    EXPECT_EQ(map.SetButton(b, TRUE, H(11), H(12)), H(0x77));
    EXPECT_EQ(g_calls[BM_SETIMAGE], 1);
    EXPECT_EQ(map.SetButton(b, TRUE, H(11), H(12)), nullptr) << "unchanged: nothing sent";
    EXPECT_EQ(g_calls[BM_SETIMAGE], 1);
    // Same enabled state, another image: both calls again.
    map.SetButton(b, TRUE, H(13), H(12));
    EXPECT_EQ(g_calls[BM_SETIMAGE], 2);
    // Disabled picks the second image.
    map.SetButton(b, FALSE, H(13), H(12));
    EXPECT_EQ(g_calls[BM_SETIMAGE], 3);
    EXPECT_EQ(map.Find(b->m_hWnd)->image, 12);
    EXPECT_FALSE(::IsWindowEnabled(b->m_hWnd));
    // After the images were reloaded the unchanged values are sent again.
    map.ForgetImages();
    map.SetButton(b, FALSE, H(13), H(12));
    EXPECT_EQ(g_calls[BM_SETIMAGE], 4);
}

TEST(CtrlStateMap, EnableTextShowAndImageAreCachedAndNullsIgnored) {
    Controls c(1);
    CCtrlStateMap map;
    CWnd* w = c.wnds[0].get();
    map.SetText(w, "a");
    map.SetText(w, "a");
    map.SetText(w, "A"); // case counts
    map.SetText(w, nullptr);
    EXPECT_EQ(g_calls[WM_SETTEXT], 2);
    map.SetImage(w, H(5));
    map.SetImage(w, H(5));
    EXPECT_EQ(g_calls[STM_SETIMAGE], 1);
    map.Show(w, SW_HIDE);
    map.Show(w, SW_HIDE);
    EXPECT_FALSE(::IsWindowVisible(w->m_hWnd));
    EXPECT_EQ(map.Find(w->m_hWnd)->show, SW_HIDE);
    map.Enable(w, FALSE);
    map.Enable(w, 7); // any non-zero is 1
    map.Enable(w, TRUE);
    EXPECT_EQ(map.Find(w->m_hWnd)->enabled, 1);
    map.Enable(nullptr, TRUE);
    map.SetButton(nullptr, TRUE, H(1), H(2));
    EXPECT_EQ(map.GetCount(), 1);
}

TEST(CtrlStateMap, EleventhControlGrowsTheTableAndKeepsEarlierEntries) {
    Controls c(11);
    CCtrlStateMap map;
    for (int i = 0; i < 10; ++i)
        map.SetText(c.wnds[static_cast<size_t>(i)].get(), "t");
    EXPECT_EQ(map.GetCapacity(), 10);
    map.SetText(c.wnds[10].get(), "t");
    EXPECT_EQ(map.GetCapacity(), 20);
    EXPECT_EQ(map.GetCount(), 11);
    g_calls.clear();
    for (auto& w : c.wnds)
        map.SetText(w.get(), "t");
    EXPECT_EQ(g_calls[WM_SETTEXT], 0) << "the earlier entries kept their texts";
}
