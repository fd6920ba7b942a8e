#pragma once
// The values of a record kept in a settings store, listed once by the record:
//
//   template <typename Self, typename V> static void Fields(Self& r, V& v) {
//       v.Bool("CopyIsDel", r.IsDel);  v.Int(...);  v.Str(...);
//   }
//
// and visited by the walkers here: read from a store (or its defaults), write to it, compare
// with it, and take the values in order for comparing two records. A walker may put a prefix
// before every name (a user's own copy of a global value is "u" and the global name).

#include "platform/base/CString.h"
#include "RegData.h"
#include "platform/base/WinTypes.h"

#include <variant>
#include <vector>

namespace dict::phone {

class RegField {
protected:
    RegField(CRegData& store, const char* prefix) : m_store(store), m_prefix(prefix ? prefix : "") {}
    CString Name(const char* name) const { return m_prefix + name; }
    CRegData& m_store;
    CString m_prefix;
};

// Sets each field from the store's value (or from its default).
class RegRead : RegField {
public:
    explicit RegRead(CRegData& store, const char* prefix = "", bool defaults = false)
        : RegField(store, prefix), m_defaults(defaults) {}
    void Int(const char* name, int& v) {
        v = m_defaults ? m_store.GetDefInt(Name(name)) : m_store.GetInt(Name(name));
    }
    void Bool(const char* name, BOOL& v) {
        v = m_defaults ? m_store.GetDefBool(Name(name)) : m_store.GetBool(Name(name));
    }
    void Str(const char* name, CString& v) {
        v = m_defaults ? m_store.GetDefStr(Name(name)) : m_store.GetStr(Name(name));
    }

private:
    bool m_defaults;
};

// Sets each value of the store from its field.
class RegWrite : RegField {
public:
    explicit RegWrite(CRegData& store, const char* prefix = "") : RegField(store, prefix) {}
    void Int(const char* name, int v) { m_store.SetInt(Name(name), v); }
    void Bool(const char* name, BOOL v) { m_store.SetBool(Name(name), v ? TRUE : FALSE); }
    void Str(const char* name, const CString& v) { m_store.SetStr(Name(name), v); }
};

// Whether a field differs from the store's value (switches compare as on or off).
class RegDiffers : RegField {
public:
    explicit RegDiffers(CRegData& store, const char* prefix = "") : RegField(store, prefix) {}
    void Int(const char* name, int v) { m_differs |= v != m_store.GetInt(Name(name)); }
    void Bool(const char* name, BOOL v) { m_differs |= !v != !m_store.GetBool(Name(name)); }
    void Str(const char* name, const CString& v) { m_differs |= v != m_store.GetStr(Name(name)); }
    bool Differs() const { return m_differs; }

private:
    bool m_differs = false;
};

// The fields in their listing order, switches as TRUE or FALSE: two records of one kind hold
// the same values when these are equal.
class RegValues {
public:
    template <typename Record> static RegValues Of(const Record& r) {
        RegValues values;
        Record::Fields(r, values);
        return values;
    }
    void Int(const char*, int v) { m_values.emplace_back(v); }
    void Bool(const char*, BOOL v) { m_values.emplace_back(v ? TRUE : FALSE); }
    void Str(const char*, const CString& v) { m_values.emplace_back(v); }
    bool operator==(const RegValues& o) const { return m_values == o.m_values; }

private:
    std::vector<std::variant<int, CString>> m_values;
};

} // namespace dict::phone
