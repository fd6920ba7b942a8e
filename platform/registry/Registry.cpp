#include "Registry.h"

#include "Root.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// Layout of a hive database:
//   keys(id, parent, name, fold, class, acl, modified): one row per key; the root has id 1 and parent 0;
//       "fold" is the case-folded name, unique among the children of one parent; ids are never reused,
//       so a handle to a deleted key stays recognisable; "acl" is the key's access list (null: the
//       default, full access for the owner of the hive).
//   vals(key, name, fold, type, data): one row per value; the default value has the empty name.
// Every change is made inside one transaction (BEGIN IMMEDIATE, so that concurrent writers of other
// processes queue on the busy time-out instead of failing).

namespace dict::reg {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;
constexpr std::int64_t kRootId = 1;

LONG MapSqlite(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ERROR_REGISTRY_CORRUPT;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// Case folding of names: ASCII letters and the Latin-1 capitals (U+00C0..U+00DE except U+00D7).
std::string Fold(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97)
                out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

std::int64_t NowFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<std::int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

FILETIME ToFileTime(std::int64_t t) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) & 0xffffffffu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
    return ft;
}
} // namespace

// One hive database, shared by every handle of the process. All use is under mu (recursive, so that a
// transaction object of the same thread can hold it across calls).
class Hive {
public:
    explicit Hive(std::string path) : m_path(std::move(path)) {}
    // a connection inherited across fork is left to the process that opened it
    ~Hive() { Drop(m_pid == ::getpid()); }
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    std::recursive_mutex mu;
    int depth = 0; // open transaction levels on the connection

    const std::string& Path() const { return m_path; }

    // The connection, opened on first use and again in a child process after fork (a connection is
    // never used across fork: the parent's one is left alone).
    LONG Conn(sqlite3** out) {
        if (m_db && m_pid != ::getpid()) {
            Drop(false);
            depth = 0;
        }
        if (!m_db) {
            LONG rc = OpenDb();
            if (rc != ERROR_SUCCESS)
                return rc;
        }
        *out = m_db;
        return ERROR_SUCCESS;
    }

    sqlite3_stmt* Prepare(const char* sql) {
        auto it = m_stmts.find(sql);
        if (it != m_stmts.end())
            return it->second;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            return nullptr;
        m_stmts.emplace(sql, st);
        return st;
    }

    int Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // False when SQLite ended the open transaction itself (after an I/O error or a full disk).
    bool TransactionAlive() const { return m_db && !sqlite3_get_autocommit(m_db); }

private:
    void Drop(bool close) {
        if (close) {
            for (auto& [sql, st] : m_stmts)
                sqlite3_finalize(st);
            if (m_db)
                sqlite3_close_v2(m_db);
        }
        m_stmts.clear();
        m_db = nullptr;
    }

    LONG OpenDb() {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(m_path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            LONG e = MapSqlite(rc);
            sqlite3_close_v2(db);
            return e == ERROR_REGISTRY_IO_FAILED ? ERROR_CANTOPEN : e;
        }
        // a hive is private to its account; its log and shared-memory files take its mode
        ::chmod(m_path.c_str(), 0600);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 1);
        m_db = db;
        m_pid = ::getpid();
        rc = Exec("PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK)
            rc = Exec("PRAGMA synchronous=NORMAL");
        // values that are replaced or removed (a password kept in clear by an older version) are
        // overwritten on disk, not left in free pages
        if (rc == SQLITE_OK)
            rc = Exec("PRAGMA secure_delete=ON");
        if (rc == SQLITE_OK)
            rc = InitSchema();
        if (rc != SQLITE_OK) {
            LONG e = MapSqlite(rc);
            Drop(true);
            return e;
        }
        return ERROR_SUCCESS;
    }

