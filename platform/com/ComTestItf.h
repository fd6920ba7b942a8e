/*
 * Describes one calculator interface in one place, from which the server and its tests take the
 * rest. The method table is expanded into the dual interface ITestCalc, and TestCalcTypeLib puts
 * the same interface, the class and the library identifier into a type library description. The
 * server looks that library up by LIBID_TestCalc at run time, so it has to be registered before
 * calls through IDispatch can work.
 */
#pragma once
// The interface of the layer's test server (a small calculator with events), shared by the
// server program and the tests that start it.

#include "DualInterface.h"

inline const CLSID CLSID_TestCalc{0x3F4C2A10, 0x7B21, 0x4C55, {0x9E, 0x0D, 0x61, 0x2A, 0x8B, 0x73, 0x10, 0x01}};
inline const IID IID_ITestCalc{0x3F4C2A10, 0x7B21, 0x4C55, {0x9E, 0x0D, 0x61, 0x2A, 0x8B, 0x73, 0x10, 0x02}};
inline const IID DIID_ITestEvents{0x3F4C2A10, 0x7B21, 0x4C55, {0x9E, 0x0D, 0x61, 0x2A, 0x8B, 0x73, 0x10, 0x03}};
inline const GUID LIBID_TestCalc{0x3F4C2A10, 0x7B21, 0x4C55, {0x9E, 0x0D, 0x61, 0x2A, 0x8B, 0x73, 0x10, 0x04}};

// The quoted text has one letter per parameter, i for an input and r for the result pointer in
// last place: Add(a, b, sum) is "iir". A changed parameter list needs both changed.
#define TESTCALC_METHODS(M, I)                                                                             \
    M(I, Add, 1, INVOKE_FUNC, "iir", (LONG a, LONG b, LONG* sum), (a, b, sum))                             \
    M(I, Echo, 2, INVOKE_FUNC, "ir", (BSTR text, BSTR* out), (text, out))                                  \
    M(I, get_Pid, 3, INVOKE_PROPERTYGET, "r", (LONG * pid), (pid))                                         \
    M(I, Table, 4, INVOKE_FUNC, "ir", (LONG rows, VARIANT* out), (rows, out))                              \
    M(I, ByteSum, 5, INVOKE_FUNC, "ir", (VARIANT * bytes, LONG* sum), (bytes, sum))                        \
    M(I, FireEvents, 6, INVOKE_FUNC, "i", (LONG count), (count))                                           \
    M(I, CallBack, 7, INVOKE_FUNC, "i", (LONG dispid), (dispid))                                           \
    M(I, KeepIfUnset, 8, INVOKE_FUNC, "r", (LONG * value), (value))

DICT_COM_DUAL_INTERFACE(ITestCalc, IID_ITestCalc, TESTCALC_METHODS)

inline dict::com::TypeLibDesc TestCalcTypeLib() {
    dict::com::TypeLibDesc d;
    d.libid = LIBID_TestCalc;
    d.name = "TestCalcLib";
    d.coclasses.emplace_back(CLSID_TestCalc, "TestCalc");
    d.interfaces.push_back(ITestCalc_Marshal::TypeInfo("ITestCalc"));
    return d;
}
