/*
 * Implements file objects over a POSIX descriptor, with failures reported as Win32 codes and
 * exceptions allocated on the heap. CFile opens through dict::OpenShared, which fills in a
 * descriptor and a share entry, both held until Close or Abort; its reads, writes and seeks go
 * straight to the descriptor. CStdioFile opens the same way, then lays a C stream over the
 * descriptor through cookie callbacks, so its data passes through a buffer and, in text mode,
 * line-end conversion. The stream has to be closed before the descriptor, and pending output
 * flushed before position or length is taken.
 */
#include "File.h"

#include "FileApi.h"
#include "FileShare.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Defined here so that the header can do with a forward declaration and needs no share-entry type.
struct CFile::ShareLock {
    dict::ShareEntry entry;
};

// ---------------------------------------------------------------------------------------------
// Exceptions

BOOL CException::GetErrorMessage(char* buffer, UINT size, UINT* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    // The base class has no text to give, so the caller gets an empty string and FALSE. With size
    // 0 there is no room even for the terminator, and the buffer is left alone.
    if (buffer && size > 0)
        buffer[0] = '\0';
    return FALSE;
}

namespace {
// The result is used as a format string with the file name as its one argument, so a text may hold
// at most one %s. Causes without a case, genericException among them, get the default text.
const char* CauseText(int cause) {
    switch (cause) {
    case CFileException::none:
        return "No error occurred.";
    case CFileException::fileNotFound:
        return "%s was not found.";
    case CFileException::badPath:
        return "All or part of the path %s is not valid.";
    case CFileException::tooManyOpenFiles:
        return "%s could not be opened because too many files are open.";
    case CFileException::accessDenied:
        return "Access to %s was denied.";
    case CFileException::invalidFile:
        return "An invalid file handle was used with %s.";
    case CFileException::removeCurrentDir:
        return "%s could not be removed because it is the current folder or not empty.";
    case CFileException::directoryFull:
        return "%s could not be created because the folder is full.";
    case CFileException::badSeek:
        return "Seeking failed on %s.";
    case CFileException::hardIO:
        return "A hardware input/output error was reported while accessing %s.";
    case CFileException::sharingViolation:
        return "A sharing violation occurred while accessing %s.";
    case CFileException::lockViolation:
        return "A locking violation occurred while accessing %s.";
    case CFileException::diskFull:
        return "The disk is full while accessing %s.";
    case CFileException::endOfFile:
        return "An attempt was made to access %s past its end.";
    default:
        return "An unexpected error occurred while accessing %s.";
    }
}
} // namespace

BOOL CFileException::GetErrorMessage(char* buffer, UINT size, UINT* helpContext) const {
    if (helpContext)
        *helpContext = 0;
    if (!buffer || size == 0)
        return FALSE;
    CString name = m_strFileName.IsEmpty() ? CString("an unnamed file") : m_strFileName;
    CString text = FormatStr(CauseText(m_cause), name);
    // One byte is kept for the terminator: with size 10, at most 9 characters are copied. A cut
    // message still returns TRUE.
    size_t n = std::min<size_t>(static_cast<size_t>(text.GetLength()), size - 1);
    std::memcpy(buffer, text.GetString(), n);
    buffer[n] = '\0';
    return TRUE;
}

