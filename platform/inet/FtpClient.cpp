// The FTP subset of the Internet transfer functions, on libcurl. A connection owns one easy
// handle, whose connection cache keeps the control connection (and its login) between calls; the
// current folder is kept here and every command names absolute paths, so a control connection
// that had to be made again behaves the same.

#include "WinInet.h"

#include "FtpReplies.h"

#include "FileApi.h"
#include "platform/base/UrlPath.h"

#include <curl/curl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dict::inet {
namespace {

// The virtual destructor makes the type polymorphic, which Find needs for its dynamic cast and the
// registry for deleting through the base.
struct Object {
    virtual ~Object() = default;
};

struct Session : Object {
    std::string agent;
};

struct Connection : Object {
    ~Connection() override {
        if (easy)
            curl_easy_cleanup(easy);
    }
    // Kept only as a value to compare: closing the session finds its connections by it. It does
    // not keep the session alive.
    HINTERNET session = nullptr;
    CURL* easy = nullptr;
    std::string base; // "ftp://host:port/"
    std::string user;
    std::string password;
    bool passive = false;
    // Set once in InternetConnect, before the handle is given out; from then on Common demands TLS
    // and passive transfers.
    bool tls = false; // the server took "AUTH TLS" at the login
    // Resolve puts this before relative names. It changes only after the server has accepted the
    // new folder.
    std::string cwd = "/";
    // Taken before the registry's lock when both are needed, as in Common. Code that holds the
    // registry's lock must not wait for this one.
    std::mutex lock; // one call at a time on a connection
};

// The map holds one reference to each open object, and a running call holds another, so closing a
// handle does not pull the object from under the call.
struct Registry {
    std::mutex lock;
    std::map<HINTERNET, std::shared_ptr<Object>> objects;
    std::string caFile;
};

Registry& Reg() {
    static Registry r;
    return r;
}

// curl_global_init has to run before other libcurl use. InternetOpen calls this, and a connection
// cannot be made without a session.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Null for an unknown handle and also for one of another type; callers ask again with Find<Object>
// to tell the two apart. The shared pointer stays valid after the lock is released.
template <typename T> std::shared_ptr<T> Find(HINTERNET h) {
    std::lock_guard<std::mutex> g(Reg().lock);
    auto it = Reg().objects.find(h);
    if (it == Reg().objects.end())
        return nullptr;
    return std::dynamic_pointer_cast<T>(it->second);
}

HINTERNET Register(std::shared_ptr<Object> object) {
    // The object's address is the handle, so it is taken before the pointer is moved into the map.
    HINTERNET h = object.get();
    std::lock_guard<std::mutex> g(Reg().lock);
    Reg().objects[h] = std::move(object);
    return h;
}

// libcurl passes the server's reply lines here, without a terminator, hence the explicit length.
// Returning any other count would make libcurl abort the call.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    TakeReplyLine(*static_cast<Replies*>(user), data, size * count);
    return size * count;
}

// Without a write function libcurl would print received data to standard output. The full count
// says that all of it was taken.
size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Only carriage return and line feed are looked for: they end an FTP command, so a name holding
// one would be sent as two commands.
bool HasControlChars(const char* text) {
    for (const char* p = text; *p; ++p)
        if (*p == '\r' || *p == '\n')
            return true;
    return false;
}

// A host name or address as it may stand in the address: letters, digits, '.', '-', '_', and for
// an IPv6 address ':' (then written in brackets).
bool HostText(const char* host, std::string& out) {
    if (!host || !*host)
        return false;
    bool colon = false;
    for (const char* p = host; *p; ++p) {
        // isalnum is undefined for negative values, which a plain char above 127 may have.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ':')
            colon = true;
        else if (!std::isalnum(c) && c != '.' && c != '-' && c != '_')
            return false;
    }
    // "::1" becomes "[::1]", so its colons cannot be mistaken for the one before the port.
    // Characters such as '/' and '@', which would change the meaning of the URL, have been
    // refused.
    out = colon ? "[" + std::string(host) + "]" : std::string(host);
    return true;
}

// With cwd "/pub", "a.txt" gives "/pub/a.txt" and "/x" stays "/x"; with cwd "/" no second slash is
// added. ".." is left for the server to interpret.
std::string Resolve(const Connection& c, const char* path) {
    std::string p(path);
    if (!p.empty() && p[0] == '/')
        return p;
    std::string base = c.cwd;
    if (base.empty() || base.back() != '/')
        base += '/';
    return base + p;
}

