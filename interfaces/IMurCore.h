/*
 * Declares the engine's COM contract from one table, MURCORE_METHODS, which
 * DICT_COM_DUAL_INTERFACE expands into the interface, its slot constants and its marshalling data.
 * A row holds name, DISPID, kind of call, one letter per parameter ("i" in, "r" result) and the
 * parameters as declared and as passed on. Slots follow row order after the seven of IUnknown and
 * IDispatch, so a row put in the middle moves all later slots. A property's get and put are two
 * rows with one DISPID, hence 71 rows for 64 DISPIDs. The events have their own enum and names,
 * and MurCoreTypeLib describes both interfaces.
 */
#pragma once
// The engine's automation interface: the one description that the engine (server) and the
// telephone server (client) both build from. IMurCore's method order is the slot contract
// (slots 7 to 77); _IMurCoreEvents is told apart by DISPID only. The five identifiers are
// fixed values of the product.

#include "DualInterface.h"

#include <cstdint>

// The five differ only in their first field, which runs from 0x8E2B6F41 to 0x8E2B6F45, so a wrong
// last digit can name another of them instead of an unknown identifier. As inline constants they
// can be included in many sources and still be one object each.
inline const GUID APPID_MurCore{0x8E2B6F41, 0x5C3A, 0x4D17, {0xA6, 0x21, 0x4F, 0x90, 0x3B, 0x7C, 0x12, 0xE1}};
inline const CLSID CLSID_MurCore{0x8E2B6F42, 0x5C3A, 0x4D17, {0xA6, 0x21, 0x4F, 0x90, 0x3B, 0x7C, 0x12, 0xE1}};
inline const GUID LIBID_MurCoreLib{0x8E2B6F43, 0x5C3A, 0x4D17, {0xA6, 0x21, 0x4F, 0x90, 0x3B, 0x7C, 0x12, 0xE1}};
inline const IID IID_IMurCore{0x8E2B6F44, 0x5C3A, 0x4D17, {0xA6, 0x21, 0x4F, 0x90, 0x3B, 0x7C, 0x12, 0xE1}};
inline const IID DIID__IMurCoreEvents{0x8E2B6F45, 0x5C3A, 0x4D17, {0xA6, 0x21, 0x4F, 0x90, 0x3B, 0x7C, 0x12, 0xE1}};

