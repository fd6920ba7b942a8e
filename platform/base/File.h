#pragma once
// The class library's file classes: CFile (binary, with share modes), CStdioFile
// (text mode: a LF written reaches the file as CR LF, CR LF read back as LF) and
// CFileException. Paths are POSIX paths; share modes hold across processes.

#include "CString.h"
#include "WinTypes.h"

#include <cstdio>
#include <memory>

class CException {
public:
    explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
    virtual ~CException() = default;
    // Copies the message (at most size-1 characters and a terminator); help context set to 0 when given.
    virtual BOOL GetErrorMessage(char* buffer, UINT size, UINT* helpContext = nullptr) const;
    // Frees an exception thrown by pointer.
    void Delete() {
        if (m_bAutoDelete)
            delete this;
    }
    BOOL m_bAutoDelete;
};

class CMemoryException : public CException {};

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };
    explicit CFileException(int cause = none, LONG osError = -1, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
    // "<cause text> <file name>" in the words of the class library's messages.
    BOOL GetErrorMessage(char* buffer, UINT size, UINT* helpContext = nullptr) const override;
    // The cause that matches a Win32 error code.
    static int OsErrorToException(LONG osError);
    // Throws a new CFileException (by pointer, as the class library does).
    [[noreturn]] static void ThrowOsError(LONG osError, const char* fileName = nullptr);
    [[noreturn]] static void Throw(int cause, LONG osError = -1, const char* fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

// Frees an exception caught by pointer (e->Delete()).
#define DICT_DELETE_EXCEPTION(e) ((e)->Delete())

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    // Opens or throws CFileException*.
    CFile(const char* fileName, UINT openFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE on failure, with the reason in *error when given.
    virtual BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
    virtual void Close();                               // throws CFileException* on a failed close
    virtual void Abort();                               // closes without throwing
    virtual UINT Read(void* buffer, UINT count);        // bytes read, 0 at the end; throws on error
    virtual void Write(const void* buffer, UINT count); // throws on error (diskFull when the disk is full)
    virtual ULONGLONG Seek(LONGLONG offset, UINT from); // new position; throws on error
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG newLength);
    virtual void Flush();
    CString GetFilePath() const { return m_strFileName; }
    CString GetFileName() const;
    BOOL IsOpen() const { return m_fd >= 0; }
    int GetHandle() const { return m_fd; } // the POSIX descriptor, -1 when closed

    static void Rename(const char* oldName, const char* newName); // throws
    static void Remove(const char* fileName);                     // throws

protected:
    int m_fd = -1;
    CString m_strFileName;
    UINT m_openFlags = 0;
    struct ShareLock;
    std::unique_ptr<ShareLock> m_share;
    friend class CStdioFile;
};

class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(const char* fileName, UINT openFlags);
    ~CStdioFile() override;

    BOOL Open(const char* fileName, UINT openFlags, CFileException* error = nullptr) override;
    void Close() override;
    void Abort() override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void Flush() override;
    // Text mode: LF becomes CR LF on the way out.
    virtual void WriteString(const char* text);
    // Reads one line without its line end; FALSE at the end of the file.
    virtual BOOL ReadString(CString& line);

    // The C stream, null while closed. In text mode a LF written through it reaches the file
    // as CR LF; reading through it gives the bytes as they are (Read and ReadString turn CR LF
    // into LF), so its positions are file offsets.
    FILE* m_pStream = nullptr;
};