DWORD MapCurl(CURLcode code, const char* message) {
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
        return ERROR_INTERNET_CANNOT_CONNECT;
    // One libcurl code covers several certificate problems, so the message text picks the closer
    // error. Text that matches nothing falls back to the general connect error.
    case CURLE_PEER_FAILED_VERIFICATION:
        if (message && (std::strstr(message, "expired") || std::strstr(message, "not yet valid")))
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        if (message && std::strstr(message, "subject"))
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_LOGIN_DENIED:
        return ERROR_INTERNET_LOGIN_FAILURE;
    // In this group the server's own reply says more than the code; Perform stores that reply with
    // SetLastResponse.
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_PORT_FAILED:
        return ERROR_INTERNET_EXTENDED_ERROR;
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
        return ERROR_FTP_DROPPED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_OUT_OF_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_READ_ERROR:
        return ERROR_READ_FAULT;
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    default:
        return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// The options every call of a connection starts from.
void Common(Connection& c, Replies& replies, char* errors) {
    CURL* e = c.easy;
    // Clears options left by the previous call, such as an upload or a quote list, but keeps live
    // connections, so the login is not repeated.
    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_USERNAME, c.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, c.password.c_str());
    // Once the server has shown that it speaks TLS, a new control connection must use it too.
    curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(c.tls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    {
        // caFile may be set from another thread. libcurl copies the string, so the lock can go
        // right after.
        std::lock_guard<std::mutex> g(Reg().lock);
        if (!Reg().caFile.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, Reg().caFile.c_str());
    }
    // Active data connections are not protected by libcurl: under TLS they are passive.
    if (!c.passive && !c.tls)
        curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
    // The full path goes into the transfer command itself, with no CWD before it, so the server's
    // folder does not matter.
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, 60000L);
    // There is no limit on the total time. A transfer is given up only when it stays below 1 byte
    // per second for 60 seconds.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &replies);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errors);
    // libcurl may fail without writing a message; MapCurl must then find an empty string, not
    // stray stack bytes.
    errors[0] = '\0';
}

