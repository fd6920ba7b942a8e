#pragma once
// The option store: named option values looked up through layers, and the profiles
// they are kept in.
//
// A look-up asks, in this order, the override layer (the automation client's values),
// the command-line layer, the general profile (999999) and the active profile; the
// first layer that holds a node of the name decides. When none has it, or that node
// has the wrong kind, no value, or a value that fails the option's check, the built-in
// default answers. Defaults, checks and the command-line parser are virtual; this base
// answers zero, empty and always valid, and the program's store supplies the real ones.
//
// Threads: the GUI thread writes the store, the recording stages read it. Every public
// operation takes the store's reader/writer lock (look-ups shared, changes exclusive);
// the lock is re-entrant on a thread, so checks may look up other options. A look-up
// never changes the tree while it holds the shared lock: when the general or active
// profile still has to be created it does that under the exclusive lock. Code that
// changes the tree through the pack pointers handed out here (device stores, the
// options sheet, the automation object's override pack) holds LockForWrite() meanwhile.
//
// Trace and path options of one user (IsUserOption) live in the user's own branch even
// when one option set serves all users: with the machine branch as root, WriteRegOpt
// writes them to HKEY_CURRENT_USER <product key>\UserOptions (same profile/Options
// layout) and leaves them out of the machine's tree, and ReadRegOpt takes them from there.

#include "BushNode.h"
#include "BushPack.h"
#include "CString.h"
#include "ValueTable.h"
#include "WinTypes.h"

#include <memory>
#include <mutex>
#include <shared_mutex>

// The general profile: values shared by all profiles; never counted, listed or chosen.
constexpr int OPT_GENERAL_PROF = 999999;

class COptProf : public CValueTable {
public:
    COptProf();
    ~COptProf() override;
    COptProf(const COptProf&) = delete;
    COptProf& operator=(const COptProf&) = delete;

    // --- the command line and the strings (overridden by the program's store) ---
    // Fills the command-line layer from the process's arguments (argv[0] is the program).
    virtual void ParseCmdLine(char** argv, int argc);
    // Final correction of every string a look-up returns.
    virtual CString CorrectStr(const char* name, const CString& text);
    // TRUE for the options kept in each user's own branch (see above); base: none.
    virtual BOOL IsUserOption(const char* name) const;

    // --- persistence ---
    // Replaces the profiles tree by a deep copy of the pack.
    void SetProfiles(const BushPack& profiles);
    // A deep copy of the profiles tree.
    BushPack GetProfiles() const;
    // Loads root\<product key>\Profiles and selects the active profile; FALSE with the error
    // record set on a load failure (a missing key is none).
    BOOL ReadRegOpt(const char* productKey, HKEY root);
    // Saves the whole tree to root\<product key>\Profiles; FALSE with the error record set.
    BOOL WriteRegOpt();
    // TRUE when the last ReadRegOpt found no Profiles key (a first start).
    BOOL IsProfilesMissing() const { return m_profilesMissing; }
    const CString& GetKeyPath() const { return m_keyPath; }
    HKEY GetRoot() const { return m_root; }

    // Moves the user options (IsUserOption) of every profile of a profiles tree into `user`
    // (same profile/Options layout); `user` is emptied first.
    void SplitUserOptions(BushPack& common, BushPack& user) const;
    // Adds the user options of a tree made by SplitUserOptions to this store's profiles (profiles
    // that no longer exist are skipped; the general profile is made when needed).
    void MergeUserOptions(const BushPack& user);

    // --- look-up and storage ---
    int GetInt(const char* name);
    BOOL GetBool(const char* name);
    double GetDouble(const char* name);
    CString GetStr(const char* name);
    // The number of integers; with a buffer up to `capacity` of them are copied.
    int GetArr(const char* name, int* buffer, int capacity);
    // The length of the block; with a buffer up to `capacity` bytes are copied.
    int GetBin(const char* name, BYTE* buffer, int capacity);
    // TRUE when the override layer, the command-line layer or the active profile's Options
    // hold a node of the name (the general profile is not asked).
    BOOL IsStored(const char* name);
    // Setters write the general profile (general 1) or the active one (0), creating the
    // profile and its Options on demand; they never save.
    void SetInt(const char* name, int value, BOOL general);
    void SetBool(const char* name, BOOL value, BOOL general);
    void SetDouble(const char* name, double value, BOOL general);
    void SetStr(const char* name, const char* text, BOOL general);
    void SetArr(const char* name, const int* values, int count, BOOL general);
    void SetBin(const char* name, const BYTE* bytes, int length, BOOL general);