// Many codes fold into one cause, so the exact reason survives only in m_lOsError. A code that is
// not listed, such as 87, becomes genericException.
int CFileException::OsErrorToException(LONG osError) {
    switch (osError) {
    case 0:
        return none;
    case 2:   // file not found
    case 6:   // invalid handle
    case 18:  // no more files
    case 110: // open failed
        return fileNotFound;
    case 3:    // path not found
    case 15:   // invalid drive
    case 17:   // not same device
    case 34:   // wrong disk
    case 52:   // duplicate name
    case 53:   // bad network path
    case 55:   // device does not exist
    case 67:   // bad network name
    case 70:   // sharing paused
    case 85:   // already assigned
    case 123:  // invalid name
    case 124:  // invalid level
    case 125:  // no volume label
    case 144:  // directory not root
    case 154:  // label too long
    case 161:  // bad path name
    case 206:  // file name too long
    case 208:  // expansion too long
    case 267:  // not a directory
    case 1921: // name cannot be resolved
        return badPath;
    case 4:   // too many open files
    case 36:  // sharing buffer exceeded
    case 68:  // too many names
    case 113: // no more search handles
        return tooManyOpenFiles;
    case 5:   // access denied
    case 12:  // invalid access
    case 19:  // write protected
    case 29:  // write fault
    case 54:  // network busy
    case 58:  // bad network response
    case 64:  // network name deleted
    case 65:  // network access denied
    case 71:  // request not accepted
    case 80:  // file exists
    case 82:  // cannot make
    case 86:  // invalid password
    case 170: // busy
    case 183: // already exists
        return accessDenied;
    case 11:  // bad format
    case 26:  // not a DOS disk
    case 60:  // bad remote adapter
    case 66:  // bad device type
    case 114: // invalid target handle
    case 182: // invalid ordinal
    case 191: // invalid executable signature
    case 193: // bad executable format
        return invalidFile;
    case 16:  // current directory
    case 145: // directory not empty
        return removeCurrentDir;
    case 62: // no spool space
        return directoryFull;
    case 24:  // bad length
    case 25:  // seek error
    case 27:  // sector not found
    case 30:  // read fault
    case 131: // negative seek
    case 132: // seek on device
        return badSeek;
    case 20:   // bad unit
    case 21:   // not ready
    case 22:   // bad command
    case 23:   // CRC error
    case 31:   // general failure
    case 57:   // adapter hardware error
    case 59:   // unexpected network error
    case 88:   // network write fault
    case 117:  // invalid category
    case 995:  // operation aborted
    case 1117: // device I/O error
        return hardIO;
    case 32: // sharing violation
        return sharingViolation;
    case 33:  // lock violation
    case 108: // drive locked
    case 167: // lock failed
        return lockViolation;
    case 38: // end of file
        return endOfFile;
    case 39:  // disk full (handle)
    case 112: // disk full
        return diskFull;
    default:
        return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, const char* fileName) {
    throw new CFileException(OsErrorToException(osError), osError, fileName);
}

// The catcher owns the thrown object and frees it with Delete(), which works because autoDelete
// defaults to TRUE.
void CFileException::Throw(int cause, LONG osError, const char* fileName) {
    throw new CFileException(cause, osError, fileName);
}

// ---------------------------------------------------------------------------------------------
// CFile

namespace {
// Goes from errno to a Win32 code and from that to a cause, so m_lOsError holds a Win32 code and
// not an errno.
void ThrowErrno(int err, const CString& name) {
    CFileException::ThrowOsError(static_cast<LONG>(dict::ErrnoToWin32(err)), name);
}

// A call on a file that is not open.
[[noreturn]] void ThrowNotOpen(const CString& name) {
    // The cause is given outright because OsErrorToException would turn the invalid handle code,
    // 6, into fileNotFound.
    CFileException::Throw(CFileException::invalidFile, ERROR_INVALID_HANDLE, name);
}

// What an Open that fails tells its caller, when the caller asked.
void SetOpenError(CFileException* error, int cause, LONG osError, const char* fileName) {
    if (!error)
        return;
    error->m_cause = cause;
    error->m_lOsError = osError;
    error->m_strFileName = fileName;
}
} // namespace

// Defaulted here, where ShareLock is complete, because the unique_ptr member needs the full type
// to destroy it.
CFile::CFile() = default;

CFile::CFile(const char* fileName, UINT openFlags) {
    // Open fills in a local object, and Throw makes the heap copy that a catcher can Delete.
    CFileException e;
    if (!Open(fileName, openFlags, &e))
        CFileException::Throw(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile() {
    // Inside a destructor this reaches CFile::Abort, not an override, so a derived class has to
    // close what it added in its own destructor.
    if (IsOpen())
        Abort();
}

// Splits openFlags into access, sharing and disposition. For example 0x1021 (modeCreate,
// shareDenyWrite, modeWrite) gives GENERIC_WRITE, FILE_SHARE_READ and CREATE_ALWAYS. A file that
// is already open is dropped first, even if the new open then fails.
BOOL CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
    if (IsOpen())
        Abort();
    DWORD access = 0;
    switch (openFlags & 3) {
    case modeRead:
        access = GENERIC_READ;
        break;
    case modeWrite:
        access = GENERIC_WRITE;
        break;
    case modeReadWrite:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
    // The two access bits can also hold 3, which names no mode.
    default:
        SetOpenError(error, CFileException::genericException, ERROR_INVALID_PARAMETER, fileName);
        return FALSE;
    }
    // The flags say what others are denied, the share mask what they may still do, so
    // shareDenyWrite becomes FILE_SHARE_READ.
    DWORD share = 0;
    switch (openFlags & 0x70) {
    case shareDenyWrite:
        share = FILE_SHARE_READ;
        break;
    case shareDenyRead:
        share = FILE_SHARE_WRITE;
        break;
    case shareDenyNone:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    default: // shareCompat, shareExclusive
        share = 0;
        break;
    }
    // modeNoTruncate counts only together with modeCreate; without modeCreate the file has to
    // exist.
    DWORD disposition = OPEN_EXISTING;
    if (openFlags & modeCreate)
        disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    auto lock = std::make_unique<ShareLock>();
    int fd = -1;
    bool existed = false;
    DWORD e = dict::OpenShared(fileName, access, share, disposition, 0, fd, lock->entry, existed);
    if (e) {
        SetOpenError(error, CFileException::OsErrorToException(static_cast<LONG>(e)), static_cast<LONG>(e),
                     fileName);
        ::SetLastError(e);
        return FALSE;
    }
    // The members change only once the open has succeeded, so after a failure IsOpen() stays
    // FALSE.
    m_fd = fd;
    m_share = std::move(lock);
    m_strFileName = fileName;
    m_openFlags = openFlags;
    return TRUE;
}

void CFile::Close() {
    if (!IsOpen())
        return;
    if (m_share)
        m_share->entry.Release();
    m_share.reset();
    int fd = m_fd;
    // Cleared before the close, so that the object counts as closed even when the error below is
    // thrown. On Linux the descriptor is gone after EINTR too, so that is no failure and must not
    // be retried. The name is kept for later error messages.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        ThrowErrno(errno, m_strFileName);
}

// Same steps as Close, but the result of close is dropped; that lets destructors and failure paths
// call it without throwing.
void CFile::Abort() {
    if (!IsOpen())
        return;
    if (m_share)
        m_share->entry.Release();
    m_share.reset();
    ::close(m_fd);
    m_fd = -1;
}

UINT CFile::Read(void* buffer, UINT count) {
    if (!IsOpen())
        ThrowNotOpen(m_strFileName);
    UINT done = 0;
    // One read may return less than asked, so the loop goes on until count is reached or read
    // gives 0. A result below count therefore means the end of the file. An error throws, and the
    // number of bytes already read is not reported.
    while (done < count) {
        ssize_t r = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno, m_strFileName);
        }
        if (r == 0)
            break;
        done += static_cast<UINT>(r);
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (!IsOpen())
        ThrowNotOpen(m_strFileName);
    UINT done = 0;
    // A partial write continues from where it stopped. When an error is thrown, the bytes before
    // it may already be in the file.
    while (done < count) {
        ssize_t w = ::write(m_fd, static_cast<const char*>(buffer) + done, count - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno(errno, m_strFileName);
        }
        // No progress without an error would loop forever, so it is reported as a full disk.
        if (w == 0)
            CFileException::Throw(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
        done += static_cast<UINT>(w);
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (!IsOpen())
        ThrowNotOpen(m_strFileName);
    // A value other than begin or current counts as end.
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    off_t base = 0;
    if (whence == SEEK_CUR)
        base = ::lseek(m_fd, 0, SEEK_CUR);
    else if (whence == SEEK_END)
        base = ::lseek(m_fd, 0, SEEK_END);
    if (base < 0)
        ThrowErrno(errno, m_strFileName);
    // The target is worked out first so that one before the start gets its own cause. From the end
    // of a 100-byte file, offset -120 gives -20 and throws badSeek, while -20 gives position 80.
    if (offset < 0 && base + offset < 0)
        CFileException::Throw(CFileException::badSeek, ERROR_NEGATIVE_SEEK, m_strFileName);
    off_t r = ::lseek(m_fd, base + offset, SEEK_SET);
    if (r < 0)
        ThrowErrno(errno, m_strFileName);
    return static_cast<ULONGLONG>(r);
}

ULONGLONG CFile::GetPosition() const {
    if (!IsOpen())
        ThrowNotOpen(m_strFileName);
    off_t r = ::lseek(m_fd, 0, SEEK_CUR);
    if (r < 0)
        ThrowErrno(errno, m_strFileName);
    return static_cast<ULONGLONG>(r);
}

ULONGLONG CFile::GetLength() const {
    if (!IsOpen())
        ThrowNotOpen(m_strFileName);
    // Asks the descriptor's status instead of seeking to the end, so the position does not move.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        ThrowErrno(errno, m_strFileName);
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::SetLength(ULONGLONG newLength) {
    if (!IsOpen())
        ThrowNotOpen(m_strFileName);
    // A virtual call: for a CStdioFile it writes the stream's pending output first, which could
    // otherwise land after the cut and make the file longer again. ftruncate leaves the position
    // where it was, and bytes added by growing read as zero.
    Flush();
    if (::ftruncate(m_fd, static_cast<off_t>(newLength)) != 0)
        ThrowErrno(errno, m_strFileName);
}

void CFile::Flush() {
    if (!IsOpen())
        return;
    // fsync answers EINVAL for descriptors that cannot be synced, such as pipes, and there is
    // nothing to report then. Unlike Read or Write, a call on a closed file does nothing.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        ThrowErrno(errno, m_strFileName);
}

CString CFile::GetFileName() const {
    int slash = m_strFileName.ReverseFind('/');
    // "/a/b.txt" has its last slash at 2 and gives "b.txt"; a name without a slash is returned
    // whole.
    return slash < 0 ? m_strFileName : m_strFileName.Mid(slash + 1);
}

void CFile::Rename(const char* oldName, const char* newName) {
    if (!MoveFile(oldName, newName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), oldName);
}

void CFile::Remove(const char* fileName) {
    if (!DeleteFile(fileName))
        CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), fileName);
}

// ---------------------------------------------------------------------------------------------
// CStdioFile: a C stream over the descriptor. In text mode the stream itself turns each LF
// written into CR LF, so that writers formatting into GetStream-like m_pStream get the same
// line ends; reading turns CR LF back into LF.

namespace {
// What the stream's callbacks know of the file. The stream owns it once fopencookie succeeds, and
// CookieClose frees it; fd is only a copy of the CFile's descriptor.
struct StreamCookie {
    int fd;
    bool text;
};

// A short read is passed on as it is, since the stream asks again when it needs more; only an
// interrupted call is repeated here.
ssize_t CookieRead(void* c, char* buf, size_t size) {
    auto* k = static_cast<StreamCookie*>(c);
    for (;;) {
        ssize_t r = ::read(k->fd, buf, size);
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}


// In text mode the runs between LFs are written as they are, with CR LF in place of each LF. The
// result counts the caller's characters, not the bytes in the file: "a\nb\n" puts 6 bytes there
// and returns 4. A CR already before the LF is kept, so "\r\n" becomes "\r\r\n".
ssize_t CookieWrite(void* c, const char* buf, size_t size) {
    auto* k = static_cast<StreamCookie*>(c);
    if (!k->text)
        return dict::WriteAll(k->fd, buf, size) ? static_cast<ssize_t>(size) : -1;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (buf[i] == '\n') {
            if (!dict::WriteAll(k->fd, buf + start, i - start) || !dict::WriteAll(k->fd, "\r\n", 2))
                return -1;
            start = i + 1;
        }
    }
    if (!dict::WriteAll(k->fd, buf + start, size - start))
        return -1;
    return static_cast<ssize_t>(size);
}

// The cookie interface wants the resulting position handed back through offset, with 0 as the sign
// of success.
int CookieSeek(void* c, off64_t* offset, int whence) {
    auto* k = static_cast<StreamCookie*>(c);
    off_t r = ::lseek(k->fd, static_cast<off_t>(*offset), whence);
    if (r < 0)
        return -1;
    *offset = r;
    return 0;
}

int CookieClose(void* c) {
    delete static_cast<StreamCookie*>(c); // the descriptor belongs to the CFile
    return 0;
}

void ThrowStream(FILE* stream, const CString& name) {
    // Callers set errno to 0 before the stream call, so 0 here means that the call failed without
    // giving a reason, and EIO stands in. It is read before anything else can change it.
    int err = errno ? errno : EIO;
    // The stream's error flag stays set until cleared, and a later read that merely reached the
    // end would then be taken for a failure.
    clearerr(stream);
    CFileException::ThrowOsError(static_cast<LONG>(dict::ErrnoToWin32(err)), name);
}

// Writes the stream's pending output to the file.
void FlushStream(FILE* stream, const CString& name) {
    // Keeps an errno left by an earlier call from being reported as the reason for this failure.
    errno = 0;
    if (::fflush(stream) != 0)
        ThrowStream(stream, name);
}
} // namespace

CStdioFile::CStdioFile(const char* fileName, UINT openFlags) {
    CFileException e;
    if (!Open(fileName, openFlags, &e))
        CFileException::Throw(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CStdioFile::~CStdioFile() {
    // Has to happen here: by the time ~CFile runs, the virtual call no longer reaches
    // CStdioFile::Abort and the stream would stay open.
    if (m_pStream || IsOpen())
        Abort();
}

BOOL CStdioFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
    if (m_pStream || IsOpen())
        Abort();
    if (!CFile::Open(fileName, openFlags & ~static_cast<UINT>(typeText | typeBinary), error))
        return FALSE;
    // CFile::Open stored the flags without the type bits, which Read and ReadString test.
    m_openFlags = openFlags;
    // Text is the default: only typeBinary turns the conversion off, and typeText itself is not
    // tested.
    auto* cookie = new StreamCookie{m_fd, !(openFlags & typeBinary)};
    // The mode only tells the stream which directions are allowed. "w" truncates nothing here,
    // since CFile::Open has already opened the file and settled that.
    const char* mode = (openFlags & 3) == modeRead ? "r" : (openFlags & 3) == modeWrite ? "w" : "r+";
    cookie_io_functions_t io{CookieRead, CookieWrite, CookieSeek, CookieClose};
    m_pStream = ::fopencookie(cookie, mode, io);
    if (!m_pStream) {
        // Without a stream CookieClose will not run, so the cookie is freed by hand.
        delete cookie;
        int err = errno;
        CFile::Abort();
        const auto osError = static_cast<LONG>(dict::ErrnoToWin32(err));
        SetOpenError(error, CFileException::OsErrorToException(osError), osError, fileName);
        return FALSE;
    }
    return TRUE;
}

void CStdioFile::Close() {
    if (m_pStream) {
        FILE* s = m_pStream;
        // fclose frees the stream even when it fails, so the pointer must not outlive the call.
        m_pStream = nullptr;
        errno = 0;
        // Pending output goes out through CookieWrite at this point, which needs the descriptor
        // still open; a write that fails late shows up here.
        bool failed = ::fclose(s) != 0;
        int err = errno;
        if (failed) {
            // Gives back the descriptor and the share entry before the throw, so the object ends
            // up closed either way.
            CFile::Abort();
            CFileException::ThrowOsError(static_cast<LONG>(dict::ErrnoToWin32(err ? err : EIO)),
                                         m_strFileName);
        }
    }
    CFile::Close();
}

// fclose still tries to write pending output; what Abort leaves out is reporting a failure.
void CStdioFile::Abort() {
    if (m_pStream) {
        ::fclose(m_pStream);
        m_pStream = nullptr;
    }
    CFile::Abort();
}

UINT CStdioFile::Read(void* buffer, UINT count) {
    if (!m_pStream)
        ThrowNotOpen(m_strFileName);
    auto* out = static_cast<char*>(buffer);
    if (m_openFlags & typeBinary) {
        errno = 0;
        size_t n = ::fread(out, 1, count, m_pStream);
        // fread also stops short at the end of the file, which is no error; ferror tells the two
        // apart.
        if (n < count && ::ferror(m_pStream))
            ThrowStream(m_pStream, m_strFileName);
        return static_cast<UINT>(n);
    }
    UINT done = 0;
    // count is in characters after conversion: with "ab\r\ncd" in the file, a count of 3 takes 4
    // bytes and returns "ab\n".
    while (done < count) {
        errno = 0;
        int c = ::getc(m_pStream);
        if (c == EOF) {
            if (::ferror(m_pStream))
                ThrowStream(m_pStream, m_strFileName);
            break;
        }
        // Only a CR directly before an LF is dropped. Otherwise the character after it goes back
        // to the stream and the CR is delivered; one character of pushback is what C guarantees.
        if (c == '\r') {
            int next = ::getc(m_pStream);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                ::ungetc(next, m_pStream);
        }
        out[done++] = static_cast<char>(c);
    }
    return done;
}

void CStdioFile::Write(const void* buffer, UINT count) {
    if (!m_pStream)
        ThrowNotOpen(m_strFileName);
    errno = 0;
    // Success may mean only that the data is in the stream's buffer; a full disk can then surface
    // as late as Flush, GetPosition or Close.
    if (::fwrite(buffer, 1, count, m_pStream) != count)
        ThrowStream(m_pStream, m_strFileName);
}

void CStdioFile::WriteString(const char* text) {
    if (!text)
        CFileException::Throw(CFileException::badPath, ERROR_INVALID_PARAMETER, m_strFileName);
    // Line ends are left to CookieWrite, so text written here and text written straight to
    // m_pStream come out alike.
    Write(text, static_cast<UINT>(std::strlen(text)));
}

BOOL CStdioFile::ReadString(CString& line) {
    if (!m_pStream)
        ThrowNotOpen(m_strFileName);
    line.Empty();
    bool text = !(m_openFlags & typeBinary);
    // Tells an empty line from the end of the file: "\n" gives TRUE with an empty line, while the
    // end before any character gives FALSE. A last line without a line end still gives TRUE.
    bool any = false;
    for (;;) {
        errno = 0;
        int c = ::getc(m_pStream);
        if (c == EOF) {
            if (::ferror(m_pStream))
                ThrowStream(m_pStream, m_strFileName);
            return any ? TRUE : FALSE;
        }
        any = true;
        if (c == '\n')
            break;
        if (c == '\r' && text) {
            int next = ::getc(m_pStream);
            if (next == '\n')
                break;
            if (next != EOF)
                ::ungetc(next, m_pStream);
        }
        line.AppendChar(static_cast<char>(c));
    }
    // Drops one more CR in front of the line end. "abc\r\n" written in text mode is "abc\r\r\n" in
    // the file and comes back as "abc". In binary mode a CR stays part of the line.
    if (text && line.GetLength() > 0 && line[line.GetLength() - 1] == '\r')
        line.str().pop_back();
    return TRUE;
}

ULONGLONG CStdioFile::Seek(LONGLONG offset, UINT from) {
    if (!m_pStream)
        ThrowNotOpen(m_strFileName);
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    errno = 0;
    if (::fseeko(m_pStream, static_cast<off_t>(offset), whence) != 0) {
        int err = errno;
        clearerr(m_pStream);
        // whence is one of three valid values, so EINVAL is taken to mean a target before the
        // start, which maps to badSeek as in CFile::Seek.
        CFileException::ThrowOsError(
            err == EINVAL ? ERROR_NEGATIVE_SEEK : static_cast<LONG>(dict::ErrnoToWin32(err)), m_strFileName);
    }
    return GetPosition();
}

ULONGLONG CStdioFile::GetPosition() const {
    if (!m_pStream)
        ThrowNotOpen(m_strFileName);
    // Pending output is counted in the stream's own characters: write it first so that
    // the position is the file's.
    FlushStream(m_pStream, m_strFileName);
    off_t r = ::ftello(m_pStream);
    if (r < 0)
        ThrowStream(m_pStream, m_strFileName);
    return static_cast<ULONGLONG>(r);
}

ULONGLONG CStdioFile::GetLength() const {
    if (!m_pStream)
        ThrowNotOpen(m_strFileName);
    // The file's size does not include output still in the stream's buffer, so that is written
    // first.
    FlushStream(m_pStream, m_strFileName);
    return CFile::GetLength();
}

// Hands the buffer to the descriptor but does not call fsync, unlike CFile::Flush.
void CStdioFile::Flush() {
    if (m_pStream)
        FlushStream(m_pStream, m_strFileName);
}
