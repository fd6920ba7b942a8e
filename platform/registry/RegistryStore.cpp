// The hive's SQLite store: the connection and its schema, transaction levels, and the key and value
// rows.

#include "RegistryStoreImpl.h"

#include <array>
#include <cassert>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dict::reg {
namespace {

// Keeps a hive as two SQLite tables: keys, a tree linked by parent ids, and vals, the values by
// key id and folded name. Hive owns the connection, a cache of prepared statements and the nesting
// depth of transactions; Stmt borrows a cached statement for one scope, and the row functions are
// built on it. Those functions expect Conn to have succeeded and the hive's mutex to be held. They
// start no transaction themselves, so an operation of several statements is atomic just inside a
// WriteScope. Names are matched by their folded form, and an id of 0 means that there is no such
// key.
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30000;

// Counts 100 ns units since 1601, the FILETIME epoch, which lies 11644473600 seconds before the
// Unix epoch. One second and 500 ns after the Unix epoch gives 116444736010000005.
std::int64_t NowFileTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<std::int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

// A prepared statement of the hive's cache, reset when it goes out of scope.
class Stmt {
public:
    // The cache holds one statement per SQL text, so two live Stmt objects with the same SQL on
    // one hive would share bindings and position. Let one go out of scope before making the next.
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
        // A view without data is bound as empty text, since NULL would break the NOT NULL columns.
        // SQLITE_TRANSIENT makes SQLite copy the bytes; callers pass temporaries such as
        // Fold(name), which are gone before Step runs.
        sqlite3_bind_text(m_st, i, s.data() ? s.data() : "", static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int i, const void* p, size_t n) {
        // a null pointer would bind SQL NULL: an empty value is an empty blob
        sqlite3_bind_blob(m_st, i, p ? p : "", static_cast<int>(n), SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(m_st); }
    std::int64_t Int(int c) { return sqlite3_column_int64(m_st, c); }
    std::string Text(int c) {
        // The text is fetched before its byte count, because fetching may convert the column and
        // change the size. Using the count keeps embedded NUL characters.
        const unsigned char* t = sqlite3_column_text(m_st, c);
        return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(m_st, c))
                 : std::string();
    }
    std::vector<BYTE> Blob(int c) {
        // SQLite gives a null pointer for an empty blob, which becomes an empty vector. The bytes
        // are copied because the pointer dies with the next step or reset.
        const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(m_st, c));
        int n = sqlite3_column_bytes(m_st, c);
        return p && n > 0 ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }
    // The value of the row stepped to, from the columns name, fold, type, data.
    ValueRow Value() {
        ValueRow v;
        v.name = Text(0);
        v.fold = Text(1);
        v.type = static_cast<DWORD>(Int(2));
        v.data = Blob(3);
        return v;
    }
    // Steps to the one row of a value query: the value, or none when there is no row.
    LONG OneValue(std::optional<ValueRow>* out) {
        // No row is a success with an empty optional, so callers must test both the return code
        // and the optional.
        int rc = Step();
        if (rc == SQLITE_ROW) {
            *out = Value();
            return ERROR_SUCCESS;
        }
        out->reset();
        return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
    }

private:
    sqlite3_stmt* m_st;
};

// An id without a row updates nothing and still succeeds.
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
        // There is no check for an existing child here. The unique index on (parent, fold) would
        // reject a duplicate, and MapSqlite would report it as ERROR_REGISTRY_IO_FAILED, so
        // CreatePath looks first.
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
    // The connection is already open; this just fetches it. The row id has to be read before
    // another insert on the same connection replaces it.
    h.Conn(&db);
    *id = sqlite3_last_insert_rowid(db);
    // ids only grow (AUTOINCREMENT), so that no key gets the id of one deleted before it
    assert(*id > parent);
    return Touch(h, parent);
}

// Whether a query on id gives a row, and the row's first column (0 without one).
LONG RowOf(Hive& h, const char* sql, std::int64_t id, bool* found, std::int64_t* first = nullptr) {
    Stmt st(h, sql);
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    int rc = st.Step();
    *found = rc == SQLITE_ROW;
    // The column is read while st is still on the row; the reset at the end of the scope would
    // invalidate it.
    if (first)
        *first = *found ? st.Int(0) : 0;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

// A missing key is not an error: it gives parent 0.
LONG ParentOf(Hive& h, std::int64_t id, std::int64_t* parent) {
    bool found = false;
    return RowOf(h, "SELECT parent FROM keys WHERE id=?", id, &found, parent);
}

// The three numbers of the one row of a query on key id.
LONG CountAndLongest(Hive& h, const char* sql, std::int64_t id, std::array<DWORD*, 3> out) {
    Stmt st(h, sql);
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    int rc = st.Step();
    if (rc != SQLITE_ROW)
        return MapSqlite(rc);
    // The pointers in out follow the order of the query's columns.
    for (int i = 0; i < 3; ++i)
        *out[static_cast<size_t>(i)] = static_cast<DWORD>(st.Int(i));
    return ERROR_SUCCESS;
}
} // namespace

