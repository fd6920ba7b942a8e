/*
 * Runs one background operation on a sound and keeps the list of files rendered for the clipboard.
 * The starter sets the sound's worker parameters and g_WaitState before the thread begins, since
 * the worker reads them at once. WaitOrCancel polls the same two flags of g_WaitCancel that the
 * worker clears first. The rendered list has its own lock.
 */
#include "WaveEdit.h"

#include "WaveFile.h"

#include <chrono>
#include <mutex>
#include <thread>

UINT WaitThreadProc(LPVOID param) {
    auto* wf = static_cast<CWaveFile*>(param);
    g_WaitCancel.pause = false;
    g_WaitCancel.abort = false;
    if (wf) {
        int state = g_WaitState;
        if (state == WAIT_INSERT)
            wf->InsFile(wf->m_workPath, static_cast<DWORD>(wf->m_workArg2));
        else if ((state >= WAIT_SAVE_FIRST && state <= WAIT_SAVE_LAST) || state == WAIT_SAVE_OTHER)
            wf->SaveFile(wf->m_workPath, wf->m_workArg2);
        else if (state == WAIT_PASTE)
            wf->PasteClip(wf->m_workData, static_cast<DWORD>(wf->m_workArg2));
        else if (state == WAIT_DSS)
            wf->OpenDSSFile(wf->m_workPath);
    }
    g_WaitCancel.pause = false;
    return 0;
}

namespace dict::audio {
namespace {
std::mutex g_renderedLock;
std::vector<CString>& Rendered() {
    static std::vector<CString> files;
    return files;
}
} // namespace

// Abort ends a pause too, so a paused operation can be abandoned without being resumed first.
bool WaitOrCancel() {
    while (g_WaitCancel.pause && !g_WaitCancel.abort)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return g_WaitCancel.abort;
}

void AddRenderedFile(const char* path) {
    std::lock_guard<std::mutex> g(g_renderedLock);
    Rendered().emplace_back(path ? path : "");
}

std::vector<CString> TakeRenderedFiles() {
    std::lock_guard<std::mutex> g(g_renderedLock);
    std::vector<CString> out;
    out.swap(Rendered());
    return out;
}
} // namespace dict::audio
