/*
 * Plays a list of alert sounds one by one, driven by the engine's events. AddFile starts a sound
 * itself only when nothing plays; after that EventMurStopPlay moves the position on and
 * PlayFromPos starts the entry there. EventMurError takes out the failing entry and sets
 * m_advanced, so the end event after it does not move on a second time. m_pos means something only
 * while m_hasPos is true, and even then it can stand at the end of the list.
 */
#include "ListPlayFile.h"

#include "QS.h"

#include "ErrorRecord.h"
#include "ErrorRecords.h"
#include "PhoneProduct.h"
#include "RegOpt.h"

#include <algorithm>

namespace {
// Reports the record in the application's slot with the tag in front.
void Report(const char* tag) {
    AddErrorPoint(AppErrorSlot(), tag);
    PostErrorRecord(AppErrorSlot());
}
} // namespace

CListPlayFile::CListPlayFile(QS* client) : m_client(client) {
    if (m_client)
        m_client->SetAlertOwner(this);
}

CListPlayFile::~CListPlayFile() {
    // Another list may have become the owner since; its binding is left alone.
    if (m_client && m_client->GetAlertOwner() == this)
        m_client->SetAlertOwner(nullptr);
}

CString CListPlayFile::GetCurrent() const {
    return m_hasPos ? *m_pos : CString();
}

BOOL CListPlayFile::Play(const char* path) {
    if (!m_client || !m_client->OpenOldFile(path, FALSE)) {
        if (!m_client)
            NewErrorRecord(AppErrorSlot(), "CListPlayFile::Play_2", static_cast<DWORD>(E_FAIL),
                           "The engine is not connected.", nullptr, 0);
        // The client has already recorded its own failure, so only a point is added. This counts
        // on the client having been built with the slot that AppErrorSlot() gives.
        AddErrorPoint(AppErrorSlot(), "CListPlayFile::Play_1:");
        return FALSE;
    }
    m_client->Play(0);
    return TRUE;
}

void CListPlayFile::AddFile(const char* path) {
    if (!m_playing) {
        // A sound that is to start at once and cannot is reported and not listed; one queued
        // behind a playing sound is first tried when its turn comes.
        if (!Play(path)) {
            Report("CListPlayFile::AddFile:");
            return;
        }
        m_playing = TRUE;
    }
    const bool wasEmpty = m_list.empty();
    m_list.emplace_back(path ? path : "");
    if (wasEmpty) {
        m_pos = std::prev(m_list.end());
        m_hasPos = true;
    }
}

void CListPlayFile::PlayFromPos(const char* tag) {
    // An entry that cannot be started is reported and taken out, and the next one is tried:
    // one bad file never stalls the alerts behind it.
    bool wrapped = false;
    for (;;) {
        if (!m_hasPos || m_pos == m_list.end()) {
            if (m_list.empty() || wrapped) {
                // nothing left that can be started: idle, the next alert starts afresh
                m_hasPos = false;
                m_playing = FALSE;
                return;
            }
            m_pos = m_list.begin();
            m_hasPos = true;
            wrapped = true;
        }
        if (Play(*m_pos)) {
            m_playing = TRUE;
            return;
        }
        Report(tag);
        // The erase gives the follower, so the loop needs no step of its own, and it shortens the
        // list on each failure, so the loop ends even when no entry starts.
        m_pos = m_list.erase(m_pos);
    }
}

void CListPlayFile::EventMurStopPlay() {
    if (m_client)
        m_client->CloseFile();
    if (m_list.empty()) {
        m_playing = FALSE;
        m_hasPos = false;
        m_advanced = false;
        return;
    }
    if (m_hasPos && !m_advanced) {
        // The position steps off before the erase, which would leave it invalid. With A and B and
        // no loop, A's end moves to B and erases A; B's end leaves the list empty and idle.
        auto ended = m_pos++;
        if (!AppOptions().GetBool("AlertIsLoop"))
            m_list.erase(ended);
    }
    m_advanced = false;
    if (m_hasPos && m_pos != m_list.end()) {
        PlayFromPos("CListPlayFile::EventMurStopPlay_1:");
        return;
    }
    m_hasPos = false;
    if (m_list.empty()) {
        m_playing = FALSE;
        return;
    }
    m_pos = m_list.begin();
    m_hasPos = true;
    PlayFromPos("CListPlayFile::EventMurStopPlay_2:");
}

void CListPlayFile::EventMurError() {
    if (m_hasPos && m_pos != m_list.end()) {
        m_pos = m_list.erase(m_pos);
        m_advanced = true;
        if (m_pos == m_list.end())
            m_hasPos = false;
    }
    CString details;
    CString info;
    if (m_client) {
        info = m_client->GetErrInfo(E_FAIL);
        details = HexDumpTextSz(m_client->GetFileName()) + HexDumpTextSz(m_client->GetPlayDevice()) +
                  m_client->GetErrInfoExt();
    }
    NewErrorRecord(AppErrorSlot(), "CListPlayFile::EventMurError", 0, info, details, 0);
    PostErrorRecord(AppErrorSlot());
}

void CListPlayFile::RemoveFile(const char* path) {
    const CString p(path ? path : "");
    auto it = std::find(m_list.begin(), m_list.end(), p);
    if (it == m_list.end())
        return;
    const bool wasPos = m_hasPos && it == m_pos;
    auto next = m_list.erase(it);
    // The engine has this file open, so it is stopped. With m_hasPos off, the next
    // EventMurStopPlay starts from the head of what is left.
    if (m_client && p == m_client->GetFileName()) {
        m_hasPos = false;
        m_advanced = false;
        if (!m_client->Stop(VARIANT_FALSE))
            Report("CListPlayFile::RemoveFile:");
        return;
    }
    if (wasPos) {
        // the entry under the position was not the one playing: the position moves to its
        // follower, which the next end of playback plays without moving on
        m_pos = next;
        m_hasPos = next != m_list.end();
        m_advanced = m_hasPos;
    }
}
