/*
 * Keeps the sinks connected to one event interface and hands out enumerators over them or over a
 * list of connection points. Advise stores a sink with the reference its QueryInterface returned
 * and gives out a cookie; Unadvise or Clear gives that reference back. Enumerators work on a copy
 * of the list with references of their own, so later changes to the connections do not disturb
 * them.
 */
#include "ConnectionPoint.h"

#include "RefCounted.h"

namespace dict::com {
namespace {

template <class Itf, class Elem> class SnapshotEnum final : public RefCounted<SnapshotEnum<Itf, Elem>, Itf> {
public:
    SnapshotEnum(std::vector<Elem> items, const IID& iid)
        : RefCounted<SnapshotEnum, Itf>({iid}), m_items(std::move(items)), m_iid(iid) {
        for (auto& e : m_items)
            Ref(e)->AddRef();
    }
    STDMETHODIMP Next(ULONG count, Elem* out, ULONG* fetched) override {
        // fetched may be left out only when a single item is asked for, since S_OK or S_FALSE then
        // tells the count.
        if (!out || (count > 1 && !fetched))
            return E_POINTER;
        ULONG got = 0;
        while (got < count && m_pos < m_items.size()) {
            out[got] = m_items[m_pos++];
            Ref(out[got])->AddRef();
            ++got;
        }
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        std::size_t left = m_items.size() - m_pos;
        // Stops at the end: with 2 items left, Skip(5) moves by 2 and returns S_FALSE.
        m_pos += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_pos = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Itf** e) override {
        if (!e)
            return E_POINTER;
        // The copy takes its own references and goes on from the current position.
        auto* c = new SnapshotEnum(m_items, m_iid);
        c->m_pos = m_pos;
        c->AddRef();
        *e = c;
        return S_OK;
    }

private:
    friend RefCounted<SnapshotEnum, Itf>;
    ~SnapshotEnum() {
        for (auto& e : m_items)
            Ref(e)->Release();
    }
    static IUnknown* Ref(const CONNECTDATA& c) { return c.pUnk; }
    static IUnknown* Ref(IConnectionPoint* p) { return p; }
    std::vector<Elem> m_items;
    IID m_iid;
    std::size_t m_pos = 0;
};

} // namespace

ConnectionPoint::~ConnectionPoint() { Clear(); }

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid)
        return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** c) {
    if (!c)
        return E_POINTER;
    m_container->AddRef();
    *c = m_container;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    void* p = nullptr;
    // Asking for m_iid makes sure the sink really has the event interface. The reference this
    // returns is the one m_sinks keeps, so no AddRef follows.
    if (FAILED(sink->QueryInterface(m_iid, &p)) || !p)
        return CONNECT_E_CANNOTCONNECT;
    m_sinks.push_back({static_cast<IUnknown*>(p), m_nextCookie});
    *cookie = m_nextCookie++;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
        if (it->cookie == cookie) {
            IUnknown* p = it->p;
            // The entry is removed before Release, which may run the sink's own code and come back
            // to this list.
            m_sinks.erase(it);
            p->Release();
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** e) {
    if (!e)
        return E_POINTER;
    std::vector<CONNECTDATA> items;
    for (auto& s : m_sinks)
        items.push_back({s.p, s.cookie});
    auto* en = new SnapshotEnum<IEnumConnections, CONNECTDATA>(std::move(items), IID_IEnumConnections);
    en->AddRef();
    *e = en;
    return S_OK;
}

IUnknown* ConnectionPoint::SinkAt(std::size_t i) const {
    if (i >= m_sinks.size())
        return nullptr;
    // The caller gets a reference and must release it; an index past the end gives null.
    m_sinks[i].p->AddRef();
    return m_sinks[i].p;
}

void ConnectionPoint::Clear() {
    // The list is emptied before the first Release, so a sink calling back finds no half-released
    // entries.
    auto sinks = std::move(m_sinks);
    m_sinks.clear();
    for (auto& s : sinks)
        s.p->Release();
}

HRESULT CreateConnectionPointEnum(IConnectionPoint** points, ULONG count, IEnumConnectionPoints** out) {
    if (!out || (count && !points))
        return E_POINTER;
    std::vector<IConnectionPoint*> items(points, points + count);
    auto* en = new SnapshotEnum<IEnumConnectionPoints, IConnectionPoint*>(std::move(items), IID_IEnumConnectionPoints);
    en->AddRef();
    *out = en;
    return S_OK;
}

} // namespace dict::com
