#pragma once
// The queue of alert sounds: played one after another through the application's engine client;
// with the Options value AlertIsLoop the queue plays round and round until each sound is taken
// out again. GUI thread only; the engine's events arrive as messages of the main frame.

#include "CString.h"
#include "WinTypes.h"

#include <list>

class QS;

class CListPlayFile {
public:
    // Binds the list to the application's client and makes it the client's alert-list owner.
    explicit CListPlayFile(QS* client);
    ~CListPlayFile();
    CListPlayFile(const CListPlayFile&) = delete;
    CListPlayFile& operator=(const CListPlayFile&) = delete;

    void AddFile(const char* path);
    void RemoveFile(const char* path);
    void EventMurStopPlay();
    void EventMurError();
    BOOL Play(const char* path);

    int GetCount() const { return static_cast<int>(m_list.size()); }
    BOOL IsPlaying() const { return m_playing; }
    // The entry being played, or empty.
    CString GetCurrent() const;
    const std::list<CString>& GetList() const { return m_list; }

private:
    // Plays the entry at the current position, skipping (and reporting) every entry that cannot
    // be started; wraps to the head once. tag: the report's tag.
    void PlayFromPos(const char* tag);

    std::list<CString> m_list;
    QS* m_client;
    BOOL m_playing = FALSE;
    std::list<CString>::iterator m_pos;
    bool m_hasPos = false;
    // The failing entry of an engine error has been taken out and the position already stands
    // on the entry after it: the end event that follows plays that one instead of moving on.
    bool m_advanced = false;
};