// clang-format off
#define MURCORE_METHODS(M, I) \
    M(I, GetWaveDevs,        1, INVOKE_FUNC, "ir",  (VARIANT_BOOL recording, VARIANT* out), (recording, out)) \
    M(I, GetTapiDevs,        2, INVOKE_FUNC, "r",   (VARIANT * out), (out)) \
    M(I, GetMixerDevs,       3, INVOKE_FUNC, "r",   (VARIANT * out), (out)) \
    M(I, GetMixerLines,      4, INVOKE_FUNC, "iir", (VARIANT_BOOL recording, BSTR mixer, VARIANT* out), (recording, mixer, out)) \
    M(I, ChooseWaveFormat,   5, INVOKE_FUNC, "iir", (LONG owner, VARIANT* in, VARIANT* out), (owner, in, out)) \
    M(I, GetFormatTagName,   6, INVOKE_FUNC, "ir",  (VARIANT * format, BSTR* out), (format, out)) \
    M(I, GetFormatName,      7, INVOKE_FUNC, "ir",  (VARIANT * format, BSTR* out), (format, out)) \
    M(I, RunStandWiz,        8, INVOKE_FUNC, "ir",  (LONG owner, double* level), (owner, level)) \
    M(I, SetTempFolder,      9, INVOKE_FUNC, "i",   (BSTR folder), (folder)) \
    M(I, SetWaveRecDev,     10, INVOKE_FUNC, "i",   (BSTR name), (name)) \
    M(I, SetMixerRecDev,    11, INVOKE_FUNC, "i",   (BSTR name), (name)) \
    M(I, SetMixerRecLine,   12, INVOKE_FUNC, "i",   (BSTR name), (name)) \
    M(I, SetUseMixerRecDev, 13, INVOKE_FUNC, "i",   (VARIANT_BOOL use), (use)) \
    M(I, get_Record,        14, INVOKE_PROPERTYGET, "r", (VARIANT_BOOL * on), (on)) \
    M(I, put_Record,        14, INVOKE_PROPERTYPUT, "i", (VARIANT_BOOL on), (on)) \
    M(I, SetWaveFormat,     15, INVOKE_FUNC, "i",   (VARIANT * format), (format)) \
    M(I, SetNoiseLevel,     16, INVOKE_FUNC, "i",   (double level), (level)) \
    M(I, SetAutoSaveFolder, 17, INVOKE_FUNC, "i",   (BSTR folder), (folder)) \
    M(I, SetAutoSavePrefix, 18, INVOKE_FUNC, "i",   (BSTR prefix), (prefix)) \
    M(I, SetAutoSaveNaming, 19, INVOKE_FUNC, "i",   (LONG naming), (naming)) \
    M(I, SetSoundAct,       20, INVOKE_FUNC, "i",   (VARIANT_BOOL on), (on)) \
    M(I, SetToneDetect,     21, INVOKE_FUNC, "i",   (VARIANT_BOOL on), (on)) \
    M(I, SetPauseSize,      22, INVOKE_FUNC, "i",   (double seconds), (seconds)) \
    M(I, SetToneSize,       23, INVOKE_FUNC, "i",   (double seconds), (seconds)) \
    M(I, SetPauseMode,      24, INVOKE_FUNC, "i",   (LONG mode), (mode)) \
    M(I, SetSkipParts,      25, INVOKE_FUNC, "i",   (VARIANT_BOOL on), (on)) \
    M(I, SetAutoSave,       26, INVOKE_FUNC, "i",   (VARIANT_BOOL on), (on)) \
    M(I, OpenFile,          27, INVOKE_FUNC, "ii",  (BSTR path, VARIANT_BOOL exclusive), (path, exclusive)) \
    M(I, CloseFile,         28, INVOKE_FUNC, "",    (), ()) \
    M(I, GetFilePath,       29, INVOKE_FUNC, "r",   (BSTR * path), (path)) \
    M(I, get_ExtComment,    30, INVOKE_PROPERTYGET, "r", (BSTR * text), (text)) \
    M(I, put_ExtComment,    30, INVOKE_PROPERTYPUT, "i", (BSTR text), (text)) \
    M(I, SetRecComment,     31, INVOKE_FUNC, "i",   (BSTR text), (text)) \
    M(I, GetRecTimes,       32, INVOKE_FUNC, "r",   (VARIANT * out), (out)) \
    M(I, SetToneFreq1,      33, INVOKE_FUNC, "i",   (LONG hz), (hz)) \
    M(I, SetToneFreq2,      34, INVOKE_FUNC, "i",   (LONG hz), (hz)) \
    M(I, SetToneTolerance,  35, INVOKE_FUNC, "i",   (double tolerance), (tolerance)) \
    M(I, GetErrInfo,        36, INVOKE_FUNC, "r",   (BSTR * text), (text)) \
    M(I, SetPlayDev,        37, INVOKE_FUNC, "i",   (BSTR name), (name)) \
    M(I, SetMixerPlayDev,   38, INVOKE_FUNC, "i",   (BSTR name), (name)) \
    M(I, SetUseMixerPlayDev, 39, INVOKE_FUNC, "i",  (VARIANT_BOOL use), (use)) \
    M(I, GetErrInfoExt,     40, INVOKE_FUNC, "r",   (BSTR * text), (text)) \
    M(I, SaveFile,          41, INVOKE_FUNC, "",    (), ()) \
    M(I, SaveAs,            42, INVOKE_FUNC, "ii",  (BSTR path, VARIANT_BOOL overwrite), (path, overwrite)) \
    M(I, NewFile,           43, INVOKE_FUNC, "i",   (BSTR name), (name)) \
    M(I, get_Play,          44, INVOKE_PROPERTYGET, "r", (VARIANT_BOOL * on), (on)) \
    M(I, put_Play,          44, INVOKE_PROPERTYPUT, "i", (VARIANT_BOOL on), (on)) \
    M(I, get_Pause,         45, INVOKE_PROPERTYGET, "r", (VARIANT_BOOL * on), (on)) \
    M(I, put_Pause,         45, INVOKE_PROPERTYPUT, "i", (VARIANT_BOOL on), (on)) \
    M(I, get_Position,      46, INVOKE_PROPERTYGET, "r", (double* seconds), (seconds)) \
    M(I, put_Position,      46, INVOKE_PROPERTYPUT, "i", (double seconds), (seconds)) \
    M(I, MoveBegin,         47, INVOKE_FUNC, "",    (), ()) \
    M(I, MoveEnd,           48, INVOKE_FUNC, "",    (), ()) \
    M(I, StepBack,          49, INVOKE_FUNC, "",    (), ()) \
    M(I, StepForward,       50, INVOKE_FUNC, "",    (), ()) \
    M(I, SetStepValue,      51, INVOKE_FUNC, "i",   (double seconds), (seconds)) \
    M(I, SetRecMode,        52, INVOKE_FUNC, "i",   (LONG mode), (mode)) \
    M(I, SetTailSize,       53, INVOKE_FUNC, "i",   (double seconds), (seconds)) \
    M(I, SetDelTail,        54, INVOKE_FUNC, "i",   (VARIANT_BOOL on), (on)) \
    M(I, get_TrayIcon,      55, INVOKE_PROPERTYGET, "r", (VARIANT_BOOL * on), (on)) \
    M(I, put_TrayIcon,      55, INVOKE_PROPERTYPUT, "i", (VARIANT_BOOL on), (on)) \
    M(I, GetRecBytes,       56, INVOKE_FUNC, "r",   (LONG * bytes), (bytes)) \
    M(I, GetRecParts,       57, INVOKE_FUNC, "r",   (LONG * parts), (parts)) \
    M(I, GetRecSeconds,     58, INVOKE_FUNC, "r",   (LONG * seconds), (seconds)) \
    M(I, get_RecVolume,     59, INVOKE_PROPERTYGET, "r", (LONG * percent), (percent)) \
    M(I, put_RecVolume,     59, INVOKE_PROPERTYPUT, "i", (LONG percent), (percent)) \
    M(I, AppendFile,        60, INVOKE_FUNC, "iiiir", (BSTR source, LONG maxSeconds, LONG maxBytes, LONG maxParts, LONG* result), (source, maxSeconds, maxBytes, maxParts, result)) \
    M(I, ResetDataFile,     61, INVOKE_FUNC, "",    (), ()) \
    M(I, SetMinSize,        62, INVOKE_FUNC, "i",   (LONG size), (size)) \
    M(I, SetAbandonTime,    63, INVOKE_FUNC, "i",   (LONG seconds), (seconds)) \
    M(I, SetSkipEnd,        64, INVOKE_FUNC, "i",   (VARIANT_BOOL on), (on))
