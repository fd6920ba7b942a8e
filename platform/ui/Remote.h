#pragma once
// Windows of the user's other processes: each process with windows listens on a socket of
// its own in the runtime folder; FindWindow, EnumWindows, SendMessage and PostMessage of a
// foreign handle, broadcasts and WM_COPYDATA go through it. Only peers of the same user
// are served (the socket's peer credentials are checked).

#include "WinUser.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dict::ui {
void StartRemote();
bool IsRemoteHandle(HWND hwnd);
DWORD RemotePidOf(HWND hwnd);
bool RemoteIsWindow(HWND hwnd);
LRESULT SendRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeout, bool* ok);
BOOL PostRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void BroadcastRemote(UINT msg, WPARAM wParam, LPARAM lParam, bool post);
// Whether another process may send or post the message as it stands: its parameters are values,
// or its text travels as bytes (WM_SETTEXT, WM_GETTEXT) or its block does (WM_COPYDATA, sent
// only). A system message whose parameter points into the sender's memory is refused.
bool RemoteMessageCarriesValues(UINT msg);
HWND FindRemoteWindow(LPCSTR className, LPCSTR windowName);
// The screen rectangle of another process's window, as its process gives it.
bool RemoteWindowRect(HWND hwnd, RECT* rect);
// Every top-level window of the class (compared without case) in the user's other processes.
std::vector<HWND> RemoteWindowsOfClass(LPCSTR className);
std::vector<HWND> RemoteTopLevelWindows();
void PublishWindow(HWND hwnd);
// The process id of the other process whose WM_COPYDATA block this is, while its window
// procedure handles it; 0 for a block sent from this process.
DWORD CopyDataSender(const COPYDATASTRUCT* cds);
void UnpublishWindow(HWND hwnd);

// The queue side (Window.cpp).
bool PostToQueue(DWORD threadKey, const MSG& m);
LRESULT SendToThread(DWORD threadKey, const MSG& m, DWORD timeout, bool* ok);
// Runs the job on the thread as it serves sent messages; its result is the job's.
LRESULT RunOnThread(DWORD threadKey, std::function<LRESULT()> job, DWORD timeout, bool* ok);
void ServeSentMessages();

// One request between processes, as it travels.
struct RemoteRequest {
    enum Op : std::uint8_t { Find = 1, List = 2, IsWindow = 3, Send = 4, Post = 5, Rect = 6 };
    std::uint8_t op = 0;
    bool hasClass = false, hasTitle = false;
    std::string className, title;
    std::uint64_t hwnd = 0;
    std::uint32_t msg = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    bool copyData = false;
    std::uint64_t dwData = 0;
    std::vector<std::uint8_t> data;
};
// The largest request accepted (a WM_COPYDATA block and its header).
constexpr std::size_t kMaxRemoteRequest = 1u << 20;
// The longest window text that travels between processes.
constexpr std::size_t kMaxRemoteText = 64u << 10;
std::vector<std::uint8_t> EncodeRequest(const RemoteRequest& r);
// Checks every size against the buffer; false for a malformed request.
bool DecodeRequest(const std::uint8_t* p, std::size_t n, RemoteRequest& out);
} // namespace dict::ui
