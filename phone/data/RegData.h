#pragma once
// A named-value store on one registry key: ReadRegOpt loads the key with its whole subtree into a
// Bush tree, the typed getters answer from the tree and the setters change only the tree, and
// WriteRegOpt rebuilds the key from the tree in one registry transaction (a failed write leaves
// the key as it was).
//
// A getter never fails: a missing value, one of the wrong kind or one that fails its check
// answers the value's default. Defaults, checks and the one correction step are virtual; the
// settings class fills them with the program's tables, this class knows no names.
//
// Passwords (names the subclass lists) are never held in clear: the tree keeps them protected
// for the current user as byte blocks, and the text dump shows them with empty brackets.

#include "BushPack.h"
#include "CString.h"
#include "ErrorRecords.h"
#include "Registry.h"
#include "foundation/ValueTable.h"
#include "WinTypes.h"

#include <memory>
#include <mutex>

// How a password read went (ReadPasw).
enum PaswState {
    PASW_OK = 0,         // stored and readable (the text is the password)
    PASW_NONE = 1,       // not stored: the text is the default
    PASW_UNREADABLE = 2, // stored but cannot be unprotected: no valid password, refuse a login
};

class CRegData : public CValueTable {
public:
    CRegData();
    ~CRegData() override;
    CRegData(const CRegData&) = delete;
    CRegData& operator=(const CRegData&) = delete;

    // Remembers path and root and merges the key into the tree. TRUE also for a missing key.
    BOOL ReadRegOpt(ErrorSlot& slot, const char* keyPath, HKEY root);
    // Rebuilds the remembered key from the tree.
    BOOL WriteRegOpt(ErrorSlot& slot);

    int GetInt(const char* name);
    BOOL GetBool(const char* name);
    CString GetStr(const char* name);
    double GetDouble(const char* name);
    // Element count / byte length of the value (or of its default); a null buffer only asks.
    int GetArr(const char* name, int* buffer, int capacity);
    int GetBin(const char* name, BYTE* buffer, int capacity);
    // TRUE when the tree holds a byte block of that name that passes its check (no default asked).
    BOOL HasBin(const char* name);

    // A password with the state of its read: the text is the password (PASW_OK), the default
    // (PASW_NONE), or empty for a block that cannot be unprotected (PASW_UNREADABLE). A value
    // stored in clear by an earlier version reads PASW_OK and is protected in the tree at once.
    PaswState ReadPasw(const char* name, CString& text);

    void SetInt(const char* name, int value);
    void SetBool(const char* name, BOOL flag);
    void SetDouble(const char* name, double value);
    // Under a password name the text is stored protected.
    void SetStr(const char* name, const char* text);
    // A null buffer or a count of 0 removes the value.
    void SetArr(const char* name, const int* values, int count);
    void SetBin(const char* name, const BYTE* bytes, int length);

    // The text dump of the whole tree (passwords masked).
    CString GetText();

    // Protects every password still held in clear in this tree (and in its subkeys); TRUE when
    // something changed.
    BOOL ProtectClearPasswords();

    BushPack& GetPack() { return *m_pack; }
    const CString& GetPath() const { return m_path; }
    HKEY GetRoot() const { return m_root; }

    // The hooks beyond the defaults and checks of the value table.
    virtual int CorrectInt(const char* name, int value);
    // TRUE for the names of passwords (kept protected, masked in dumps).
    virtual BOOL IsPasswordName(const char* name) const;

private:
    void DumpPack(CString& out, const BushPack& pack, int depth);
    BOOL ProtectPack(BushPack& pack, int depth);

    // Serialises callers on different threads (the SMTP log reaches the Set store from its thread).
    std::recursive_mutex m_lock;
    std::unique_ptr<BushPack> m_pack;
    CString m_path;
    HKEY m_root = nullptr;
};

namespace dict::phone {
// Protects / unprotects a password for the current user; FALSE when the platform cannot.
BOOL ProtectText(const char* text, std::vector<BYTE>& block);
BOOL UnprotectText(const BYTE* block, size_t length, CString& text);
} // namespace dict::phone
