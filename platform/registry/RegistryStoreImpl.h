#pragma once
// Inside the registry: the SQLite store of one hive (its connection, transactions and rows). Each
// row routine runs on a hive whose lock the caller holds. Not for use outside platform/registry.
//
// Layout of a hive database:
//   keys(id, parent, name, fold, class, acl, modified): one row per key; the root has id 1 and parent 0;
//       "fold" is the case-folded name, unique among the children of one parent; ids are never reused,
//       so a handle to a deleted key stays recognisable; "acl" is the key's access list (null: the
//       default, full access for the owner of the hive).
//   vals(key, name, fold, type, data): one row per value; the default value has the empty name.
// Every change is made inside one transaction (BEGIN IMMEDIATE, so that concurrent writers of other
// processes queue on the busy time-out instead of failing).

#include "Registry.h"

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dict::reg {

constexpr std::int64_t kRootId = 1;

// The registry's code for an SQLite result.
LONG MapSqlite(int rc);
// Case folding of names: ASCII letters and the Latin-1 capitals (U+00C0..U+00DE except U+00D7).
std::string Fold(std::string_view s);
FILETIME ToFileTime(std::int64_t t);

// One hive database, shared by every handle of the process. All use is under mu (recursive, so that a
// transaction object of the same thread can hold it across calls).
class Hive {
public:
    explicit Hive(std::string path) : m_path(std::move(path)) {}
    // a connection inherited across fork is left to the process that opened it
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    std::recursive_mutex mu;
    int depth = 0; // open transaction levels on the connection, never below zero

    const std::string& Path() const { return m_path; }

    // The connection, opened on first use and again in a child process after fork (a connection is
    // never used across fork: the parent's one is left alone).
    LONG Conn(sqlite3** out);
    // The connection's cached statement for sql (which lives as long as the program).
    sqlite3_stmt* Prepare(const char* sql);
    int Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // False when SQLite ended the open transaction itself (after an I/O error or a full disk).
    bool TransactionAlive() const { return m_db && !sqlite3_get_autocommit(m_db); }

    // Opens a transaction level: BEGIN IMMEDIATE on the first, a save point of that name inside.
    int Begin(const char* savepoint);
    // Closes the innermost level: commits it (or releases its save point), or rolls it back.
    int Commit(const char* savepoint);
    void Rollback(const char* savepoint);

private:
    void Drop(bool close);
    LONG OpenDb();
    int InitSchema();

    std::string m_path;
    sqlite3* m_db = nullptr;
    pid_t m_pid = 0;
    std::unordered_map<const char*, sqlite3_stmt*> m_stmts;
};

// Runs one change of a hive as a transaction, or as a save point inside the transaction already open.
class WriteScope {
public:
    explicit WriteScope(Hive& h);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    LONG Status() const { return m_status; }

    // Commits when rc is 0, rolls back otherwise; returns rc or the commit's failure.
    LONG Finish(LONG rc);

private:
    Hive& m_h;
    LONG m_status;
    bool m_done = false;
};

// ---- key and value rows ----

struct ValueRow {
    std::string name;
    std::string fold;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct KeyInfo {
    DWORD subKeys = 0, maxSubKeyLen = 0, maxClassLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
    std::int64_t modified = 0;
    std::string cls;
};

LONG KeyExists(Hive& h, std::int64_t id, bool* exists);
// *id is 0 when parent has no child of that name.
LONG FindChild(Hive& h, std::int64_t parent, std::string_view name, std::int64_t* id);
// Walks the levels from start; *id is 0 when a level is missing.
LONG FindPath(Hive& h, std::int64_t start, const std::vector<std::string>& parts, std::int64_t* id);
// Creates the missing levels below start (inside the caller's transaction).
LONG CreatePath(Hive& h, std::int64_t start, const std::vector<std::string>& parts, std::string_view cls,
                std::int64_t* id, bool* created);
// The subkeys of a key as (folded name, name), sorted by folded name.
LONG ChildNames(Hive& h, std::int64_t id, std::vector<std::pair<std::string, std::string>>* out);
LONG ChildAt(Hive& h, std::int64_t id, DWORD index, std::string* name, std::int64_t* modified, bool* found);
LONG HasChildren(Hive& h, std::int64_t id, bool* has);
LONG GetValue(Hive& h, std::int64_t id, std::string_view name, std::optional<ValueRow>* out);
// The values of a key, sorted by folded name.
LONG AllValues(Hive& h, std::int64_t id, std::vector<ValueRow>* out);
LONG ValueAt(Hive& h, std::int64_t id, DWORD index, std::optional<ValueRow>* out);
LONG PutValue(Hive& h, std::int64_t id, std::string_view name, DWORD type, const BYTE* data, DWORD size);
LONG RemoveValue(Hive& h, std::int64_t id, std::string_view name, bool* removed);
// Deletes a key with everything below it (keepSelf: only its subkeys and values).
LONG RemoveTree(Hive& h, std::int64_t id, bool keepSelf);
LONG InfoOf(Hive& h, std::int64_t id, KeyInfo* info);

} // namespace dict::reg
