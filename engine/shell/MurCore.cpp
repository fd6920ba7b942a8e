/*
 * Implements the automation object through which a client sets recording options, queries devices
 * and drives the main view. Setters add named nodes to m_optPack, while requests travel as
 * synchronous window messages to the view or the main frame, whose result usually becomes the
 * method's HRESULT. The automation methods run their bodies inside Frame, which turns exceptions
 * into HRESULTs and makes sure a failure leaves a text for GetErrInfo. Dispatch calls reach the
 * same methods through the type library, and events go back to the client through the connection
 * point m_cp.
 */
#include "MurCore.h"

#include "FormatArg.h"
#include "OleMessages.h"
#include "ServerHolder.h"
#include "ServerView.h"

#include "AudioEnv.h"
#include "ErrorRecord.h"
#include "File.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "OptProf.h"
#include "TextHelpers.h"
#include "WFmt.h"
#include "WaveDevs.h"
#include "Mixer.h"
#include "WaveFile.h"

#include "WinUser.h"

#include <cmath>
#include <new>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Texts of the automation methods.
constexpr UINT IDS_PARAM_NOT_VALID = 58830; // "The parameter '%s' is not valid."
constexpr UINT IDS_RECORD_EXISTS = 58831;   // "This record already exists."
constexpr UINT IDS_NO_FILE_OPEN = 58835;    // "No file is open."

CString Text(BSTR s) {
    return CString(dict::com::FromBstr(s).c_str());
}
// The result is a new string that the receiver owns: FillTable frees its copies itself, while
// strings put into an out parameter are the client's to free.
BSTR Bstr(const CString& s) {
    return dict::com::ToBstr(s.GetString());
}
// VARIANT_TRUE is -1, not 1, so a BOOL must be mapped and not cast.
VARIANT_BOOL Vb(BOOL on) {
    return on ? VARIANT_TRUE : VARIANT_FALSE;
}
// Joins the two halves into one count of 100 ns units. A time with both halves zero gives 0, which
// GetRecTimes reads as a time that was not set.
ULONGLONG Ticks(const FILETIME& t) {
    return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// False for a missing path and also for a folder or device, so SaveAs asks about overwriting just
// where a plain file would be replaced. stat follows symbolic links, so a link to a plain file
// counts as one.
bool IsRegularFile(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

CMurCore::CMurCore(CServerHolder& holder)
    : RefCounted({IID_IDispatch, IID_IMurCore}), m_holder(holder), m_cp(this, DIID__IMurCoreEvents) {
    // The pack is never quite empty: this option is there before the client sets anything.
    m_optPack.AddNode(std::make_unique<BushNode>("MP3TypeFile", static_cast<LONG>(1)));
}

// The sinks are let go first, while the rest of the object is still whole. The type information
// may be null, because it is loaded on first use.
CMurCore::~CMurCore() {
    m_cp.Clear();
    if (m_typeInfo)
        m_typeInfo->Release();
}

// ---- IUnknown, IDispatch, connection points ----------------------------------------------------

STDMETHODIMP CMurCore::QueryInterface(REFIID iid, void** ppv) {
    // This interface is not in the list given to RefCounted, so it is answered here; the cast
    // picks the right base subobject, whose address can differ from that of this. A null ppv falls
    // through to the base.
    if (ppv && iid == IID_IConnectionPointContainer) {
        *ppv = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    return RefCounted::QueryInterface(iid, ppv);
}

// Takes the application lock that FinalRelease gives back. The two calls must stay paired, or the
// lock count drifts.
void CMurCore::FirstReference() {
    OleLockApp();
}

void CMurCore::FinalRelease() {
    OleUnlockApp(); // the object stays until program exit
}

// Loads the type information of IMurCore from the registered library, version 1.0, and keeps it
// for later calls. When the library cannot be loaded nothing is cached, so the next call tries
// again. The dispatch methods call this first and pass its failure on.
HRESULT CMurCore::LoadTypeInfo() {
    if (m_typeInfo)
        return S_OK;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadRegTypeLib(LIBID_MurCoreLib, 1, 0, 0, &lib);
    if (FAILED(hr))
        return hr;
    hr = lib->GetTypeInfoOfGuid(IID_IMurCore, &m_typeInfo);
    // The type information holds its own reference to the library, so this one can go whether or
    // not the lookup succeeded.
    lib->Release();
    return hr;
}

STDMETHODIMP CMurCore::GetTypeInfoCount(UINT* n) {
    if (!n)
        return E_POINTER;
    *n = 1;
    return S_OK;
}

STDMETHODIMP CMurCore::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    // There is one type description, so 0 is the sole valid index.
    if (index != 0)
        return DISP_E_BADINDEX;
    HRESULT hr = LoadTypeInfo();
    if (FAILED(hr))
        return hr;
    // This reference is for the caller; the one in m_typeInfo stays with the object until the
    // destructor.
    m_typeInfo->AddRef();
    *info = m_typeInfo;
    return S_OK;
}

STDMETHODIMP CMurCore::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    HRESULT hr = LoadTypeInfo();
    return FAILED(hr) ? hr : DispGetIDsOfNames(m_typeInfo, names, count, ids);
}

// DispInvoke unpacks the arguments by the type information and calls through the vtable, so a
// late-bound call ends in the same method as a direct one. The cast to IMurCore matters because
// the object goes in as an untyped pointer and its vtable must match m_typeInfo.
STDMETHODIMP CMurCore::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excep, UINT* argErr) {
    HRESULT hr = LoadTypeInfo();
    return FAILED(hr) ? hr
                      : DispInvoke(static_cast<IMurCore*>(this), m_typeInfo, id, flags, params, result, excep,
                                   argErr);
}