    // --- layers ---
    // The command-line layer (names compare without regard to case).
    BushPack& GetCmdLinePack() { return *m_cmdLine; }
    const BushPack& GetCmdLinePack() const { return *m_cmdLine; }
    // The automation client's values; not owned; null removes the layer.
    void SetOverridePack(BushPack* pack);
    BushPack* GetOverridePack() const { return m_override; }
    const CString& GetRequestedProf() const { return m_requestedProf; }
    void SetRequestedProf(const char* name) { m_requestedProf = name ? name : ""; }
    BOOL GetProfilesEnabled() const { return m_profilesEnabled; }
    void SetProfilesEnabled(BOOL enabled) { m_profilesEnabled = enabled ? TRUE : FALSE; }

    // --- profiles ---
    BushPack* GetProfPack(int id);
    // The active profile's pack, made to exist.
    BushPack* GetActiveProfPack();
    BushPack* GetGeneralProfPack();
    BushPack* GetActiveOptions();
    BushPack* GetGeneralOptions();
    int GetActiveProf();
    void SetActiveProf(int id);
    int GetStartupProf();
    void SetStartupProf(int id);
    int GetProfCount();
    int GetProfIdAt(int index);
    int GetNewProfId();
    int FindProfByName(const char* name);
    int CountProfName(const char* name);
    int FindDupProfName();
    CString GetProfName(int id);
    CString GetActiveProfName();
    void SetProfName(int id, const char* text);
    CString GetProfNote(int id);
    void SetProfNote(int id, const char* text);
    int IsProfReadOnly(int id);
    void SetProfReadOnly(int id, int value);
    // A new profile: empty (source -1) or a copy of the source; the id it got, or -1.
    int NewProf(int sourceId, int requestedId);
    // Adds a copy of a profile node read from a profile file; the id it got, or -1.
    int ImportProf(const BushNode* profNode, int requestedId);
    void DeleteProf(int id);

    // --- locking ---
    // Exclusive, re-entrant hold on the store for code that changes packs handed out by it.
    class WriteLock {
    public:
        explicit WriteLock(const COptProf& store);
        ~WriteLock();
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;

    private:
        const COptProf& m_store;
        bool m_locked;
    };
    WriteLock LockForWrite() const { return WriteLock(*this); }

protected:
    class ReadLock;
    friend class WriteLock;
    friend class ReadLock;
    // Lock bookkeeping: true when this thread holds the store in any mode.
    bool HeldByThisThread() const;
    // Takes the lock for this thread unless it holds it already; returns whether it was taken.
    bool Acquire(bool exclusive) const;
    void Release(bool exclusive) const;

private:
    enum class Want { Int, Str, Bin };
    // The node of the first layer holding the name (no change to the tree).
    const BushNode* FindLayerNode(const char* name) const;
    // True when the look-up would not need to create any pack.
    bool PacksReady() const;
    // Creates the general and active profiles with their Options when missing.
    void EnsurePacks();
    template <typename F> auto LookUp(F&& body);

    // unlocked helpers
    BushPack* ProfPackNL(int id) const;
    int ActiveIdNL() const;      // ActiveProf when that profile exists, else -1
    int ResolveActiveNL() const; // the profile a look-up would use, -1 for one still to create
    BushPack* ActiveProfPackNL();
    BushPack* GeneralProfPackNL();
    BushPack* OptionsOfNL(BushPack* prof);
    int CountProfNameNL(const char* name) const;
    int GetNewProfIdNL() const;
    CString UniqueNameNL(const CString& base) const;
    int ChooseIdNL(int requestedId) const;
    void SetIntNodeNL(const char* name, int value);
    void StoreNL(BushNode* node, BOOL general);

    std::unique_ptr<BushPack> m_profiles;
    CString m_keyPath;
    CString m_productKey;
    HKEY m_root = nullptr;
    BOOL m_profilesMissing = FALSE;
    std::unique_ptr<BushPack> m_cmdLine;
    CString m_requestedProf;
    BushPack* m_override = nullptr;
    BOOL m_profilesEnabled = TRUE;

    mutable std::shared_mutex m_lock;
    mutable std::mutex m_gate; // lets a waiting writer in before new readers
};

namespace dict {
// Finds a node of a pack by name without moving the pack's cursor (safe for several readers);
// names compare by the pack's tree mode.
const BushNode* FindNodeConst(const BushPack* pack, const char* name);
// The leading decimal number of a text as the standard conversion reads it (0 when none,
// clamped to the int range).
int LeadingInt(const char* text);
// The leading decimal number of a text, independent of the locale (0.0 when none).
double LeadingDouble(const char* text);
// A number as "%.2f" gives it, independent of the locale.
CString FormatFixed2(double value);
// The pack node of that name in the store's active profile, created empty when missing.
BushPack* ActiveProfileSubPack(COptProf* store, const char* name);
} // namespace dict