    int InitSchema() {
        int version = -1;
        {
            sqlite3_stmt* st = nullptr;
            int rc = sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &st, nullptr);
            if (rc != SQLITE_OK)
                return rc;
            if (sqlite3_step(st) == SQLITE_ROW)
                version = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        if (version == kSchemaVersion)
            return SQLITE_OK;
        if (version > kSchemaVersion)
            return SQLITE_NOTADB; // written by a newer layout: do not touch it
        int rc = Exec("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK)
            return rc;
        rc = Exec("CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                  " parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
                  " class TEXT NOT NULL DEFAULT '', acl BLOB, modified INTEGER NOT NULL DEFAULT 0);"
                  "CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, fold);"
                  "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL,"
                  " fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
                  " PRIMARY KEY(key, fold)) WITHOUT ROWID;"
                  "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, 0, '', '');"
                  "PRAGMA user_version=1;");
        if (rc != SQLITE_OK) {
            Exec("ROLLBACK");
            return rc;
        }
        return Exec("COMMIT");
    }

    std::string m_path;
    sqlite3* m_db = nullptr;
    pid_t m_pid = 0;
    std::unordered_map<const char*, sqlite3_stmt*> m_stmts;
};

namespace {

// A prepared statement of the hive's cache, reset when it goes out of scope.
class Stmt {
public:
    Stmt(Hive& h, const char* sql) : m_st(h.Prepare(sql)) {}
    ~Stmt() {
        if (m_st) {
            sqlite3_reset(m_st);
            sqlite3_clear_bindings(m_st);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool Ok() const { return m_st != nullptr; }
    void Bind(int i, std::int64_t v) { sqlite3_bind_int64(m_st, i, v); }
    void Bind(int i, std::string_view s) {
        sqlite3_bind_text(m_st, i, s.data() ? s.data() : "", static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int i, const void* p, size_t n) {
        // a null pointer would bind SQL NULL: an empty value is an empty blob
        sqlite3_bind_blob(m_st, i, p ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(m_st); }
    std::int64_t Int(int c) { return sqlite3_column_int64(m_st, c); }
    std::string Text(int c) {
        const unsigned char* t = sqlite3_column_text(m_st, c);
        return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(m_st, c))
                 : std::string();
    }
    std::vector<BYTE> Blob(int c) {
        const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(m_st, c));
        int n = sqlite3_column_bytes(m_st, c);
        return p && n > 0 ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }

private:
    sqlite3_stmt* m_st;
};

// Runs one change of a hive as a transaction, or as a save point inside the transaction already open.
class WriteScope {
public:
    explicit WriteScope(Hive& h) : m_h(h) {
        if (m_h.depth > 0 && !m_h.TransactionAlive()) {
            // the enclosing transaction is gone: write nothing until its owner ends it
            m_status = ERROR_REGISTRY_IO_FAILED;
            return;
        }
        int rc = m_h.depth == 0 ? m_h.Exec("BEGIN IMMEDIATE") : m_h.Exec("SAVEPOINT regop");
        m_status = MapSqlite(rc);
        if (m_status == ERROR_SUCCESS)
            ++m_h.depth;
    }
    ~WriteScope() {
        if (m_status == ERROR_SUCCESS && !m_done)
            Finish(ERROR_GEN_FAILURE);
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    LONG Status() const { return m_status; }

    // Commits when rc is 0, rolls back otherwise; returns rc or the commit's failure.
    LONG Finish(LONG rc) {
        m_done = true;
        bool outer = m_h.depth == 1;
        if (rc == ERROR_SUCCESS) {
            int src = m_h.Exec(outer ? "COMMIT" : "RELEASE regop");
            if (src == SQLITE_OK) {
                --m_h.depth;
                return ERROR_SUCCESS;
            }
            rc = MapSqlite(src);
        }
        if (outer) {
            m_h.Exec("ROLLBACK");
        } else {
            m_h.Exec("ROLLBACK TO regop");
            m_h.Exec("RELEASE regop");
        }
        --m_h.depth;
        return rc;
    }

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

LONG KeyExists(Hive& h, std::int64_t id, bool* exists) {
    Stmt st(h, "SELECT 1 FROM keys WHERE id=?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    int rc = st.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return MapSqlite(rc);
    *exists = rc == SQLITE_ROW;
    return ERROR_SUCCESS;
}

LONG FindChild(Hive& h, std::int64_t parent, std::string_view name, std::int64_t* id) {
    Stmt st(h, "SELECT id FROM keys WHERE parent=? AND fold=?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, parent);
    st.Bind(2, Fold(name));
    int rc = st.Step();
    if (rc == SQLITE_ROW) {
        *id = st.Int(0);
        return ERROR_SUCCESS;
    }
    *id = 0;
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

// Walks the levels from start; *id is 0 when a level is missing.
LONG FindPath(Hive& h, std::int64_t start, const std::vector<std::string>& parts, std::int64_t* id) {
    std::int64_t cur = start;
    for (const auto& p : parts) {
        LONG rc = FindChild(h, cur, p, &cur);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (cur == 0)
            break;
    }
    *id = cur;
    return ERROR_SUCCESS;
}

LONG Touch(Hive& h, std::int64_t id) {
    Stmt st(h, "UPDATE keys SET modified=? WHERE id=?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, NowFileTime());
    st.Bind(2, id);
    return MapSqlite(st.Step());
}

LONG InsertChild(Hive& h, std::int64_t parent, std::string_view name, std::string_view cls,
                 std::int64_t* id) {
    {
        Stmt st(h, "INSERT INTO keys(parent, name, fold, class, modified) VALUES(?, ?, ?, ?, ?)");
        if (!st.Ok())
            return ERROR_REGISTRY_IO_FAILED;
        st.Bind(1, parent);
        st.Bind(2, name);
        st.Bind(3, Fold(name));
        st.Bind(4, cls);
        st.Bind(5, NowFileTime());
        int rc = st.Step();
        if (rc != SQLITE_DONE)
            return MapSqlite(rc);
    }
    sqlite3* db = nullptr;
    h.Conn(&db);
    *id = sqlite3_last_insert_rowid(db);
    return Touch(h, parent);
}

// Creates the missing levels below start (inside the caller's transaction).
LONG CreatePath(Hive& h, std::int64_t start, const std::vector<std::string>& parts, std::string_view cls,
                std::int64_t* id, bool* created) {
    std::int64_t cur = start;
    *created = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::int64_t next = 0;
        LONG rc = FindChild(h, cur, parts[i], &next);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (next == 0) {
            rc = InsertChild(h, cur, parts[i], i + 1 == parts.size() ? cls : std::string_view(), &next);
            if (rc != ERROR_SUCCESS)
                return rc;
            *created = true;
        }
        cur = next;
    }
    *id = cur;
    return ERROR_SUCCESS;
}

LONG ChildNames(Hive& h, std::int64_t id, std::vector<std::pair<std::string, std::string>>* out) {
    Stmt st(h, "SELECT fold, name FROM keys WHERE parent=? ORDER BY fold");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        out->emplace_back(st.Text(0), st.Text(1));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

LONG ChildAt(Hive& h, std::int64_t id, DWORD index, std::string* name, std::int64_t* modified, bool* found) {
    Stmt st(h, "SELECT name, modified FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    st.Bind(2, static_cast<std::int64_t>(index));
    int rc = st.Step();
    *found = rc == SQLITE_ROW;
    if (*found) {
        *name = st.Text(0);
        *modified = st.Int(1);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

LONG GetValue(Hive& h, std::int64_t id, std::string_view name, std::optional<ValueRow>* out) {
    Stmt st(h, "SELECT name, type, data FROM vals WHERE key=? AND fold=?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    st.Bind(2, Fold(name));
    int rc = st.Step();
    if (rc == SQLITE_ROW) {
        ValueRow v;
        v.name = st.Text(0);
        v.fold = Fold(v.name);
        v.type = static_cast<DWORD>(st.Int(1));
        v.data = st.Blob(2);
        *out = std::move(v);
        return ERROR_SUCCESS;
    }
    out->reset();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

LONG AllValues(Hive& h, std::int64_t id, std::vector<ValueRow>* out) {
    Stmt st(h, "SELECT name, fold, type, data FROM vals WHERE key=? ORDER BY fold");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        ValueRow v;
        v.name = st.Text(0);
        v.fold = st.Text(1);
        v.type = static_cast<DWORD>(st.Int(2));
        v.data = st.Blob(3);
        out->push_back(std::move(v));
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

LONG ValueAt(Hive& h, std::int64_t id, DWORD index, std::optional<ValueRow>* out) {
    Stmt st(h, "SELECT name, fold, type, data FROM vals WHERE key=? ORDER BY fold LIMIT 1 OFFSET ?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    st.Bind(2, static_cast<std::int64_t>(index));
    int rc = st.Step();
    if (rc == SQLITE_ROW) {
        ValueRow v;
        v.name = st.Text(0);
        v.fold = st.Text(1);
        v.type = static_cast<DWORD>(st.Int(2));
        v.data = st.Blob(3);
        *out = std::move(v);
        return ERROR_SUCCESS;
    }
    out->reset();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

LONG PutValue(Hive& h, std::int64_t id, std::string_view name, DWORD type, const BYTE* data, DWORD size) {
    {
        // the first writer's spelling of the name is kept
        Stmt st(h, "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
                   " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
        if (!st.Ok())
            return ERROR_REGISTRY_IO_FAILED;
        st.Bind(1, id);
        st.Bind(2, name);
        st.Bind(3, Fold(name));
        st.Bind(4, static_cast<std::int64_t>(type));
        st.BindBlob(5, data, size);
        int rc = st.Step();
        if (rc != SQLITE_DONE)
            return MapSqlite(rc);
    }
    return Touch(h, id);
}

LONG RemoveValue(Hive& h, std::int64_t id, std::string_view name, bool* removed) {
    Stmt st(h, "DELETE FROM vals WHERE key=? AND fold=?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    st.Bind(2, Fold(name));
    int rc = st.Step();
    if (rc != SQLITE_DONE)
        return MapSqlite(rc);
    sqlite3* db = nullptr;
    h.Conn(&db);
    *removed = sqlite3_changes(db) > 0;
    return *removed ? Touch(h, id) : ERROR_SUCCESS;
}

LONG ParentOf(Hive& h, std::int64_t id, std::int64_t* parent) {
    Stmt st(h, "SELECT parent FROM keys WHERE id=?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    int rc = st.Step();
    *parent = rc == SQLITE_ROW ? st.Int(0) : 0;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

// Deletes a key with everything below it (keepSelf: only its subkeys and values).
LONG RemoveTree(Hive& h, std::int64_t id, bool keepSelf) {
    std::int64_t parent = 0;
    LONG e = ParentOf(h, id, &parent);
    if (e != ERROR_SUCCESS)
        return e;
    {
        Stmt st(h, "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN sub"
                   " ON k.parent=sub.id) DELETE FROM vals WHERE key IN sub");
        if (!st.Ok())
            return ERROR_REGISTRY_IO_FAILED;
        st.Bind(1, id);
        int rc = st.Step();
        if (rc != SQLITE_DONE)
            return MapSqlite(rc);
    }
    {
        Stmt st(h, keepSelf ? "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE parent=? UNION ALL"
                              " SELECT k.id FROM keys k JOIN sub ON k.parent=sub.id)"
                              " DELETE FROM keys WHERE id IN sub"
                            : "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k"
                              " JOIN sub ON k.parent=sub.id) DELETE FROM keys WHERE id IN sub");
        if (!st.Ok())
            return ERROR_REGISTRY_IO_FAILED;
        st.Bind(1, id);
        int rc = st.Step();
        if (rc != SQLITE_DONE)
            return MapSqlite(rc);
    }
    return Touch(h, keepSelf ? id : parent);
}

LONG HasChildren(Hive& h, std::int64_t id, bool* has) {
    Stmt st(h, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    int rc = st.Step();
    *has = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

struct KeyInfo {
    DWORD subKeys = 0, maxSubKeyLen = 0, maxClassLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
    std::int64_t modified = 0;
    std::string cls;
};

LONG InfoOf(Hive& h, std::int64_t id, KeyInfo* info) {
    {
        Stmt st(h, "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                   " coalesce(max(length(CAST(class AS BLOB))), 0) FROM keys WHERE parent=?");
        if (!st.Ok())
            return ERROR_REGISTRY_IO_FAILED;
        st.Bind(1, id);
        int rc = st.Step();
        if (rc != SQLITE_ROW)
            return MapSqlite(rc);
        info->subKeys = static_cast<DWORD>(st.Int(0));
        info->maxSubKeyLen = static_cast<DWORD>(st.Int(1));
        info->maxClassLen = static_cast<DWORD>(st.Int(2));
    }
    {
        Stmt st(h, "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                   " coalesce(max(length(data)), 0) FROM vals WHERE key=?");
        if (!st.Ok())
            return ERROR_REGISTRY_IO_FAILED;
        st.Bind(1, id);
        int rc = st.Step();
        if (rc != SQLITE_ROW)
            return MapSqlite(rc);
        info->values = static_cast<DWORD>(st.Int(0));
        info->maxValueNameLen = static_cast<DWORD>(st.Int(1));
        info->maxValueLen = static_cast<DWORD>(st.Int(2));
    }
    {
        Stmt st(h, "SELECT class, modified FROM keys WHERE id=?");
        if (!st.Ok())
            return ERROR_REGISTRY_IO_FAILED;
        st.Bind(1, id);
        int rc = st.Step();
        if (rc == SQLITE_ROW) {
            info->cls = st.Text(0);
            info->modified = st.Int(1);
        } else if (rc != SQLITE_DONE) {
            return MapSqlite(rc);
        }
    }
    return ERROR_SUCCESS;
}

// ---- hives and handles ----

enum class HiveKind { User, Machine };

std::mutex g_hivesMu;
std::map<std::string, std::shared_ptr<Hive>> g_hives;

LONG GetHive(HiveKind kind, std::shared_ptr<Hive>* out) {
    std::string path;
    try {
        path =
            dict::SubDir(dict::DataDir(), "registry") + (kind == HiveKind::User ? "/user.db" : "/machine.db");
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::exception&) {
        return ERROR_CANTOPEN;
    }
    std::lock_guard<std::mutex> lock(g_hivesMu);
    auto& h = g_hives[path];
    if (!h)
        h = std::make_shared<Hive>(path);
    *out = h;
    return ERROR_SUCCESS;
}

const char* const kClassesParts[] = {"Software", "Classes"};

struct KeyRef {
    std::shared_ptr<Hive> hive;
    std::int64_t id = 0;
};

// What a handle names: a key of one hive, a merged key of the classes root, or the users root.
struct KeyObj {
    enum class Kind { Plain, Classes, Users } kind = Kind::Plain;
    KeyRef key;                       // Plain
    std::vector<std::string> relPath; // Classes: the path below Software\Classes
    REGSAM access = KEY_ALL_ACCESS;
};

std::mutex g_handlesMu;
std::unordered_map<ULONG_PTR, std::shared_ptr<KeyObj>> g_handles;
ULONG_PTR g_nextHandle = 0x1000;

bool IsPredefined(HKEY h) {
    auto v = reinterpret_cast<ULONG_PTR>(h);
    return v >= 0x80000000u && v <= 0x80000003u;
}

HKEY NewKeyHandle(std::shared_ptr<KeyObj> obj) {
    std::lock_guard<std::mutex> lock(g_handlesMu);
    ULONG_PTR v = g_nextHandle;
    g_nextHandle += 4;
    if (g_nextHandle >= 0x80000000u && g_nextHandle < 0x80001000u)
        g_nextHandle = 0x80001000u;
    g_handles.emplace(v, std::move(obj));
    return reinterpret_cast<HKEY>(v);
}

LONG Resolve(HKEY h, std::shared_ptr<KeyObj>* out) {
    if (!h)
        return ERROR_INVALID_HANDLE;
    if (IsPredefined(h)) {
        auto obj = std::make_shared<KeyObj>();
        obj->access = KEY_ALL_ACCESS;
        ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
        if (v == 0x80000000u) {
            obj->kind = KeyObj::Kind::Classes;
        } else if (v == 0x80000003u) {
            obj->kind = KeyObj::Kind::Users;
        } else {
            LONG rc = GetHive(v == 0x80000001u ? HiveKind::User : HiveKind::Machine, &obj->key.hive);
            if (rc != ERROR_SUCCESS)
                return rc;
            obj->key.id = kRootId;
        }
        *out = std::move(obj);
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(g_handlesMu);
    auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(h));
    if (it == g_handles.end())
        return ERROR_INVALID_HANDLE;
    *out = it->second;
    return ERROR_SUCCESS;
}

REGSAM MapAccess(REGSAM sam) {
    REGSAM a = sam & 0x001F03FFu;
    if (sam & (MAXIMUM_ALLOWED | 0x10000000u)) // MAXIMUM_ALLOWED, GENERIC_ALL
        a |= KEY_ALL_ACCESS;
    if (sam & 0x80000000u) // GENERIC_READ
        a |= KEY_READ;
    if (sam & 0x40000000u) // GENERIC_WRITE
        a |= KEY_WRITE;
    if (sam & 0x20000000u) // GENERIC_EXECUTE
        a |= KEY_EXECUTE;
    return a;
}

// Splits a key path at "\"; a trailing "\" is allowed, an empty level is not.
LONG SplitPath(LPCSTR path, std::vector<std::string>* parts) {
    parts->clear();
    if (!path || !*path)
        return ERROR_SUCCESS;
    std::string_view s(path);
    if (s.front() == '\\')
        return ERROR_BAD_PATHNAME;
    if (s.back() == '\\')
        s.remove_suffix(1);
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('\\', start);
        if (end == std::string_view::npos)
            end = s.size();
        if (end == start)
            return ERROR_BAD_PATHNAME;
        parts->emplace_back(s.substr(start, end - start));
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// Locks one or both hives in a fixed order (user before machine).
class HiveLocks {
public:
    void Add(const std::shared_ptr<Hive>& h) {
        for (auto& l : m_locks)
            if (l.mutex() == &h->mu)
                return;
        m_locks.emplace_back(h->mu);
    }

private:
    std::vector<std::unique_lock<std::recursive_mutex>> m_locks;
};

// The keys behind a handle, in the order reads consult them (for the classes root: the user's then the
// machine's; either may be missing).
struct View {
    std::vector<KeyRef> refs;
    std::shared_ptr<Hive> user, machine; // Classes only
};

LONG ConnOf(Hive& h) {
    sqlite3* db = nullptr;
    return h.Conn(&db);
}

// Builds the view of a handle; locks holds the hives afterwards. ERROR_KEY_DELETED when nothing is left.
LONG MakeView(const KeyObj& obj, HiveLocks& locks, View* view) {
    view->refs.clear();
    if (obj.kind == KeyObj::Kind::Users)
        return ERROR_SUCCESS;
    if (obj.kind == KeyObj::Kind::Plain) {
        locks.Add(obj.key.hive);
        LONG rc = ConnOf(*obj.key.hive);
        if (rc != ERROR_SUCCESS)
            return rc;
        bool exists = false;
        rc = KeyExists(*obj.key.hive, obj.key.id, &exists);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!exists)
            return ERROR_KEY_DELETED;
        view->refs.push_back(obj.key);
        return ERROR_SUCCESS;
    }
    LONG rc = GetHive(HiveKind::User, &view->user);
    if (rc == ERROR_SUCCESS)
        rc = GetHive(HiveKind::Machine, &view->machine);
    if (rc != ERROR_SUCCESS)
        return rc;
    locks.Add(view->user);
    locks.Add(view->machine);
    std::vector<std::string> full(std::begin(kClassesParts), std::end(kClassesParts));
    full.insert(full.end(), obj.relPath.begin(), obj.relPath.end());
    for (const auto& h : {view->user, view->machine}) {
        rc = ConnOf(*h);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::int64_t id = 0;
        rc = FindPath(*h, kRootId, full, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (id != 0)
            view->refs.push_back({h, id});
    }
    if (view->refs.empty() && !obj.relPath.empty())
        return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// The key a write through the handle goes to (for the classes root created in the user's branch when
// neither branch has it yet).
LONG WriteTarget(const KeyObj& obj, View& view, KeyRef* target) {
    if (!view.refs.empty()) {
        *target = view.refs.front();
        return ERROR_SUCCESS;
    }
    if (obj.kind != KeyObj::Kind::Classes)
        return ERROR_ACCESS_DENIED; // the users root
    std::vector<std::string> full(std::begin(kClassesParts), std::end(kClassesParts));
    full.insert(full.end(), obj.relPath.begin(), obj.relPath.end());
    bool created = false;
    target->hive = view.user;
    return CreatePath(*view.user, kRootId, full, {}, &target->id, &created);
}

LONG CopyOut(const std::string& s, LPSTR buf, LPDWORD cch) {
    if (*cch <= s.size())
        return ERROR_MORE_DATA;
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = 0;
    *cch = static_cast<DWORD>(s.size());
    return ERROR_SUCCESS;
}

template <typename F> LONG Guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// The merged subkey names of a view, sorted by folded name (the first branch's spelling wins).
LONG MergedChildren(View& view, std::vector<std::pair<std::string, std::string>>* out) {
    std::map<std::string, std::string> names;
    for (auto& r : view.refs) {
        std::vector<std::pair<std::string, std::string>> part;
        LONG rc = ChildNames(*r.hive, r.id, &part);
        if (rc != ERROR_SUCCESS)
            return rc;
        for (auto& [f, n] : part)
            names.emplace(f, n);
    }
    out->assign(names.begin(), names.end());
    return ERROR_SUCCESS;
}

LONG MergedValues(View& view, std::vector<ValueRow>* out) {
    std::map<std::string, ValueRow> vals;
    for (auto& r : view.refs) {
        std::vector<ValueRow> part;
        LONG rc = AllValues(*r.hive, r.id, &part);
        if (rc != ERROR_SUCCESS)
            return rc;
        for (auto& v : part)
            vals.emplace(v.fold, std::move(v));
    }
    out->clear();
    for (auto& [f, v] : vals)
        out->push_back(std::move(v));
    return ERROR_SUCCESS;
}

} // namespace

// ---- the API ----

LONG OpenOrCreate(HKEY hKey, LPCSTR lpSubKey, LPCSTR cls, REGSAM sam, bool create, PHKEY phk, LPDWORD disp) {
    *phk = nullptr;
    std::shared_ptr<KeyObj> parent;
    LONG rc = Resolve(hKey, &parent);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    rc = SplitPath(lpSubKey, &parts);
    if (rc != ERROR_SUCCESS)
        return rc;
    HiveLocks locks;
    View view;
    rc = MakeView(*parent, locks, &view);
    if (rc != ERROR_SUCCESS)
        return rc;
    auto obj = std::make_shared<KeyObj>();
    obj->access = MapAccess(sam);
    bool created = false;
    if (parent->kind == KeyObj::Kind::Users) {
        if (!parts.empty())
            return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
        obj->kind = KeyObj::Kind::Users;
    } else if (parent->kind == KeyObj::Kind::Classes) {
        obj->kind = KeyObj::Kind::Classes;
        obj->relPath = parent->relPath;
        obj->relPath.insert(obj->relPath.end(), parts.begin(), parts.end());
        bool found = false;
        for (auto& r : view.refs) {
            std::int64_t id = 0;
            rc = FindPath(*r.hive, r.id, parts, &id);
            if (rc != ERROR_SUCCESS)
                return rc;
            found = found || id != 0;
        }
        if (!found) {
            if (!create)
                return ERROR_FILE_NOT_FOUND;
            if (!(parent->access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            WriteScope ws(*view.user);
            if (ws.Status() != ERROR_SUCCESS)
                return ws.Status();
            std::vector<std::string> full(std::begin(kClassesParts), std::end(kClassesParts));
            full.insert(full.end(), obj->relPath.begin(), obj->relPath.end());
            std::int64_t id = 0;
            rc = ws.Finish(CreatePath(*view.user, kRootId, full, cls ? cls : "", &id, &created));
            if (rc != ERROR_SUCCESS)
                return rc;
        }
    } else {
        Hive& h = *view.refs.front().hive;
        obj->key.hive = view.refs.front().hive;
        std::int64_t id = 0;
        rc = FindPath(h, view.refs.front().id, parts, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (id == 0) {
            if (!create)
                return ERROR_FILE_NOT_FOUND;
            if (!(parent->access & KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            WriteScope ws(h);
            if (ws.Status() != ERROR_SUCCESS)
                return ws.Status();
            rc = ws.Finish(CreatePath(h, view.refs.front().id, parts, cls ? cls : "", &id, &created));
            if (rc != ERROR_SUCCESS)
                return rc;
        }
        obj->key.id = id;
    }
    if (disp)
        *disp = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phk = NewKeyHandle(std::move(obj));
    return ERROR_SUCCESS;
}

} // namespace dict::reg

using namespace dict::reg;

LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (ulOptions & ~static_cast<DWORD>(REG_OPTION_OPEN_LINK))
        return ERROR_INVALID_PARAMETER;
    return Guarded(
        [&] { return OpenOrCreate(hKey, lpSubKey, nullptr, samDesired, false, phkResult, nullptr); });
}

LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                    LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (dwOptions &
        ~static_cast<DWORD>(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE | REG_OPTION_OPEN_LINK))
        return ERROR_INVALID_PARAMETER;
    return Guarded(
        [&] { return OpenOrCreate(hKey, lpSubKey, lpClass, samDesired, true, phkResult, lpdwDisposition); });
}

LONG RegCloseKey(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_HANDLE;
    if (IsPredefined(hKey))
        return ERROR_SUCCESS;
    std::shared_ptr<KeyObj> obj;
    {
        std::lock_guard<std::mutex> lock(g_handlesMu);
        auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(hKey));
        if (it == g_handles.end())
            return ERROR_INVALID_HANDLE;
        obj = std::move(it->second);
        g_handles.erase(it);
    }
    return ERROR_SUCCESS; // obj (and perhaps its hive) is released outside the table's lock
}

LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData) {
    return Guarded([&]() -> LONG {
        std::shared_ptr<KeyObj> obj;
        LONG rc = Resolve(hKey, &obj);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (lpReserved || (lpData && !lpcbData))
            return ERROR_INVALID_PARAMETER;
        if (!(obj->access & KEY_QUERY_VALUE))
            return ERROR_ACCESS_DENIED;
        HiveLocks locks;
        View view;
        rc = MakeView(*obj, locks, &view);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::string_view name = lpValueName ? lpValueName : "";
        std::optional<ValueRow> v;
        for (auto& r : view.refs) {
            rc = GetValue(*r.hive, r.id, name, &v);
            if (rc != ERROR_SUCCESS)
                return rc;
            if (v)
                break;
        }
        if (!v)
            return ERROR_FILE_NOT_FOUND;
        if (lpType)
            *lpType = v->type;
        if (!lpcbData)
            return ERROR_SUCCESS;
        DWORD need = static_cast<DWORD>(v->data.size());
        if (lpData && *lpcbData < need) {
            *lpcbData = need;
            return ERROR_MORE_DATA;
        }
        if (lpData && need)
            std::memcpy(lpData, v->data.data(), need);
        *lpcbData = need;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    return Guarded([&]() -> LONG {
        std::shared_ptr<KeyObj> obj;
        LONG rc = Resolve(hKey, &obj);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!lpData && cbData)
            return ERROR_INVALID_PARAMETER;
        if (!(obj->access & KEY_SET_VALUE))
            return ERROR_ACCESS_DENIED;
        HiveLocks locks;
        View view;
        rc = MakeView(*obj, locks, &view);
        if (rc != ERROR_SUCCESS)
            return rc;
        Hive* h = view.refs.empty() ? view.user.get() : view.refs.front().hive.get();
        if (!h)
            return ERROR_ACCESS_DENIED;
        WriteScope ws(*h);
        if (ws.Status() != ERROR_SUCCESS)
            return ws.Status();
        KeyRef target;
        rc = WriteTarget(*obj, view, &target);
        if (rc == ERROR_SUCCESS)
            rc = PutValue(*target.hive, target.id, lpValueName ? lpValueName : "", dwType, lpData, cbData);
        return ws.Finish(rc);
    });
}

LONG RegQueryInfoKey(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                     PFILETIME lpftLastWriteTime) {
    return Guarded([&]() -> LONG {
        std::shared_ptr<KeyObj> obj;
        LONG rc = Resolve(hKey, &obj);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (lpReserved || (lpClass && !lpcchClass))
            return ERROR_INVALID_PARAMETER;
        if (!(obj->access & KEY_QUERY_VALUE))
            return ERROR_ACCESS_DENIED;
        HiveLocks locks;
        View view;
        rc = MakeView(*obj, locks, &view);
        if (rc != ERROR_SUCCESS)
            return rc;
        KeyInfo info;
        if (view.refs.size() == 1) {
            rc = InfoOf(*view.refs.front().hive, view.refs.front().id, &info);
            if (rc != ERROR_SUCCESS)
                return rc;
        } else if (view.refs.size() > 1) {
            // the classes root's merged view
            for (auto& r : view.refs) {
                KeyInfo part;
                rc = InfoOf(*r.hive, r.id, &part);
                if (rc != ERROR_SUCCESS)
                    return rc;
                info.maxClassLen = std::max(info.maxClassLen, part.maxClassLen);
                info.modified = std::max(info.modified, part.modified);
                if (info.cls.empty())
                    info.cls = part.cls;
            }
            std::vector<std::pair<std::string, std::string>> names;
            rc = MergedChildren(view, &names);
            if (rc != ERROR_SUCCESS)
                return rc;
            info.subKeys = static_cast<DWORD>(names.size());
            for (auto& n : names)
                info.maxSubKeyLen = std::max<DWORD>(info.maxSubKeyLen, static_cast<DWORD>(n.second.size()));
            std::vector<ValueRow> vals;
            rc = MergedValues(view, &vals);
            if (rc != ERROR_SUCCESS)
                return rc;
            info.values = static_cast<DWORD>(vals.size());
            for (auto& v : vals) {
                info.maxValueNameLen =
                    std::max<DWORD>(info.maxValueNameLen, static_cast<DWORD>(v.name.size()));
                info.maxValueLen = std::max<DWORD>(info.maxValueLen, static_cast<DWORD>(v.data.size()));
            }
        }
        if (lpClass) {
            rc = CopyOut(info.cls, lpClass, lpcchClass);
            if (rc != ERROR_SUCCESS) {
                *lpcchClass = static_cast<DWORD>(info.cls.size());
                return rc;
            }
        } else if (lpcchClass) {
            *lpcchClass = static_cast<DWORD>(info.cls.size());
        }
        if (lpcSubKeys)
            *lpcSubKeys = info.subKeys;
        if (lpcbMaxSubKeyLen)
            *lpcbMaxSubKeyLen = info.maxSubKeyLen;
        if (lpcbMaxClassLen)
            *lpcbMaxClassLen = info.maxClassLen;
        if (lpcValues)
            *lpcValues = info.values;
        if (lpcbMaxValueNameLen)
            *lpcbMaxValueNameLen = info.maxValueNameLen;
        if (lpcbMaxValueLen)
            *lpcbMaxValueLen = info.maxValueLen;
        if (lpcbSecurityDescriptor)
            *lpcbSecurityDescriptor = 0;
        if (lpftLastWriteTime)
            *lpftLastWriteTime = ToFileTime(info.modified);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                  LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
    return Guarded([&]() -> LONG {
        std::shared_ptr<KeyObj> obj;
        LONG rc = Resolve(hKey, &obj);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass))
            return ERROR_INVALID_PARAMETER;
        if (!(obj->access & KEY_ENUMERATE_SUB_KEYS))
            return ERROR_ACCESS_DENIED;
        HiveLocks locks;
        View view;
        rc = MakeView(*obj, locks, &view);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::string name;
        std::int64_t modified = 0;
        bool found = false;
        if (view.refs.size() == 1) {
            rc = ChildAt(*view.refs.front().hive, view.refs.front().id, dwIndex, &name, &modified, &found);
            if (rc != ERROR_SUCCESS)
                return rc;
        } else if (view.refs.size() > 1) {
            std::vector<std::pair<std::string, std::string>> names;
            rc = MergedChildren(view, &names);
            if (rc != ERROR_SUCCESS)
                return rc;
            if (dwIndex < names.size()) {
                found = true;
                name = names[dwIndex].second;
            }
        }
        if (!found)
            return ERROR_NO_MORE_ITEMS;
        rc = CopyOut(name, lpName, lpcchName);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (lpClass) {
            if (*lpcchClass < 1)
                return ERROR_MORE_DATA;
            lpClass[0] = 0;
            *lpcchClass = 0;
        }
        if (lpftLastWriteTime)
            *lpftLastWriteTime = ToFileTime(modified);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    return Guarded([&]() -> LONG {
        std::shared_ptr<KeyObj> obj;
        LONG rc = Resolve(hKey, &obj);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData))
            return ERROR_INVALID_PARAMETER;
        if (!(obj->access & KEY_QUERY_VALUE))
            return ERROR_ACCESS_DENIED;
        HiveLocks locks;
        View view;
        rc = MakeView(*obj, locks, &view);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::optional<ValueRow> v;
        if (view.refs.size() == 1) {
            rc = ValueAt(*view.refs.front().hive, view.refs.front().id, dwIndex, &v);
            if (rc != ERROR_SUCCESS)
                return rc;
        } else if (view.refs.size() > 1) {
            std::vector<ValueRow> vals;
            rc = MergedValues(view, &vals);
            if (rc != ERROR_SUCCESS)
                return rc;
            if (dwIndex < vals.size())
                v = std::move(vals[dwIndex]);
        }
        if (!v)
            return ERROR_NO_MORE_ITEMS;
        rc = CopyOut(v->name, lpValueName, lpcchValueName);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (lpType)
            *lpType = v->type;
        if (lpcbData) {
            DWORD need = static_cast<DWORD>(v->data.size());
            if (lpData && *lpcbData < need) {
                *lpcbData = need;
                return ERROR_MORE_DATA;
            }
            if (lpData && need)
                std::memcpy(lpData, v->data.data(), need);
            *lpcbData = need;
        }
        return ERROR_SUCCESS;
    });
}

namespace {
// Deletes root\sub in each branch of the view that has it (the classes root deletes in both).
LONG DeleteKeyImpl(HKEY hKey, LPCSTR lpSubKey, bool tree) {
    std::shared_ptr<KeyObj> obj;
    LONG rc = Resolve(hKey, &obj);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> parts;
    rc = SplitPath(lpSubKey, &parts);
    if (rc != ERROR_SUCCESS)
        return rc;
    bool self = parts.empty();
    if (self && tree && !(obj->access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    if (self && !tree && (IsPredefined(hKey) || (obj->kind == KeyObj::Kind::Classes && obj->relPath.empty())))
        return ERROR_ACCESS_DENIED;
    HiveLocks locks;
    View view;
    rc = MakeView(*obj, locks, &view);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (obj->kind == KeyObj::Kind::Users)
        return self ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    std::vector<KeyRef> victims;
    for (auto& r : view.refs) {
        std::int64_t id = 0;
        rc = FindPath(*r.hive, r.id, parts, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (id == 0)
            continue;
        if (!tree) {
            bool has = false;
            rc = HasChildren(*r.hive, id, &has);
            if (rc != ERROR_SUCCESS)
                return rc;
            if (has)
                return ERROR_ACCESS_DENIED;
        }
        if (id == kRootId && !tree)
            return ERROR_ACCESS_DENIED;
        victims.push_back({r.hive, id});
    }
    if (victims.empty())
        return ERROR_FILE_NOT_FOUND;
    // With both branches the user's hive is changed first; each is its own transaction unless a
    // transaction object spans them.
    for (auto& v : victims) {
        WriteScope ws(*v.hive);
        if (ws.Status() != ERROR_SUCCESS)
            return ws.Status();
        rc = ws.Finish(RemoveTree(*v.hive, v.id, self && tree));
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}
} // namespace

LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey) {
    if (!lpSubKey)
        return ERROR_INVALID_PARAMETER;
    return Guarded([&] { return DeleteKeyImpl(hKey, lpSubKey, false); });
}

LONG RegDeleteTree(HKEY hKey, LPCSTR lpSubKey) {
    return Guarded([&] { return DeleteKeyImpl(hKey, lpSubKey, true); });
}

LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName) {
    return Guarded([&]() -> LONG {
        std::shared_ptr<KeyObj> obj;
        LONG rc = Resolve(hKey, &obj);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (!(obj->access & KEY_SET_VALUE))
            return ERROR_ACCESS_DENIED;
        HiveLocks locks;
        View view;
        rc = MakeView(*obj, locks, &view);
        if (rc != ERROR_SUCCESS)
            return rc;
        bool any = false;
        for (auto& r : view.refs) {
            WriteScope ws(*r.hive);
            if (ws.Status() != ERROR_SUCCESS)
                return ws.Status();
            bool removed = false;
            rc = ws.Finish(RemoveValue(*r.hive, r.id, lpValueName ? lpValueName : "", &removed));
            if (rc != ERROR_SUCCESS)
                return rc;
            any = any || removed;
            if (any)
                break; // the classes root: the value the reads saw is the one removed
        }
        return any ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegFlushKey(HKEY hKey) {
    return Guarded([&]() -> LONG {
        std::shared_ptr<KeyObj> obj;
        LONG rc = Resolve(hKey, &obj);
        if (rc != ERROR_SUCCESS)
            return rc;
        HiveLocks locks;
        View view;
        rc = MakeView(*obj, locks, &view);
        if (rc != ERROR_SUCCESS)
            return rc;
        for (auto& r : view.refs) {
            if (r.hive->depth > 0)
                continue; // inside a transaction: the commit makes it durable
            // the log is emptied as well, so that what the hive no longer holds is gone from it
            int src = r.hive->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
            if (src != SQLITE_OK)
                return MapSqlite(src);
        }
        return ERROR_SUCCESS;
    });
}

// ---- transactions ----

namespace dict {
struct RegTransaction::Impl {
    LONG status = ERROR_SUCCESS;
    HiveLocks locks;
    std::vector<std::shared_ptr<reg::Hive>> hives;
    bool finished = false;

    LONG End(bool commit) {
        if (status != ERROR_SUCCESS)
            return status;
        if (finished)
            return ERROR_INVALID_FUNCTION;
        finished = true;
        LONG result = ERROR_SUCCESS;
        for (auto& h : hives) {
            bool outer = h->depth == 1;
            if (commit) {
                int rc = h->Exec(outer ? "COMMIT" : "RELEASE regtx");
                if (rc == SQLITE_OK) {
                    --h->depth;
                    continue;
                }
                result = reg::MapSqlite(rc);
                commit = false; // roll back what is left
            }
            if (outer) {
                h->Exec("ROLLBACK");
            } else {
                h->Exec("ROLLBACK TO regtx");
                h->Exec("RELEASE regtx");
            }
            --h->depth;
        }
        return result;
    }
};

RegTransaction::RegTransaction(HKEY hive) : m_impl(std::make_unique<Impl>()) {
    Impl& im = *m_impl;
    im.status = reg::Guarded([&]() -> LONG {
        std::shared_ptr<reg::KeyObj> obj;
        LONG rc = reg::Resolve(hive, &obj);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::vector<std::shared_ptr<reg::Hive>> hs;
        if (obj->kind == reg::KeyObj::Kind::Plain) {
            hs.push_back(obj->key.hive);
        } else if (obj->kind == reg::KeyObj::Kind::Classes) {
            std::shared_ptr<reg::Hive> u, m;
            rc = reg::GetHive(reg::HiveKind::User, &u);
            if (rc == ERROR_SUCCESS)
                rc = reg::GetHive(reg::HiveKind::Machine, &m);
            if (rc != ERROR_SUCCESS)
                return rc;
            hs = {u, m};
        } else {
            return ERROR_INVALID_HANDLE;
        }
        for (auto& h : hs)
            im.locks.Add(h);
        for (auto& h : hs) {
            rc = reg::ConnOf(*h);
            if (rc != ERROR_SUCCESS)
                break;
            int src = h->depth == 0 ? h->Exec("BEGIN IMMEDIATE") : h->Exec("SAVEPOINT regtx");
            rc = reg::MapSqlite(src);
            if (rc != ERROR_SUCCESS)
                break;
            ++h->depth;
            im.hives.push_back(h);
        }
        if (rc != ERROR_SUCCESS) {
            im.End(false);
            im.hives.clear();
        }
        return rc;
    });
}

RegTransaction::~RegTransaction() {
    if (m_impl && m_impl->status == ERROR_SUCCESS && !m_impl->finished)
        m_impl->End(false);
}

LONG RegTransaction::Status() const {
    return m_impl->status;
}
LONG RegTransaction::Commit() {
    return m_impl->End(true);
}
LONG RegTransaction::Rollback() {
    return m_impl->End(false);
}

std::string RegHivePath(HKEY root) {
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE)
        return {};
    std::shared_ptr<reg::Hive> h;
    if (reg::GetHive(root == HKEY_CURRENT_USER ? reg::HiveKind::User : reg::HiveKind::Machine, &h) !=
        ERROR_SUCCESS)
        return {};
    return h->Path();
}
} // namespace dict
