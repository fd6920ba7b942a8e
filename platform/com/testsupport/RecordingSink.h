#pragma once
// An event sink for the tests: the dispatch interface of a component's events, on the test's
// stack. It records the DISPIDs it is called with, in their order, counts the calls that came
// while the test's own call ran (inCall), and answers each call with answer.

#include "ComTypes.h"
#include "RefCounted.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace dict::com::test {
class RecordingSink : public RefCounted<RecordingSink, IDispatch> {
public:
    // events: the interface id of the events (the sink also answers for IDispatch).
    explicit RecordingSink(REFIID events) : RefCounted({IID_IDispatch, events}) {}
    void FinalRelease() {} // on the test's stack

    std::vector<DISPID> got;
    bool inCall = false;
    int duringCall = 0;
    HRESULT answer = S_OK;
    // Runs within each call, after the DISPID is recorded.
    std::function<void(DISPID)> onEvent;

    std::size_t Count(DISPID id) const {
        return static_cast<std::size_t>(std::count(got.begin(), got.end(), id));
    }

    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        got.push_back(id);
        duringCall += inCall;
        if (onEvent)
            onEvent(id);
        return answer;
    }
};
} // namespace dict::com::test