STDMETHODIMP CMurCore::EnumConnectionPoints(IEnumConnectionPoints** e) {
    IConnectionPoint* cp = &m_cp;
    return dict::com::CreateConnectionPointEnum(&cp, 1, e);
}

// Just the event interface of this object has a connection point. The out pointer is cleared
// before the check, so a refused request leaves null and not an old value.
STDMETHODIMP CMurCore::FindConnectionPoint(REFIID iid, IConnectionPoint** cp) {
    if (!cp)
        return E_POINTER;
    *cp = nullptr;
    if (!(iid == DIID__IMurCoreEvents))
        return CONNECT_E_NOCONNECTION;
    // The caller gets a counted reference although m_cp is a member and not a separate allocation.
    m_cp.AddRef();
    *cp = &m_cp;
    return S_OK;
}

// Calls the sinks one after another in the calling thread, without arguments. A sink's return code
// is ignored, so one that fails does not keep the others from being called.
void CMurCore::FireEvent(DISPID dispid) {
    VARIANT result;
    VariantInit(&result);
    // The count is read once, so a sink that connects during the round does not lengthen it. One
    // that disconnects can shorten the list, hence the null test below.
    std::size_t n = m_cp.Count();
    for (std::size_t i = 0; i < n; ++i) {
        IUnknown* sink = m_cp.SinkAt(i); // with a reference; null when the list became shorter
        if (!sink)
            continue;
        // A sink may have left an owned value here, which must be freed before the next call
        // writes over it.
        VariantClear(&result);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        static_cast<IDispatch*>(sink)->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                                              &result, nullptr, nullptr);
        // Gives back the reference from SinkAt, which kept the sink alive even if it disconnected
        // inside its own handler.
        sink->Release();
    }
    VariantClear(&result);
}

// Queues the event with its id in wParam and returns at once, so the poster does not wait for the
// client's handlers as it would with FireEvent. Without a window the event is dropped and the
// result is FALSE.
BOOL CMurCore::PostEvent(HWND view, DISPID dispid) {
    return view ? ::PostMessage(view, WM_OLEFIREEVENT, static_cast<WPARAM>(dispid), 0) : FALSE;
}

// ---- the common frame -------------------------------------------------------------------------

void CMurCore::SetErrInfo(const char* text, const char* details) {
    m_errText = text ? text : "";
    m_errDetails = details ? details : "";
    // The serial grows even when the text stays the same. Frame compares it to learn whether a
    // method stored a text: 7 before and 8 after means that text is kept.
    ++m_errSerial;
}

// Stores the fixed exception text, with hex dumps of the code, the record and the context joined
// in that order as the details.
void CMurCore::SetSeError(const C_Exception& e) {
    CString details = HexDumpText(&e.code, sizeof e.code);
    details += HexDumpText(e.record, sizeof e.record);
    details += HexDumpText(e.context, sizeof e.context);
    SetErrInfo(kServerExceptionText, details);
}

// For bad arguments that have no parameter text: the client reads the bare name of the code.
// InvalidParam returns the same code but names the parameter.
HRESULT CMurCore::InvalidArg() {
    SetErrInfo("E_INVALIDARG");
    return E_INVALIDARG;
}

HRESULT CMurCore::InvalidParam(const char* param) {
    SetErrInfo(FormatRes(IDS_PARAM_NOT_VALID, param));
    return E_INVALIDARG;
}

// The finite test has to come with the sign test, because NaN compares false with 0 and would pass
// as not negative. The option store then applies its own limits for that option; without a store
// any finite number from 0 up is accepted.
bool CMurCore::IsGoodNumber(const char* option, double value) {
    if (!std::isfinite(value) || value < 0)
        return false;
    COptProf* store = dict::audio::GetOptions();
    return !store || store->CheckDouble(option, value);
}

// The whole-number counterpart of IsGoodNumber: negative values are refused before the store is
// asked, and without a store 0 and up will do.
bool CMurCore::IsGoodCount(const char* option, LONG value) {
    if (value < 0)
        return false;
    COptProf* store = dict::audio::GetOptions();
    return !store || store->CheckInt(option, static_cast<int>(value));
}

namespace {
// The text of a failure that brought none of its own.
const char* ResultName(HRESULT hr) {
    switch (hr) {
    case E_INVALIDARG:
        return "E_INVALIDARG";
    case E_ABORT:
        return "E_ABORT";
    case E_OUTOFMEMORY:
        return "E_OUTOFMEMORY";
    case E_ACCESSDENIED:
        return "E_ACCESSDENIED";
    // Other failures share this text, though the code returned to the client is unchanged. For
    // example, get_Record with a null pointer returns E_POINTER while GetErrInfo then reads
    // "E_FAIL".
    default:
        return "E_FAIL";
    }
}
} // namespace

