#pragma once
// IUnknown for an object Derived reached through one interface Itf: QueryInterface hands out Itf
// for IUnknown and for the interface ids given at construction; AddRef and Release count the
// references, from any thread. The last Release calls Derived::FinalRelease, which deletes the
// object (made with new); an object that lives elsewhere (on the stack, or until something else
// ends it) declares a public FinalRelease of its own. The AddRef that takes the count from none to
// one calls Derived::FirstReference (nothing here; an object that holds something while it is in
// use declares a public one). A Release without a reference left changes nothing and answers 0.
//
// An object with further interfaces of its own (beside Itf) overrides QueryInterface for them and
// hands the rest to this one, and forwards AddRef and Release here for every table.
//
// The base adds no virtual function, so that the table of Derived is Itf's followed by Derived's
// own: callers that reach methods by their slot (DispInvoke) find them where Itf puts them.

#include "ComTypes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <initializer_list>

namespace dict::com {

// The interfaces an object answers for through one of its interfaces: IUnknown and at most four
// more.
class InterfaceIds {
public:
    InterfaceIds(std::initializer_list<IID> iids) {
        for (const IID& iid : iids)
            if (m_count < m_iids.size())
                m_iids[m_count++] = iid;
    }
    bool Has(REFIID iid) const {
        if (iid == IID_IUnknown)
            return true;
        for (std::size_t i = 0; i < m_count; ++i)
            if (iid == m_iids[i])
                return true;
        return false;
    }

private:
    std::array<IID, 4> m_iids{};
    std::size_t m_count = 0;
};

template <class Derived, class Itf> class RefCounted : public Itf {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (m_iids.Has(iid)) {
            *ppv = static_cast<Itf*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
        const ULONG n = ++m_refs;
        if (n == 1)
            static_cast<Derived*>(this)->FirstReference();
        return n;
    }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = m_refs.load();
        do {
            if (n == 0)
                return 0;
        } while (!m_refs.compare_exchange_weak(n, n - 1));
        if (n == 1)
            static_cast<Derived*>(this)->FinalRelease();
        return n - 1;
    }
    // The references held now.
    ULONG Refs() const { return m_refs.load(); }

protected:
    // iids: the interfaces besides IUnknown that Itf stands for (at most four).
    explicit RefCounted(std::initializer_list<IID> iids) : m_iids(iids) {}
    ~RefCounted() = default;
    // Derived's destructor must be reachable from here (public, or this base a friend).
    void FinalRelease() { delete static_cast<Derived*>(this); }
    void FirstReference() {}

private:
    std::atomic<ULONG> m_refs{0};
    InterfaceIds m_iids;
};

// IUnknown for an object that outlives every reference to it (a static object of the module, a
// test's own): QueryInterface hands out Itf for IUnknown and the interface ids given, and the
// references do not count.
template <class Itf> class StaticUnknown : public Itf {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (m_iids.Has(iid)) {
            *ppv = static_cast<Itf*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

protected:
    explicit StaticUnknown(std::initializer_list<IID> iids) : m_iids(iids) {}
    ~StaticUnknown() = default;

private:
    InterfaceIds m_iids;
};

} // namespace dict::com
