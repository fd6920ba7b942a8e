#pragma once
// A connection point for one outgoing interface, for objects that fire events: it keeps the
// advised sinks (one reference each, in the order of their Advise) and hands out cookies.
// It lives inside its container and counts its references with the container's.

#include "ComTypes.h"

#include <vector>

namespace dict::com {

class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* container, REFIID iid) : m_container(container), m_iid(iid) {}
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_container->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_container->Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** c) override;
    // Asks the sink for the outgoing interface and keeps that pointer.
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** e) override;

    REFIID Iid() const { return m_iid; }
    std::size_t Count() const { return m_sinks.size(); }
    // The sink at a position now (with a reference for the caller), or null past the end.
    IUnknown* SinkAt(std::size_t i) const;
    // Releases every sink.
    void Clear();

private:
    struct Sink {
        IUnknown* p;
        DWORD cookie;
    };
    IConnectionPointContainer* m_container;
    IID m_iid;
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

// An enumerator over the connection points of a container (holds a reference on each).
HRESULT CreateConnectionPointEnum(IConnectionPoint** points, ULONG count, IEnumConnectionPoints** out);

} // namespace dict::com