// Runs the body of an automation method so that no C++ exception crosses the COM boundary. Memory
// failures and CException become E_OUTOFMEMORY, anything else thrown becomes E_ABORT with dumps in
// the details. A successful call does not clear the stored texts, which is what lets GetErrInfo
// and GetErrInfoExt, themselves run through here, read the previous failure.
template <class Body> HRESULT CMurCore::Frame(Body&& body) {
    CServerHolder::CallScope scope(m_holder);
    // Taken before the body runs, so that a text stored by the body can be told from one left by
    // an earlier call.
    const unsigned serial = m_errSerial;
    HRESULT hr = S_OK;
    try {
        hr = body();
    } catch (CException* e) {
        // An exception of this class is thrown by pointer and must be disposed of by its own
        // Delete, which knows whether it was allocated.
        e->Delete();
        hr = E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (C_Exception* e) {
        SetSeError(*e);
        hr = E_ABORT;
    } catch (...) {
        // any other exception that escaped the method: no code, no record, no context
        SetSeError(C_Exception());
        hr = E_ABORT;
    }
    // A failure always leaves its own text: the client never reads an earlier call's.
    if (FAILED(hr) && m_errSerial == serial)
        SetErrInfo(ResultName(hr));
    return hr;
}

// Asked from the holder at each use and not cached. It may be null, so callers test it.
IServerView* CMurCore::View() const {
    return m_holder.GetView();
}

// Null both without a view and with a view that has no sound, so one test in the caller covers
// both.
CWaveFile* CMurCore::Sound() const {
    return View() ? View()->GetWaveFile() : nullptr;
}

// Sends a request to the view window, or to the main frame window when frame is true, and takes
// the window's answer as an HRESULT. Callers pass pointers to their local variables in wParam and
// lParam; that works because SendMessage returns after the message was handled, and a posted
// message would outlive them. Without a view or window the result is E_FAIL.
HRESULT CMurCore::SendView(UINT msg, WPARAM wParam, LPARAM lParam, bool frame) {
    IServerView* v = View();
    HWND wnd = v ? (frame ? v->GetFrameWnd() : v->GetViewWnd()) : nullptr;
    if (!wnd)
        return E_FAIL;
    return static_cast<HRESULT>(::SendMessage(wnd, msg, wParam, lParam));
}

// ---- options ----------------------------------------------------------------------------------

namespace {
// Adds a node to the client's pack, under the option store's write lock while the store reads it.
void AddOptNode(BushPack& pack, std::unique_ptr<BushNode> node) {
    COptProf* store = dict::audio::GetOptions();
    // The lock is needed just while this very pack is the one the store reads from; before that
    // the store does not look at it.
    if (store && store->GetOverridePack() == &pack) {
        // The lock object lives to the end of this block, so it covers the change to the pack.
        auto lock = store->LockForWrite();
        pack.AddNode(std::move(node));
    } else {
        pack.AddNode(std::move(node));
    }
}
} // namespace

void CMurCore::SetOptStr(const char* name, BSTR value) {
    AddOptNode(m_optPack, std::make_unique<BushNode>(name, Text(value).GetString()));
}
void CMurCore::SetOptInt(const char* name, LONG value) {
    AddOptNode(m_optPack, std::make_unique<BushNode>(name, value));
}
// Reduces any nonzero value to 1, so VARIANT_TRUE, which is -1, is stored as 1.
void CMurCore::SetOptFlag(const char* name, VARIANT_BOOL value) {
    SetOptInt(name, value ? 1 : 0);
}
// Numbers are stored as text, not as binary values, which is why PauseSizeRule reads its size from
// Strs() and not from Ints().
void CMurCore::SetOptNumber(const char* name, double value) {
    AddOptNode(m_optPack, std::make_unique<BushNode>(name, dict::FormatFixed2(value).GetString()));
}
void CMurCore::SetOptBin(const char* name, const std::vector<BYTE>& bytes) {
    AddOptNode(m_optPack, std::make_unique<BushNode>(name, bytes.data(), static_cast<int>(bytes.size()), 0));
}

// The setter macros each define one whole method. The string, flag and integer forms store what
// they get without a range check; the number and count forms further down can refuse a value.
#define MURCORE_STR_SETTER(Method, Option)                                                                   \
    STDMETHODIMP CMurCore::Method(BSTR value) {                                                              \
        return Frame([&] {                                                                                   \
            SetOptStr(Option, value);                                                                        \
            return S_OK;                                                                                     \
        });                                                                                                  \
    }
#define MURCORE_FLAG_SETTER(Method, Option)                                                                  \
    STDMETHODIMP CMurCore::Method(VARIANT_BOOL value) {                                                      \
        return Frame([&] {                                                                                   \
            SetOptFlag(Option, value);                                                                       \
            return S_OK;                                                                                     \
        });                                                                                                  \
    }
#define MURCORE_INT_SETTER(Method, Option)                                                                   \
    STDMETHODIMP CMurCore::Method(LONG value) {                                                              \
        return Frame([&] {                                                                                   \
            SetOptInt(Option, value);                                                                        \
            return S_OK;                                                                                     \
        });                                                                                                  \
    }
// The check comes before the store, so a refused value leaves the earlier option in place. Param
// is the name the client reads in the error text, not an option name.
#define MURCORE_NUMBER_SETTER(Method, Option, Param)                                                         \
    STDMETHODIMP CMurCore::Method(double value) {                                                            \
        return Frame([&] {                                                                                   \
            if (!IsGoodNumber(Option, value))                                                                \
                return InvalidParam(Param);                                                                  \
            SetOptNumber(Option, value);                                                                     \
            return S_OK;                                                                                     \
        });                                                                                                  \
    }
#define MURCORE_COUNT_SETTER(Method, Option, Param)                                                          \
    STDMETHODIMP CMurCore::Method(LONG value) {                                                              \
        return Frame([&] {                                                                                   \
            if (!IsGoodCount(Option, value))                                                                 \
                return InvalidParam(Param);                                                                  \
            SetOptInt(Option, value);                                                                        \
            return S_OK;                                                                                     \
        });                                                                                                  \
    }

// The first argument is the method, the second the option it writes. Option names must match those
// the readers look for, such as SBSizePause and DTSizeTone in PauseSizeRule; the same name also
// selects the store's limits for numbers and counts.
MURCORE_STR_SETTER(SetWaveRecDev, "OleWaveRecDev")
MURCORE_STR_SETTER(SetMixerRecDev, "OleMixerRecDev")
MURCORE_STR_SETTER(SetMixerRecLine, "OleMixerRecLine")
MURCORE_FLAG_SETTER(SetUseMixerRecDev, "OleUseMixerRecDev")
MURCORE_NUMBER_SETTER(SetNoiseLevel, "SBNoiseLevel", "dNoiseLevel")
MURCORE_STR_SETTER(SetAutoSaveFolder, "ASWhereFold")
MURCORE_STR_SETTER(SetAutoSavePrefix, "ASWherePrefix")
MURCORE_FLAG_SETTER(SetSoundAct, "SBEnable")
MURCORE_FLAG_SETTER(SetToneDetect, "DTEnable")
MURCORE_NUMBER_SETTER(SetPauseSize, "SBSizePause", "dPauseSize")
MURCORE_NUMBER_SETTER(SetToneSize, "DTSizeTone", "dToneSize")
MURCORE_FLAG_SETTER(SetAutoSave, "ASWhenStart")
MURCORE_STR_SETTER(SetRecComment, "ASRecComment")
MURCORE_COUNT_SETTER(SetToneFreq1, "DTFreq1", "iFreq1")
MURCORE_COUNT_SETTER(SetToneFreq2, "DTFreq2", "iFreq2")
MURCORE_NUMBER_SETTER(SetToneTolerance, "DTTolerance", "dTolerance")
MURCORE_STR_SETTER(SetPlayDev, "PlayDev")
MURCORE_STR_SETTER(SetMixerPlayDev, "OleMixerPlayDev")
MURCORE_FLAG_SETTER(SetUseMixerPlayDev, "OleUseMixerPlayDev")
MURCORE_NUMBER_SETTER(SetStepValue, "ViewStepValue", "dStepValue")
MURCORE_NUMBER_SETTER(SetTailSize, "RecSizeTail", "dTailSize")
MURCORE_FLAG_SETTER(SetDelTail, "RecDelTail")
MURCORE_COUNT_SETTER(SetMinSize, "ASMinSize", "iMinSize")
MURCORE_COUNT_SETTER(SetAbandonTime, "ASAbandonTime", "iAbandonTime")
MURCORE_FLAG_SETTER(SetSkipEnd, "SBSkipEnd")

// The temporary folder must exist: the recording's work files go there.
STDMETHODIMP CMurCore::SetTempFolder(BSTR folder) {
    return Frame([&] {
        COptProf* store = dict::audio::GetOptions();
        const CString text = Text(folder);
        // An empty text is refused before the folder test, and the store's own check comes last
        // and is skipped when there is no store. The pack is touched after all three have passed.
        if (text.IsEmpty() || !IsDirExist(text) || (store && !store->CheckStr("FoldTemp", text)))
            return InvalidParam("sFolder");
        SetOptStr("FoldTemp", folder);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::SetAutoSaveNaming(LONG naming) {
    return Frame([&] {
        if (naming != 0 && naming != 1)
            return InvalidArg();
        SetOptInt("ASWhereTypeGen", naming);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::SetPauseMode(LONG mode) {
    // One row per mode, in the order BookCreateBMA, ASWhenPause, BookEventBMA. Mode 2 writes 1, 0
    // and 8; mode 3 writes 1, 1 and 64. Modes 1 and 3 turn ASWhenPause on, which makes
    // PauseSizeRule act when recording starts.
    static const LONG kModes[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 8}, {1, 1, 64}};
    return Frame([&] {
        // Must stay ahead of the table lookups, since mode is used directly as the row index.
        if (mode < 0 || mode > 3)
            return InvalidArg();
        SetOptInt("BookCreateBMA", kModes[mode][0]);
        SetOptInt("ASWhenPause", kModes[mode][1]);
        SetOptInt("BookEventBMA", kModes[mode][2]);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::SetSkipParts(VARIANT_BOOL on) {
    return Frame([&] {
        // One client switch drives four separate options, which therefore agree after this call.
        for (const char* name : {"SBSkipPart0", "SBSkipPart1", "ASSkipPart0", "ASSkipPart1"})
            SetOptFlag(name, on);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::SetRecMode(LONG mode) {
    return Frame([&] {
        switch (mode) {
        case 0:
            // RecModeIns is left as it was: after mode 1 and then mode 0 the pack holds 1 for both
            // options. Modes 1 and 2 write both.
            SetOptInt("RecModeApp", 1);
            return S_OK;
        case 1:
            SetOptInt("RecModeApp", 0);
            SetOptInt("RecModeIns", 1);
            return S_OK;
        case 2:
            SetOptInt("RecModeApp", 0);
            SetOptInt("RecModeIns", 0);
            return S_OK;
        default:
            return InvalidArg();
        }
    });
}

STDMETHODIMP CMurCore::SetWaveFormat(VARIANT* format) {
    return Frame([&] {
        std::vector<BYTE> bytes;
        switch (ReadFormatArg(format, bytes)) {
        // An empty argument is accepted but changes nothing, so a format set earlier stays in
        // force.
        case FormatArg::Empty:
            return S_OK;
        case FormatArg::Bytes:
            SetOptBin("OleWaveFmt", bytes);
            return S_OK;
        default:
            return InvalidArg();
        }
    });
}

// ---- formats ----------------------------------------------------------------------------------

STDMETHODIMP CMurCore::ChooseWaveFormat(LONG owner, VARIANT* in, VARIANT* out) {
    return Frame([&] {
        HWND ownerWnd = WindowFromOwnerId(owner);
        if (!in || !out || !ownerWnd)
            return InvalidArg();
        std::vector<BYTE> bytes;
        FormatArg kind = ReadFormatArg(in, bytes);
        if (kind == FormatArg::Invalid)
            return InvalidArg();
        // Without a usable input format the dialog starts with none, since initial is then null.
        WFmtPtr initial = kind == FormatArg::Bytes ? WFmtFromBytes(bytes.data(), bytes.size()) : WFmtPtr();
        WFmtPtr chosen;
        int r = ChooseWFmtDlg(ownerWnd, chosen, initial.get());
        if (r == 1 && chosen) {
            // The fixed part of WAVEFORMATEX takes 18 bytes. For PCM cbSize is not used and must
            // not be added; other formats carry cbSize more bytes, so a cbSize of 32 gives 50
            // bytes in all.
            size_t n = chosen->wFormatTag == WAVE_FORMAT_PCM ? 18u : 18u + chosen->cbSize;
            return PutBytesVariant(out, reinterpret_cast<const BYTE*>(chosen.get()), n);
        }
        // cancelled or failed: the input comes back when it was an array
        VariantInit(out);
        // Empty is copied as well as an array, so after a cancel the client can go on using out as
        // if it were its own input.
        if (kind == FormatArg::Bytes || kind == FormatArg::Empty)
            VariantCopy(out, in);
        // A result of 0 means the user cancelled, which is a success for the client. What is left
        // is a failure, and its text comes from theLastError.
        if (r == 0)
            return S_OK;
        SetErrInfo(theLastError.GetText());
        return E_FAIL;
    });
}

namespace {
// Shared by the two name methods, which differ in the query they pass. The query fills the text
// and returns 0, or an MMRESULT whose message becomes the error text. An empty format, or bytes
// that make no format, gives an empty string and S_OK. Once the arguments are accepted, out is set
// even on failure.
template <class Query>
HRESULT FormatText(CMurCore& self, VARIANT* format, BSTR* out, Query query, HRESULT (CMurCore::*invalid)()) {
    if (!format || !out)
        return (self.*invalid)();
    std::vector<BYTE> bytes;
    FormatArg kind = ReadFormatArg(format, bytes);
    if (kind == FormatArg::Invalid)
        return (self.*invalid)();
    CString text;
    if (kind == FormatArg::Bytes) {
        WFmtPtr fmt = WFmtFromBytes(bytes.data(), bytes.size());
        MMRESULT r = fmt ? query(fmt.get(), text) : MMRESULT(0);
        if (r != 0) {
            self.SetErrInfo(GetMMErrText(r));
            *out = Bstr(CString());
            return E_FAIL;
        }
    }
    *out = Bstr(text);
    return S_OK;
}
} // namespace

STDMETHODIMP CMurCore::GetFormatTagName(VARIANT* format, BSTR* out) {
    return Frame([&] { return FormatText(*this, format, out, QueryTagNameWFmt, &CMurCore::InvalidArg); });
}

STDMETHODIMP CMurCore::GetFormatName(VARIANT* format, BSTR* out) {
    return Frame([&] { return FormatText(*this, format, out, QueryDetailsWFmt, &CMurCore::InvalidArg); });
}

// ---- device queries ---------------------------------------------------------------------------

HRESULT CMurCore::FillTable(VARIANT* out, const std::vector<std::vector<CString>>& rows, ULONG columns) {
    // Rows come first and columns second, both counted from 0; idx below must keep the same order.
    SAFEARRAYBOUND b[2] = {{static_cast<ULONG>(rows.size()), 0}, {columns, 0}};
    SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, b);
    if (!psa)
        return E_OUTOFMEMORY;
    // Rows may be shorter than the table; their missing cells are left as SafeArrayCreate made
    // them. Cells beyond the last column are ignored.
    for (size_t i = 0; i < rows.size(); ++i)
        for (ULONG c = 0; c < columns && c < rows[i].size(); ++c) {
            LONG idx[2] = {static_cast<LONG>(i), static_cast<LONG>(c)};
            BSTR s = Bstr(rows[i][c]);
            SafeArrayPutElement(psa, idx, s);
            // SafeArrayPutElement stores its own copy of a string, so the local one must be freed
            // here.
            SysFreeString(s);
        }
    // The array now belongs to the client. The variant is overwritten without being cleared, so it
    // must not own anything on entry.
    out->vt = VT_ARRAY | VT_BSTR;
    out->parray = psa;
    return S_OK;
}

namespace {
// An id of -1 stands for no device and gives an empty name, as does a missing list, so the table
// code needs no tests of its own.
CString WaveName(const CWaveDevs* list, int id) {
    return list && id != -1 ? list->GetNameByID(id) : CString();
}
CString MixerName(const CMixerDevs* list, int id) {
    return list && id != -1 ? list->GetNameByID(id) : CString();
}
} // namespace

STDMETHODIMP CMurCore::GetWaveDevs(VARIANT_BOOL recording, VARIANT* out) {
    return Frame([&] {
        if (!out)
            return InvalidArg();
        const ServerDevices& d = m_holder.GetDevices();
        const CWaveDevs* list = recording ? d.waveIn : d.waveOut;
        std::vector<std::vector<CString>> rows;
        // Each row holds the device name, the telephone line that uses it and its mixer. A missing
        // device list ends the loop at once and gives a table without rows, not an error.
        for (int i = 0; list && i < list->GetListCount(); ++i) {
            int id = list->GetID(i);
            CString line;
            if (d.tapiLines) {
                int t = recording ? d.tapiLines->FindByWaveIn(id) : d.tapiLines->FindByWaveOut(id);
                if (t != -1)
                    line = d.tapiLines->GetName(t);
            }
            rows.push_back({list->GetName(i), line, MixerName(d.mixers, list->GetMixerID(id))});
        }
        return FillTable(out, rows, 3);
    });
}

STDMETHODIMP CMurCore::GetTapiDevs(VARIANT* out) {
    return Frame([&] {
        if (!out)
            return InvalidArg();
        const ServerDevices& d = m_holder.GetDevices();
        std::vector<std::vector<CString>> rows;
        // The columns are the line, its recording device and its playback device; a line without
        // one of them gets an empty cell.
        for (int i = 0; d.tapiLines && i < d.tapiLines->GetListCount(); ++i)
            rows.push_back({d.tapiLines->GetName(i), WaveName(d.waveIn, d.tapiLines->GetWaveInID(i)),
                            WaveName(d.waveOut, d.tapiLines->GetWaveOutID(i))});
        return FillTable(out, rows, 3);
    });
}

STDMETHODIMP CMurCore::GetMixerDevs(VARIANT* out) {
    return Frame([&] {
        if (!out)
            return InvalidArg();
        const ServerDevices& d = m_holder.GetDevices();
        std::vector<std::vector<CString>> rows;
        for (int i = 0; d.mixers && i < d.mixers->GetListCount(); ++i) {
            int mid = d.mixers->GetID(i);
            // A mixer with no matching wave device yields -1, which WaveName turns into an empty
            // cell.
            int in = d.waveIn ? d.waveIn->GetIDByMixer(mid) : -1;
            int outId = d.waveOut ? d.waveOut->GetIDByMixer(mid) : -1;
            rows.push_back({d.mixers->GetName(i), WaveName(d.waveIn, in), WaveName(d.waveOut, outId)});
        }
        return FillTable(out, rows, 3);
    });
}

STDMETHODIMP CMurCore::GetMixerLines(VARIANT_BOOL recording, BSTR mixer, VARIANT* out) {
    return Frame([&] {
        if (!out)
            return InvalidArg();
        const ServerDevices& d = m_holder.GetDevices();
        std::vector<std::vector<CString>> rows;
        // The client names the mixer by text. An unknown name is no error: the table just has no
        // rows.
        int id = d.mixers ? d.mixers->GetIDByName(Text(mixer)) : -1;
        if (id != -1) {
            CMixer m;
            m.MixInitialize(id, nullptr, 0);
            BOOL side = recording ? TRUE : FALSE;
            for (int i = 0; i < m.GetLineCount(side); ++i)
                rows.push_back({m.GetLineName(side, i)});
            // Pairs with MixInitialize above and has to come after the line names are read.
            m.MixClose();
        }
        return FillTable(out, rows, 1);
    });
}

// ---- view state -------------------------------------------------------------------------------

STDMETHODIMP CMurCore::get_Record(VARIANT_BOOL* on) {
    return Frame([&] {
        // The state getters that return E_POINTER have no text of their own, so Frame supplies
        // one. Without a view they report false or 0 and still succeed.
        if (!on)
            return E_POINTER;
        *on = Vb(View() && View()->IsRecording());
        return S_OK;
    });
}

STDMETHODIMP CMurCore::get_Play(VARIANT_BOOL* on) {
    return Frame([&] {
        if (!on)
            return E_POINTER;
        *on = Vb(View() && View()->IsPlaying());
        return S_OK;
    });
}

STDMETHODIMP CMurCore::get_Pause(VARIANT_BOOL* on) {
    return Frame([&] {
        if (!on)
            return E_POINTER;
        *on = Vb(View() && View()->IsPaused());
        return S_OK;
    });
}

STDMETHODIMP CMurCore::get_Position(double* seconds) {
    // A view alone is not enough here: with no sound loaded the position reads as 0.
    return Frame([&] {
        if (!seconds)
            return E_POINTER;
        *seconds = View() && Sound() ? View()->GetPosSec() : 0.0;
        return S_OK;
    });
}

STDMETHODIMP CMurCore::get_TrayIcon(VARIANT_BOOL* on) {
    return Frame([&] {
        if (!on)
            return E_POINTER;
        *on = Vb(View() && View()->GetTrayState() == 1);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::GetRecBytes(LONG* bytes) {
    return Frame([&] {
        if (!bytes)
            return E_POINTER;
        *bytes = View() ? static_cast<LONG>(View()->GetRecBytes()) : 0;
        return S_OK;
    });
}

STDMETHODIMP CMurCore::GetRecParts(LONG* parts) {
    return Frame([&] {
        if (!parts)
            return E_POINTER;
        *parts = View() ? static_cast<LONG>(View()->GetRecParts()) : 0;
        return S_OK;
    });
}

STDMETHODIMP CMurCore::GetRecSeconds(LONG* seconds) {
    return Frame([&] {
        // The length is cut and not rounded: 12.9 seconds are reported as 12.
        if (!seconds)
            return E_POINTER;
        *seconds = View() ? static_cast<LONG>(std::trunc(View()->GetRecSeconds())) : 0;
        return S_OK;
    });
}

STDMETHODIMP CMurCore::GetErrInfo(BSTR* text) {
    // Reading does not clear the text, so the client may call this and GetErrInfoExt in any order
    // after a failure. Passing null is a failure of its own and replaces the stored text.
    return Frame([&] {
        if (!text)
            return InvalidArg();
        *text = Bstr(m_errText);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::GetErrInfoExt(BSTR* text) {
    return Frame([&] {
        if (!text)
            return InvalidArg();
        *text = Bstr(m_errDetails);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::GetFilePath(BSTR* path) {
    return Frame([&] {
        if (!path)
            return InvalidArg();
        CWaveFile* s = Sound();
        *path = Bstr(s ? s->GetFilePath() : CString());
        return S_OK;
    });
}

STDMETHODIMP CMurCore::get_ExtComment(BSTR* text) {
    return Frame([&] {
        if (!text)
            return InvalidArg();
        CWaveFile* s = Sound();
        *text = Bstr(s ? s->GetRecComment() : CString());
        return S_OK;
    });
}

STDMETHODIMP CMurCore::put_ExtComment(BSTR text) {
    return Frame([&] {
        // With no sound loaded the comment is dropped and the call still succeeds.
        if (CWaveFile* s = Sound())
            s->SetRecComment(Text(text), TRUE);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::GetRecTimes(VARIANT* out) {
    return Frame([&] {
        if (!out)
            return InvalidArg();
        // The six rows are start date, start time, stop date, stop time, length and number of
        // parts. Whatever is unknown stays an empty string, so the client can rely on the row
        // positions.
        std::vector<CString> t(6);
        if (CWaveFile* s = Sound()) {
            FILETIME start = s->GetStartTime(), stop = s->GetStopTime();
            t[0] = FileTimeToText(start, FTT_DATE);
            t[1] = FileTimeToText(start, FTT_TIME);
            t[2] = FileTimeToText(stop, FTT_DATE);
            t[3] = FileTimeToText(stop, FTT_TIME);
            // A length makes sense just when both times are set; otherwise the fifth row stays
            // empty.
            if (Ticks(start) && Ticks(stop)) {
                // The difference is taken unsigned and then read as signed, so a stop before the
                // start comes out negative and not huge; it is shown as 0 below.
                double diff = static_cast<double>(static_cast<LONGLONG>(Ticks(stop) - Ticks(start)));
                // The factor turns 100 ns units into seconds. Adding 0.49 makes an exact half
                // round down: 12.5 becomes 12.99 and gives 12, while 12.6 becomes 13.09 and gives
                // 13.
                double n = std::floor(diff * 1e-7 + 0.49);
                t[4] = SecToText(n < 0 ? 0.0 : n, 0, 3);
            }
            if (s->GetPartCount() != 0)
                t[5] = FormatStr("%d", s->GetPartCount());
        }
        std::vector<std::vector<CString>> rows;
        for (auto& x : t)
            rows.push_back({x});
        return FillTable(out, rows, 1);
    });
}

// ---- requests to the main view ----------------------------------------------------------------

void CMurCore::PauseSizeRule() {
    // This looks at the client's own pack and not at the option store, so the rule applies when
    // the client itself has switched ASWhenPause on.
    const BushNode* when = m_optPack.FindNode("ASWhenPause");
    if (!when || when->Ints().empty() || when->Ints()[0] == 0)
        return;
    // The tone size wins over the pause size when the client has set both. With neither set,
    // ASPauseSize is left alone.
    const BushNode* size = m_optPack.FindNode("DTSizeTone");
    if (!size)
        size = m_optPack.FindNode("SBSizePause");
    if (!size)
        return;
    // The size is copied as text, in the form SetOptNumber stored it. A node without strings gives
    // an empty text.
    CString text = size->Strs().empty() ? CString() : CString(size->Strs()[0].c_str());
    AddOptNode(m_optPack, std::make_unique<BushNode>("ASPauseSize", text.GetString()));
}

STDMETHODIMP CMurCore::put_Record(VARIANT_BOOL on) {
    return Frame([&] {
        if (!on)
            return SendView(WM_OLESTOPREC, 0, 0);
        // Must run before the message, because the view handles WM_OLERECORD before SendView
        // returns and would otherwise miss the adjusted ASPauseSize.
        PauseSizeRule();
        return SendView(WM_OLERECORD, 0, 0);
    });
}

STDMETHODIMP CMurCore::put_Play(VARIANT_BOOL on) {
    // The view's answer is returned to the client here, so playing without a view fails, unlike
    // the move and step methods.
    return Frame([&] { return SendView(on ? WM_OLEPLAY : WM_OLESTOPPLAY, 0, 0); });
}

STDMETHODIMP CMurCore::put_Pause(VARIANT_BOOL on) {
    return Frame([&] { return SendView(on ? WM_OLEPAUSE : WM_OLERESUME, 0, 0); });
}

STDMETHODIMP CMurCore::put_Position(double seconds) {
    return Frame([&] {
        // a position before the start moves to the start; no number at all is refused
        if (!std::isfinite(seconds))
            return InvalidParam("dPosition");
        // A double may not fit into WPARAM, so its address is sent. The local copy lives long
        // enough because SendView waits for the handler.
        double copy = seconds;
        SendView(WM_OLESETPOS, reinterpret_cast<WPARAM>(&copy), 0);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::MoveBegin() {
    return Frame([&] {
        // The result is dropped on purpose of the signature's S_OK: moving with no view, or with
        // one that refuses, still succeeds. MoveEnd, StepBack and StepForward do the same.
        SendView(WM_OLEHOME, 0, 0);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::MoveEnd() {
    return Frame([&] {
        SendView(WM_OLEEND, 0, 0);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::StepBack() {
    return Frame([&] {
        SendView(WM_OLESTEPLEFT, 0, 0);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::StepForward() {
    return Frame([&] {
        SendView(WM_OLESTEPRIGHT, 0, 0);
        return S_OK;
    });
}

STDMETHODIMP CMurCore::put_TrayIcon(VARIANT_BOOL on) {
    // The last argument sends this to the main frame window, while the other requests go to the
    // view window.
    return Frame([&] { return SendView(on ? WM_OLETRAYADD : WM_OLETRAYDEL, 0, 0, true); });
}

STDMETHODIMP CMurCore::get_RecVolume(LONG* percent) {
    return Frame([&] { return SendView(WM_OLEGETRECVOL, reinterpret_cast<WPARAM>(percent), 0); });
}

STDMETHODIMP CMurCore::put_RecVolume(LONG percent) {
    return Frame([&] { return SendView(WM_OLESETRECVOL, static_cast<WPARAM>(percent), 0); });
}

STDMETHODIMP CMurCore::ResetDataFile() {
    return Frame([&] { return SendView(WM_OLERESETFILE, 0, 0); });
}

STDMETHODIMP CMurCore::RunStandWiz(LONG owner, double* level) {
    return Frame([&] {
        HWND ownerWnd = WindowFromOwnerId(owner);
        // Both are checked before sending, because the message carries the raw pointer for the
        // result and the window that is to own the wizard.
        if (!level || !ownerWnd)
            return InvalidArg();
        return SendView(WM_OLESTANDWIZ, reinterpret_cast<WPARAM>(ownerWnd), reinterpret_cast<LPARAM>(level));
    });
}

STDMETHODIMP CMurCore::OpenFile(BSTR path, VARIANT_BOOL exclusive) {
    return Frame([&] {
        // Opening is refused while a recording runs, before the view's sharing mode is changed.
        if (View() && View()->IsRecording()) {
            SetErrInfo(FormatRes(IDS_RECORD_EXISTS));
            return E_INVALIDARG;
        }
        // The mode has to be set first, since the file is opened inside the SendView call below.
        if (View())
            View()->SetExclusiveOpen(exclusive ? TRUE : FALSE);
        CString p = Text(path);
        return SendView(WM_OLEOPENFILE, reinterpret_cast<WPARAM>(p.GetString()), 0);
    });
}

STDMETHODIMP CMurCore::CloseFile() {
    return Frame([&] {
        // Puts exclusive opening back on, so that a shared OpenFile before this does not affect
        // later files.
        if (View())
            View()->SetExclusiveOpen(TRUE);
        // The zero in wParam means no name at all. NewFile sends the same message with a pointer
        // that is not null even for an empty name, so the view can tell the two apart.
        return SendView(WM_OLENEWFILE, 0, 0);
    });
}

STDMETHODIMP CMurCore::NewFile(BSTR name) {
    return Frame([&] {
        if (View())
            View()->SetExclusiveOpen(TRUE);
        CString n = Text(name); // sent even when empty
        return SendView(WM_OLENEWFILE, reinterpret_cast<WPARAM>(n.GetString()), 0);
    });
}

// Saves under the path and then opens that file, so the view continues with the saved one. Both
// callers pass a string of their own, which stays valid even if the view replaces its sound in
// between.
HRESULT CMurCore::SaveAndReopen(const CString& path) {
    HRESULT hr = SendView(WM_OLESAVEAS, reinterpret_cast<WPARAM>(path.GetString()), 0);
    // Any answer other than S_OK stops here, including other success codes, so the reopening does
    // not follow a save that was not plainly completed.
    if (hr != S_OK)
        return hr;
    return SendView(WM_OLEOPENFILE, reinterpret_cast<WPARAM>(path.GetString()), 0);
}

STDMETHODIMP CMurCore::SaveFile() {
    return Frame([&] {
        CWaveFile* s = Sound();
        CString path = s ? s->GetFilePath() : CString();
        // No sound and a sound without a path are treated alike: there is no file to save to.
        if (path.IsEmpty()) {
            SetErrInfo(FormatRes(IDS_NO_FILE_OPEN));
            return E_FAIL;
        }
        return SaveAndReopen(path);
    });
}

STDMETHODIMP CMurCore::SaveAs(BSTR path, VARIANT_BOOL overwrite) {
    return Frame([&] {
        CString p = Text(path);
        if (p.IsEmpty())
            return InvalidArg();
        CWaveFile* s = Sound();
        if (!s) {
            SetErrInfo(FormatRes(IDS_NO_FILE_OPEN));
            return E_FAIL;
        }
        // Without overwrite, a different plain file at the target stops the call. With x.wav open,
        // saving to x.wav again passes, but saving to an existing y.wav returns E_ABORT. The own
        // path is compared first, since that file normally exists.
        if (!overwrite && !dict::SamePath(p, s->GetFilePath()) && IsRegularFile(p)) {
            SetErrInfo("E_ABORT");
            return E_ABORT;
        }
        return SaveAndReopen(p);
    });
}

STDMETHODIMP CMurCore::AppendFile(BSTR source, LONG maxSeconds, LONG maxBytes, LONG maxParts, LONG* result) {
    return Frame([&] {
        // The request travels by address and stays on this stack frame, which is enough because
        // SendView returns after the view has handled it.
        OleAppendReq req;
        req.source = Text(source);
        if (req.source.IsEmpty()) {
            SetErrInfo(FormatRes(IDS_PARAM_NOT_VALID, "sFileSrc"));
            return E_INVALIDARG;
        }
        // The three limits are handed on as the client gave them, and result is passed along in
        // wParam for the view.
        req.maxSeconds = maxSeconds;
        req.maxBytes = maxBytes;
        req.maxParts = maxParts;
        return SendView(WM_OLEAPPENDFILE, reinterpret_cast<WPARAM>(result), reinterpret_cast<LPARAM>(&req));
    });
}