LONG MapSqlite(int rc) {
    // The connection reports extended codes, whose low byte is the primary code:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY. ROW and DONE both map to
    // success, so a caller that needs to tell them apart must do so before mapping.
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

// Lowers A-Z and the accented capitals that UTF-8 encodes with the lead byte C3; other bytes stay,
// and the length never changes. The result is stored in the fold columns, so a change to this
// mapping would make existing rows with affected names impossible to find.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char d = static_cast<unsigned char>(out[i + 1]);
            // The capitals U+00C0 to U+00DE have the second bytes 80 to 9E, with the small letters
            // 0x20 above: C3 89 becomes C3 A9. 97 is the multiplication sign, which has no small
            // form.
            if (d >= 0x80 && d <= 0x9E && d != 0x97)
                out[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
    return out;
}

FILETIME ToFileTime(std::int64_t t) {
    FILETIME ft;
    // The cast to unsigned comes before the shift, so no sign bits are carried down.
    // 0x0000000100000002 gives low 2 and high 1.
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) & 0xffffffffu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
    return ft;
}

// ---- the hive's connection ----

Hive::~Hive() {
    // In a forked child the connection belongs to the parent and is left unclosed.
    Drop(m_pid == ::getpid());
}

LONG Hive::Conn(sqlite3** out) {
    // SQLite does not allow a connection to be used across a fork, not even to close it. The child
    // therefore forgets the pointers and opens its own connection below. The depth is cleared
    // because the parent's transaction is not the child's.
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

sqlite3_stmt* Hive::Prepare(const char* sql) {
    // Statements stay cached until Drop. A failed prepare is not cached, so the next call tries
    // again; the caller sees a null pointer and not the SQLite code.
    auto it = m_stmts.find(sql);
    if (it != m_stmts.end())
        return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        return nullptr;
    m_stmts.emplace(sql, st);
    return st;
}

int Hive::Begin(const char* savepoint) {
    assert(depth >= 0);
    // The outermost level takes the write lock at once, so a busy database shows up here and not
    // halfway through the work. Inner levels are savepoints: two Begins run BEGIN IMMEDIATE and
    // then SAVEPOINT, taking depth from 0 to 2. Savepoints may share a name, as SQLite acts on the
    // innermost match.
    int rc = depth == 0 ? Exec("BEGIN IMMEDIATE") : Exec((std::string("SAVEPOINT ") + savepoint).c_str());
    if (rc == SQLITE_OK)
        ++depth;
    return rc;
}

int Hive::Commit(const char* savepoint) {
    assert(depth > 0);
    // Releasing an inner level makes nothing permanent; that takes the outer COMMIT. On failure
    // depth stays as it was, and the caller still has to call Rollback.
    int rc = depth == 1 ? Exec("COMMIT") : Exec((std::string("RELEASE ") + savepoint).c_str());
    if (rc == SQLITE_OK)
        --depth;
    return rc;
}

void Hive::Rollback(const char* savepoint) {
    assert(depth > 0);
    if (depth == 1) {
        Exec("ROLLBACK");
    } else {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it,
        // so that SQLite's nesting agrees with depth again.
        Exec((std::string("ROLLBACK TO ") + savepoint).c_str());
        Exec((std::string("RELEASE ") + savepoint).c_str());
    }
    // The level is given up even if the statements failed, as ROLLBACK does when SQLite has
    // already ended the transaction by itself.
    --depth;
}

void Hive::Drop(bool close) {
    // Statements are finalized before their connection is closed. Without close the pointers are
    // merely forgotten, as Conn needs after a fork.
    if (close) {
        for (auto& [sql, st] : m_stmts)
            sqlite3_finalize(st);
        if (m_db)
            sqlite3_close_v2(m_db);
    }
    m_stmts.clear();
    m_db = nullptr;
}

LONG Hive::OpenDb() {
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so threads must be kept apart by
    // the hive's mutex.
    int rc = sqlite3_open_v2(m_path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        LONG e = MapSqlite(rc);
        // A failed open can still hand back a connection object, which has to be closed.
        sqlite3_close_v2(db);
        // A plain failure to open falls into the default case of MapSqlite and is reported as
        // ERROR_CANTOPEN; more telling errors, such as ERROR_ACCESS_DENIED, pass through.
        return e == ERROR_REGISTRY_IO_FAILED ? ERROR_CANTOPEN : e;
    }
    // a hive is private to its account; its log and shared-memory files take its mode
    ::chmod(m_path.c_str(), 0600);
    // The timeout is set before the first statement, because switching the journal mode and
    // creating the schema may have to wait for another process.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // Set before the setup is finished, because InitSchema prepares on m_db and Drop(true) closes
    // it on failure.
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
    // A half-prepared connection is not kept; the next Conn starts again from the open.
    if (rc != SQLITE_OK) {
        LONG e = MapSqlite(rc);
        Drop(true);
        return e;
    }
    return ERROR_SUCCESS;
}

int Hive::InitSchema() {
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
    // A new file has user_version 0 and goes on to the creation below.
    if (version == kSchemaVersion)
        return SQLITE_OK;
    if (version > kSchemaVersion)
        return SQLITE_NOTADB; // written by a newer layout: do not touch it
    // Two processes can both find a new file. The write lock makes one wait, and the IF NOT EXISTS
    // and OR IGNORE clauses let the second run change nothing.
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

// ---- transactions ----

WriteScope::WriteScope(Hive& h) : m_h(h) {
    // SQLite may roll back a whole transaction by itself, for example on a full disk, while depth
    // still counts it. A SAVEPOINT would then start a transaction of its own, and its RELEASE
    // would commit this part alone.
    if (m_h.depth > 0 && !m_h.TransactionAlive()) {
        // the enclosing transaction is gone: write nothing until its owner ends it
        m_status = ERROR_REGISTRY_IO_FAILED;
        return;
    }
    m_status = MapSqlite(m_h.Begin("regop"));
}

WriteScope::~WriteScope() {
    // A scope left without Finish, by an early return or an exception, is rolled back; any code
    // but success selects that path. A scope whose Begin failed has no level to give back.
    if (m_status == ERROR_SUCCESS && !m_done)
        Finish(ERROR_GEN_FAILURE);
}

LONG WriteScope::Finish(LONG rc) {
    // Set first, so that the destructor does not end the level a second time. Call Finish once,
    // and just when the scope began successfully, as Commit and Rollback both take one level off
    // depth.
    m_done = true;
    if (rc == ERROR_SUCCESS) {
        int src = m_h.Commit("regop");
        if (src == SQLITE_OK)
            return ERROR_SUCCESS;
        rc = MapSqlite(src);
    }
    // Reached when the operation failed or when its commit did; in the second case rc now holds
    // the commit's error.
    m_h.Rollback("regop");
    return rc;
}

LONG KeyExists(Hive& h, std::int64_t id, bool* exists) {
    return RowOf(h, "SELECT 1 FROM keys WHERE id=?", id, exists);
}

// Compares folded names, so any spelling finds the key. A missing child is a success with *id 0.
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

LONG FindPath(Hive& h, std::int64_t start, const std::vector<std::string>& parts, std::int64_t* id) {
    std::int64_t cur = start;
    for (const auto& p : parts) {
        // cur is passed by value as the parent and by address as the result, so the parent is
        // already copied when it is overwritten.
        LONG rc = FindChild(h, cur, p, &cur);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Stops at the first missing level, since 0 is also the parent of the root row and must
        // not be searched. With empty parts the result is start itself.
        if (cur == 0)
            break;
    }
    *id = cur;
    return ERROR_SUCCESS;
}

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
            // With A present and the path A, B, C, B is inserted with an empty class and C with
            // cls. If the last key exists already, cls is ignored. An error partway leaves the
            // earlier inserts to the caller's transaction to undo.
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
    // Rows are appended; out is not cleared first, and after an error it keeps those already read.
    while ((rc = st.Step()) == SQLITE_ROW)
        out->emplace_back(st.Text(0), st.Text(1));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

LONG ChildAt(Hive& h, std::int64_t id, DWORD index, std::string* name, std::int64_t* modified, bool* found) {
    // Uses the order of ChildNames, so index 0 is the first folded name. An index past the end is
    // a success with *found false. Adding or removing a key between two calls shifts the indexes
    // behind it.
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
    // The key itself is not checked, so a deleted key looks like one without the value.
    Stmt st(h, "SELECT name, fold, type, data FROM vals WHERE key=? AND fold=?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    st.Bind(2, Fold(name));
    return st.OneValue(out);
}

LONG AllValues(Hive& h, std::int64_t id, std::vector<ValueRow>* out) {
    Stmt st(h, "SELECT name, fold, type, data FROM vals WHERE key=? ORDER BY fold");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW)
        out->push_back(st.Value());
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}

LONG ValueAt(Hive& h, std::int64_t id, DWORD index, std::optional<ValueRow>* out) {
    // Same order as AllValues, so both number the values alike.
    Stmt st(h, "SELECT name, fold, type, data FROM vals WHERE key=? ORDER BY fold LIMIT 1 OFFSET ?");
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    st.Bind(2, static_cast<std::int64_t>(index));
    return st.OneValue(out);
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
    // The change count is read before Touch, whose own UPDATE would replace it. A value that was
    // not there leaves the key's time alone.
    h.Conn(&db);
    *removed = sqlite3_changes(db) > 0;
    return *removed ? Touch(h, id) : ERROR_SUCCESS;
}

namespace {
// Runs a statement with one parameter, the id, that gives no rows.
LONG RunForId(Hive& h, const char* sql, std::int64_t id) {
    Stmt st(h, sql);
    if (!st.Ok())
        return ERROR_REGISTRY_IO_FAILED;
    st.Bind(1, id);
    const int rc = st.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : MapSqlite(rc);
}
} // namespace

LONG RemoveTree(Hive& h, std::int64_t id, bool keepSelf) {
    std::int64_t parent = 0;
    // The parent is read first, because the row that names it may be deleted below.
    LONG e = ParentOf(h, id, &parent);
    if (e != ERROR_SUCCESS)
        return e;
    // Values go before keys, because the recursive query finds the subtree through the key rows.
    // It starts at id itself, so the key's own values go even with keepSelf. For key 5 with child
    // 7 and grandchild 9 the values of 5, 7 and 9 are removed, then the keys 7 and 9, and 5 as
    // well without keepSelf. Both key queries take one parameter, as RunForId needs.
    e = RunForId(h,
                 "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k JOIN sub"
                 " ON k.parent=sub.id) DELETE FROM vals WHERE key IN sub",
                 id);
    if (e == ERROR_SUCCESS)
        e = RunForId(h,
                     keepSelf ? "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE parent=? UNION ALL"
                                " SELECT k.id FROM keys k JOIN sub ON k.parent=sub.id)"
                                " DELETE FROM keys WHERE id IN sub"
                              : "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM keys k"
                                " JOIN sub ON k.parent=sub.id) DELETE FROM keys WHERE id IN sub",
                     id);
    if (e != ERROR_SUCCESS)
        return e;
    return Touch(h, keepSelf ? id : parent);
}

LONG HasChildren(Hive& h, std::int64_t id, bool* has) {
    return RowOf(h, "SELECT 1 FROM keys WHERE parent=? LIMIT 1", id, has);
}

LONG InfoOf(Hive& h, std::int64_t id, KeyInfo* info) {
    // The cast to BLOB makes length count bytes and not characters: "é" counts 2. max over no rows
    // is NULL, which coalesce turns into 0. The class length is the longest among the subkeys, not
    // that of the key itself.
    LONG rc = CountAndLongest(h,
                              "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                              " coalesce(max(length(CAST(class AS BLOB))), 0) FROM keys WHERE parent=?",
                              id, {&info->subKeys, &info->maxSubKeyLen, &info->maxClassLen});
    if (rc == ERROR_SUCCESS)
        rc = CountAndLongest(h,
                             "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                             " coalesce(max(length(data)), 0) FROM vals WHERE key=?",
                             id, {&info->values, &info->maxValueNameLen, &info->maxValueLen});
    if (rc != ERROR_SUCCESS)
        return rc;
    {
        Stmt st(h, "SELECT class, modified FROM keys WHERE id=?");
        if (!st.Ok())
            return ERROR_REGISTRY_IO_FAILED;
        st.Bind(1, id);
        int rc = st.Step();
        // If the key has no row, cls and modified keep what the caller put there and the call
        // still succeeds.
        if (rc == SQLITE_ROW) {
            info->cls = st.Text(0);
            info->modified = st.Int(1);
        } else if (rc != SQLITE_DONE) {
            return MapSqlite(rc);
        }
    }
    return ERROR_SUCCESS;
}
} // namespace dict::reg