// clang-format on

DICT_COM_DUAL_INTERFACE(IMurCore, IID_IMurCore, MURCORE_METHODS)

// Owner-window arguments (RunStandWiz, ChooseWaveFormat) are 32 bits wide while window handles
// are not: they carry the window's number within its process, the low 32 bits of its handle. The
// engine maps the number back to a window of its own process or of the client that started it.
inline LONG MurCoreWindowId(HWND hwnd) {
    // The cast to uintptr_t comes first because a pointer cannot be narrowed directly; the
    // uint32_t step then drops the upper half. A handle 0x00000000000A0B2C becomes 658220, and
    // null becomes 0. With bit 31 set the result is negative: 0xFFFFFFFF80010002 gives
    // -2147418110, so the receiver has to compare the 32 bits and must not take a negative number
    // for an error.
    return static_cast<LONG>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd)));
}

// The events of _IMurCoreEvents: no arguments, no result.
enum MurCoreEvent : DISPID {
    // These numbers are what a client's Invoke receives, so changing one makes a client built with
    // the old value take the event for another or miss it. They must run from 1 without gaps,
    // because MurCoreTypeLib does not read this enum but counts its DISPIDs itself.
    DISPID_OnErrorEvent = 1,
    DISPID_OnStopPlayEvent = 2,
    DISPID_OnStopRecEvent = 3,
    DISPID_OnStartPlayEvent = 4,
    DISPID_OnStartRecEvent = 5,
    DISPID_OnTrayCloseEvent = 6,
    DISPID_OnTrayRecEvent = 7,
    DISPID_OnTrayStopEvent = 8,
    DISPID_OnSoundPartEvent = 9,
    DISPID_OnAutoSaveEvent = 10,
    DISPID_OnSoundPauseEvent = 11,
    DISPID_OnSoundResumeEvent = 12,
    // A further event takes 14 here, a name at the end of kMurCoreEventNames and a higher loop
    // bound in MurCoreTypeLib. With the bound left at 13 the type library would leave the new
    // event out without any error.
    DISPID_OnAbandonEvent = 13,
};