// Runs the prepared call; sets the last response and the last error. TRUE on success.
BOOL Perform(Connection& c, Replies& replies, const char* errors) {
    const CURLcode rc = curl_easy_perform(c.easy);
    const DWORD code = MapCurl(rc, errors);
    // Done on success too, so the stored response belongs to the latest call.
    SetLastResponse(code, replies.last);
    if (rc != CURLE_OK) {
        SetLastError(code);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Commands on the control connection only (no transfer).
BOOL Commands(Connection& c, const std::vector<std::string>& commands, Replies& replies) {
    char errors[CURL_ERROR_SIZE];
    Common(c, replies, errors);
    curl_slist* list = nullptr;
    for (const std::string& cmd : commands)
        list = curl_slist_append(list, cmd.c_str());
    curl_easy_setopt(c.easy, CURLOPT_URL, c.base.c_str());
    // With no body wanted, libcurl logs in and runs the quoted commands but lists no folder. An
    // empty command list is thus a plain login.
    curl_easy_setopt(c.easy, CURLOPT_NOBODY, 1L);
    if (list)
        curl_easy_setopt(c.easy, CURLOPT_QUOTE, list);
    const BOOL ok = Perform(c, replies, errors);
    // libcurl keeps the list's pointer and does not copy it, so the option is cleared before the
    // list is freed.
    curl_easy_setopt(c.easy, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(list);
    return ok;
}

std::shared_ptr<Connection> FindConnection(HINTERNET h) {
    auto c = Find<Connection>(h);
    // A handle that exists but is, say, a session gets the wrong-type error; null and unknown
    // handles get the invalid one.
    if (!c)
        SetLastError(h && Find<Object>(h) ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE : ERROR_INVALID_HANDLE);
    return c;
}

// The connection of the handle when path is a name a command may carry (not empty, no control
// characters); null with the last error set otherwise.
std::shared_ptr<Connection> FindConnectionForPath(HINTERNET h, LPCSTR path) {
    auto c = FindConnection(h);
    // A null c skips this test, so the error that FindConnection set is kept.
    if (c && (!path || !*path || HasControlChars(path))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return c;
}

// One command on a path of the connection (taken from its current folder when relative).
BOOL PathCommand(HINTERNET connect, const char* verb, LPCSTR path) {
    auto c = FindConnectionForPath(connect, path);
    if (!c)
        return FALSE;
    // The guard is declared after c and is therefore released first; this matters when c holds the
    // last reference and destroys the mutex with it.
    std::lock_guard<std::mutex> g(c->lock);
    Replies replies;
    // verb ends in a space: "MKD " with "new" in "/pub" sends "MKD /pub/new".
    return Commands(*c, {verb + Resolve(*c, path)}, replies);
}
} // namespace

void SetTrustedCaFile(const std::string& path) {
    std::lock_guard<std::mutex> g(Reg().lock);
    Reg().caFile = path;
}
} // namespace dict::inet

using namespace dict::inet;

HINTERNET InternetOpen(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR, DWORD) {
    if (accessType != INTERNET_OPEN_TYPE_DIRECT && accessType != INTERNET_OPEN_TYPE_PRECONFIG) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A proxy is refused openly rather than ignored, so the caller does not believe that one is in
    // use.
    if (proxy && *proxy) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GlobalInit();
    auto s = std::make_shared<Session>();
    s->agent = agent ? agent : "";
    SetLastError(ERROR_SUCCESS);
    return Register(s);
}

HINTERNET InternetConnect(HINTERNET session, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR userName,
                          LPCSTR password, DWORD service, DWORD flags, DWORD_PTR) {
    if (!Find<Session>(session)) {
        SetLastError(session && Find<Object>(session) ? ERROR_INTERNET_INCORRECT_HANDLE_TYPE
                                                      : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (service != INTERNET_SERVICE_FTP) {
        SetLastError(ERROR_INTERNET_INVALID_OPERATION);
        return nullptr;
    }
    std::string host;
    if (!HostText(serverName, host)) {
        // No server has answered yet, so the response of an earlier call is cleared.
        SetLastResponse(0, std::string());
        SetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
        return nullptr;
    }
    auto c = std::make_shared<Connection>();
    c->session = session;
    c->easy = curl_easy_init();
    if (!c->easy) {
        SetLastError(ERROR_INTERNET_OUT_OF_HANDLES);
        return nullptr;
    }
    const int port = serverPort == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_FTP_PORT : serverPort;
    c->base = "ftp://" + host + ":" + std::to_string(port) + "/";
    // A null or empty name means the customary anonymous login; a missing password is sent as
    // empty.
    c->user = userName && *userName ? userName : "anonymous";
    c->password = password ? password : "";
    c->passive = (flags & INTERNET_FLAG_PASSIVE) != 0;
    // Both end up in commands on the control connection, so a line break would split them as it
    // would a path.
    if (HasControlChars(c->user.c_str()) || HasControlChars(c->password.c_str())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Log in now, so that a wrong address or login fails here as it should.
    Replies replies;
    // c->lock is not needed, as no other thread can know this connection before Register. On
    // failure the last reference goes here and the destructor frees the easy handle.
    if (!Commands(*c, {}, replies))
        return nullptr;
    // 234 is the server's yes to AUTH TLS. The first login only tries TLS, so the replies show
    // whether it was taken.
    for (const std::string& line : replies.lines)
        if (line.compare(0, 4, "234 ") == 0)
            c->tls = true;
    // The string belongs to the easy handle and is copied into cwd. Without an entry path cwd
    // stays "/".
    char* entry = nullptr;
    if (curl_easy_getinfo(c->easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry && *entry)
        c->cwd = entry;
    SetLastError(ERROR_SUCCESS);
    return Register(c);
}

BOOL FtpCreateDirectory(HINTERNET connect, LPCSTR directory) {
    return PathCommand(connect, "MKD ", directory);
}

BOOL FtpSetCurrentDirectory(HINTERNET connect, LPCSTR directory) {
    auto c = FindConnectionForPath(connect, directory);
    if (!c)
        return FALSE;
    std::lock_guard<std::mutex> g(c->lock);
    const std::string target = Resolve(*c, directory);
    Replies replies;
    // PWD follows CWD in the same call; if the server refuses the folder, the call fails and cwd
    // is unchanged.
    if (!Commands(*c, {"CWD " + target, "PWD"}, replies))
        return FALSE;
    std::string folder;
    // The server's own name is preferred: for ".." from "/pub", target is "/pub/..", while PWD can
    // answer "/". An unreadable reply falls back to target.
    c->cwd = ParsePwd(replies.lines, folder) && !folder.empty() ? folder : target;
    return TRUE;
}

BOOL FtpGetCurrentDirectory(HINTERNET connect, LPSTR directory, LPDWORD length) {
    auto c = FindConnection(connect);
    if (!c)
        return FALSE;
    if (!length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(c->lock);
    // Counts the terminator: "/pub" needs 5. A short or null buffer gets that 5 back in *length,
    // while success reports 4, the length without it.
    const DWORD needed = static_cast<DWORD>(c->cwd.size() + 1);
    if (!directory || *length < needed) {
        *length = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(directory, c->cwd.c_str(), needed);
    *length = needed - 1;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FtpPutFile(HINTERNET connect, LPCSTR localFile, LPCSTR newRemoteFile, DWORD flags, DWORD_PTR) {
    auto c = FindConnection(connect);
    if (!c)
        return FALSE;
    if (!localFile || !newRemoteFile || !*newRemoteFile || HasControlChars(newRemoteFile)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Opened before the connection is locked, so a bad local file fails without waiting for
    // another transfer. The pointer closes it on every return.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(localFile, "rb"), &std::fclose);
    if (!file) {
        SetLastError(dict::ErrnoToWin32(errno));
        return FALSE;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        SetLastError(dict::ErrnoToWin32(errno));
        return FALSE;
    }
    // Taken at the end of the file, so it is the size; the rewind makes the upload start at the
    // first byte.
    const long size = std::ftell(file.get());
    std::rewind(file.get());

    std::lock_guard<std::mutex> g(c->lock);
    const std::string remote = Resolve(*c, newRemoteFile);
    // "%2F" keeps the path absolute: without it the server would take it from the login folder
    const std::string url = c->base + "%2F" + dict::PercentEncodePath(remote.substr(1));
    Replies replies;
    char errors[CURL_ERROR_SIZE];
    Common(*c, replies, errors);
    curl_easy_setopt(c->easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c->easy, CURLOPT_UPLOAD, 1L);
    // No read function is set, so libcurl reads this FILE with fread; it must stay open until
    // Perform returns.
    curl_easy_setopt(c->easy, CURLOPT_READDATA, file.get());
    // ftell gives -1 on failure; the size is then left unset and libcurl sends until the end of
    // the file.
    if (size >= 0)
        curl_easy_setopt(c->easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    // The type is in the two lowest bits. Anything but ASCII goes as binary, and Common's reset
    // clears the option before the next call.
    if ((flags & 3) == FTP_TRANSFER_TYPE_ASCII)
        curl_easy_setopt(c->easy, CURLOPT_TRANSFERTEXT, 1L);
    return Perform(*c, replies, errors);
}

BOOL FtpRenameFile(HINTERNET connect, LPCSTR existing, LPCSTR newName) {
    auto c = FindConnectionForPath(connect, existing);
    // The second lookup is there to check newName and set the error; its result is not kept.
    if (!c || !FindConnectionForPath(connect, newName))
        return FALSE;
    std::lock_guard<std::mutex> g(c->lock);
    Replies replies;
    // RNTO must directly follow RNFR on the same control connection, so both go in one list.
    // libcurl stops at the first refusal, and RNTO is not sent if existing is unknown.
    return Commands(*c, {"RNFR " + Resolve(*c, existing), "RNTO " + Resolve(*c, newName)}, replies);
}

BOOL FtpDeleteFile(HINTERNET connect, LPCSTR fileName) {
    return PathCommand(connect, "DELE ", fileName);
}

BOOL FtpCommand(HINTERNET connect, BOOL expectResponse, DWORD, LPCSTR command, DWORD_PTR,
                HINTERNET* commandHandle) {
    // The path check suits a whole command as well: it must not be empty or contain a line break.
    auto c = FindConnectionForPath(connect, command);
    if (!c)
        return FALSE;
    if (expectResponse || commandHandle) {
        SetLastError(ERROR_INVALID_PARAMETER); // no data connections for commands here
        return FALSE;
    }
    std::lock_guard<std::mutex> g(c->lock);
    Replies replies;
    // names in the command are taken from the current folder, which only this side keeps
    return Commands(*c, {"CWD " + c->cwd, command}, replies);
}

BOOL InternetCloseHandle(HINTERNET handle) {
    // Declared outside the locked block, so the references drop after the registry is unlocked.
    // Cleaning up an easy handle may talk to the server and must not hold up other threads.
    std::vector<std::shared_ptr<Object>> closing;
    {
        std::lock_guard<std::mutex> g(Reg().lock);
        auto it = Reg().objects.find(handle);
        if (it == Reg().objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        closing.push_back(it->second);
        Reg().objects.erase(it);
        // Closing a session also closes its connections; their handles are unknown from here on.
        if (std::dynamic_pointer_cast<Session>(closing.front())) {
            for (auto c = Reg().objects.begin(); c != Reg().objects.end();) {
                auto conn = std::dynamic_pointer_cast<Connection>(c->second);
                if (conn && conn->session == handle) {
                    closing.push_back(c->second);
                    // erase returns the next element, since the erased iterator can no longer be
                    // advanced.
                    c = Reg().objects.erase(c);
                } else {
                    ++c;
                }
            }
        }
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE; // the objects go when the last call that uses them returns
}
