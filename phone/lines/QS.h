#pragma once
// The client of one engine object: it creates the engine (a process of its own), receives its
// two events, plays, stops, opens and closes files, and turns the engine's failures into error
// records in the slot it was given. The engine is bound by the slots of IMurCore.
//
// GUI thread only. The event sink only posts a message to the main frame, so an engine event is
// never handled inside another engine call.

#include "CString.h"
#include "ErrorRecords.h"
#include "IMurCore.h"
#include "platform/com/ComRuntime.h"
#include "RefCounted.h"
#include "WinTypes.h"

#include <cstdint>
#include <deque>

class QS;
class TD;
class CListPlayFile;

// File status of a client.
enum EFileStatus { UserFile = 1, SysFile = 2, CloseFile = 3 };

// The client's sink of the engine's events: a dispatch interface whose two methods after Invoke
// are the events of DISPID 1 and 2, described by a type description built at connection time.
// The component layer may still hold references to it when its client is gone (a connection
// that ends after the client released the engine), so the sink lives on the heap until its
// last reference is released after the client has let go of it.
class EngineEventSink final : public dict::com::RefCounted<EngineEventSink, IDispatch> {
public:
    explicit EngineEventSink(QS* owner) : RefCounted({IID_IDispatch, DIID__IMurCoreEvents}), m_owner(owner) {}
    // The last reference: the sink goes unless its client still holds it.
    void FinalRelease();
    // The client lets go: events are no longer passed on; the sink frees itself with its last
    // reference (at once when none is held).
    void Detach();
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override;
    // slots 7 and 8
    virtual HRESULT STDMETHODCALLTYPE OnErrorEvent();
    virtual HRESULT STDMETHODCALLTYPE OnStopPlayEvent();

    // Builds the type description once; the result of the build.
    HRESULT BuildTypeInfo();
    void ReleaseTypeInfo();

private:
    ~EngineEventSink();
    ITypeInfo* m_info = nullptr;
    QS* m_owner;
};

class QS {
public:
    explicit QS(ErrorSlot* slot);
    virtual ~QS();
    QS(const QS&) = delete;
    QS& operator=(const QS&) = delete;

    void SetLineOwner(TD* line) { m_pLine = line; }
    TD* GetLineOwner() const { return m_pLine; }
    void SetAlertOwner(CListPlayFile* list) { m_pAlert = list; }
    CListPlayFile* GetAlertOwner() const { return m_pAlert; }

    // Creates and connects the engine object (dropping an earlier one first).
    BOOL LoadServer();
    void ReleaseServer();
    BOOL IsConnected() const { return m_pCore != nullptr; }
    // Whether the engine's process has gone (killed or crashed) while the client still holds it.
    BOOL IsEngineGone() const;
    // The process of the engine held (0 without one).
    DWORD GetEnginePid() const { return m_enginePid; }
    IMurCore* GetEngine() { return m_pCore; }

    // Events (called by the sink): post to the main frame.
    void EventError();
    void EventStopPlay();

    // Operations.
    void Play(int promptId);
    BOOL Stop(VARIANT_BOOL delTail);
    // Stop without waiting for the engine to stop a recording (its longest step): pending is set
    // when that step went out (an engine call with step), and EndStop then gives the result.
    // Anything else is done as Stop does it.
    BOOL BeginStop(VARIANT_BOOL delTail, int step, bool* pending);
    BOOL EndStop(HRESULT hr);

    // Engine calls the line does not wait for. They go out in the order begun and the engine
    // answers them in that order; once a call's answer has come, WM_MESS_DEV_ENGINE_CALL is posted
    // to the line frame with the line and the call's number. step tells the line what follows
    // the answer.
    HRESULT BeginEngineCall(std::uint32_t slot, dict::com::CallArgs& args, int step);
    // Whether the call numbered callNo (0: any call) is on its way.
    bool IsCallOnItsWay(std::uint32_t callNo) const;
    // The oldest call on its way, taken: its step, and its result (waited for when it has not
    // come). E_UNEXPECTED with step 0 when none is on its way.
    HRESULT TakeEngineCall(int* step);
    BOOL IsCallBegun() const { return !m_calls.empty(); }
    BOOL OpenFile(const char* path, BOOL user, double pos, BOOL modified);
    BOOL OpenOldFile(const char* path, BOOL user);
    // OpenOldFile without waiting for the engine: TRUE when the open went out (an engine call with
    // step; EndOpenOldFile then gives its result), FALSE with the record in the slot.
    BOOL BeginOpenOldFile(const char* path, BOOL user, int step);
    BOOL EndOpenOldFile(HRESULT hr);
    // Play without waiting for the engine to start (an engine call with step).
    void BeginPlay(int promptId, int step);
    void CloseFile();
    // CloseFile without waiting for the engine: TRUE when the close went out (an engine call
    // with step), FALSE when it was made waiting (or there is no engine).
    BOOL BeginCloseFile(int step);
    void ResetDataFile();
    void SetPlayDevice(const char* name);
    CString GetErrInfo(HRESULT code);
    CString GetErrInfoExt();

    // Accessors.
    int GetFileStatus() const { return m_fileStatus; }
    void SetFileStatusEnum(int status);
    static CString GetFileStatusName(int status);
    const CString& GetFileName() const { return m_fileName; }
    CString GetFileFolder() const;
    BOOL IsModified() const { return m_modified; }
    const CString& GetPlayDevice() const { return m_playDev; }
    ErrorSlot& Slot() { return *m_slot; }

protected:
    // The failure rule: adds firstTag to a record in the slot (after the details) or makes a
    // new record with secondTag; FALSE.
    BOOL Fail(HRESULT hr, const char* firstTag, const char* secondTag, const char* details = nullptr);
    // A line's trace (nothing for the application's client).
    void Trace(const CString& text);
    // "dev=%d p:" + text, for the line's traces.
    CString Dev(const char* text) const;
    // Fails an operation on an unconnected client: a record, FALSE.
    BOOL NotConnected(const char* tag);

    IConnectionPoint* m_pCP = nullptr;
    DWORD m_cookie = 0;
    EngineEventSink* m_sink;
    int m_fileStatus = ::CloseFile;
    ErrorSlot* m_slot;
    CString m_errInfo;
    CString m_errInfoExt;
    CString m_fileName;
    BOOL m_modified = FALSE;
    IMurCore* m_pCore = nullptr;
    CListPlayFile* m_pAlert = nullptr;
    TD* m_pLine = nullptr;
    CString m_playDev;
    DWORD m_enginePid = 0;
    struct EngineCall {
        std::uint32_t callNo;
        int step;
    };
    std::deque<EngineCall> m_calls; // the engine calls on their way, the oldest first

private:
    // Stop's steps; the stop of a recording goes out without waiting when note is given.
    struct StopNote {
        int step;
        bool* pending;
    };
    BOOL StopSteps(VARIANT_BOOL delTail, const StopNote* note);
    // OpenFile's steps up to the engine's open; the open goes out without waiting when step is
    // given.
    BOOL OpenSteps(const char* path, BOOL user, double pos, BOOL modified, const int* step);
    // What follows the engine's open: the file's state and its position.
    BOOL EndOpenFile(HRESULT hr, bool wait);
    void PlaySteps(int promptId, const int* step);
    BOOL CloseSteps(const int* step);
    // the open on its way
    CString m_openPath;
    BOOL m_openUser = FALSE;
    double m_openPos = 0.0;
    BOOL m_openModified = FALSE;
};

// The engine's error text for hr and its details, as one client of the engine tells them.
// A BSTR received is freed here.
CString TakeBstr(BSTR s);