// Indexed by DISPID - 1: entry 0 is OnErrorEvent (1), entry 12 is OnAbandonEvent (13). The order
// must stay that of MurCoreEvent, or the type library pairs a name with the wrong number.
inline const char* const kMurCoreEventNames[] = {
    "OnErrorEvent",     "OnStopPlayEvent",  "OnStopRecEvent",    "OnStartPlayEvent", "OnStartRecEvent",
    "OnTrayCloseEvent", "OnTrayRecEvent",   "OnTrayStopEvent",   "OnSoundPartEvent", "OnAutoSaveEvent",
    "OnSoundPauseEvent", "OnSoundResumeEvent", "OnAbandonEvent"};

// Makes IMurCore and _IMurCoreEvents able to cross between processes (call once per process,
// after CoInitialize).
inline void RegisterMurCoreMarshalers() {
    // The two interfaces cross in different ways: IMurCore is called by slot and needs the
    // marshalling data made from its method table, while the events arrive through
    // IDispatch::Invoke alone, so their identifier is enough.
    IMurCore_Marshal::Register();
    dict::com::RegisterDispinterface(DIID__IMurCoreEvents);
}

// The type library of the engine (library version 1.0).
inline dict::com::TypeLibDesc MurCoreTypeLib() {
    // Built anew on each call and returned by value, so a caller may change its copy. Nothing is
    // registered here.
    dict::com::TypeLibDesc d;
    d.libid = LIBID_MurCoreLib;
    d.major = 1;
    d.minor = 0;
    d.name = "MurCoreLib";
    d.coclasses.emplace_back(CLSID_MurCore, "MurCore");
    // Taken from the method table, so a new row in MURCORE_METHODS reaches the type library
    // without a change here. It goes in before the events; IMurCore_test.cpp reads the interfaces
    // by that position.
    d.interfaces.push_back(IMurCore_Marshal::TypeInfo("IMurCore"));
    // The events have no method table to draw on, so their description is put together by hand.
    dict::com::TypeInterface events;
    events.iid = DIID__IMurCoreEvents;
    events.name = "_IMurCoreEvents";
    // A pure dispinterface: no slots of its own beyond those of IDispatch, hence not dual.
    events.dual = false;
    // The bound must equal the number of names: a larger one reads past the array, a smaller one
    // drops the last events.
    for (int i = 0; i < 13; ++i) {
        dict::com::TypeMember m;
        // DISPIDs start at 1 and the index at 0: i = 8 gives DISPID 9 with "OnSoundPartEvent", the
        // same pair as in MurCoreEvent. With no arguments and no result, number and name are all
        // that is set for a member.
        m.dispid = i + 1;
        m.name = kMurCoreEventNames[i];
        events.members.push_back(m);
    }
    d.interfaces.push_back(events);
    return d;
}
