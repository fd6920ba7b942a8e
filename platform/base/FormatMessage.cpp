/*
 * Turns Win32 error codes into English text from a fixed table and hands it out in the caller's
 * buffer or in newly allocated memory. FormatMessage looks the code up with SystemMessageText,
 * adds the line end, lets Rewrap reshape the text when a width is given, and then copies it.
 * Memory from LocalAlloc comes from the C heap and goes back through LocalFree. Failures return 0
 * and leave the reason in the last error.
 */
#include "FormatMessage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// The texts carry no line end; FormatMessage adds it. New rows must keep the ascending order of
// code, because the lookup is a binary search.
struct MessageText {
    DWORD code;
    const char* text;
};

// Sorted by code.
const MessageText kMessages[] = {
    {0, "The operation completed successfully."},
    {1, "The function is not valid for this object."},
    {2, "The file was not found."},
    {3, "The path was not found."},
    {4, "Too many files are open."},
    {5, "Access is denied."},
    {6, "The handle is not valid."},
    {8, "There is not enough memory to complete the operation."},
    {13, "The data is not valid."},
    {14, "The system ran out of memory for this operation."},
    {18, "There are no more files."},
    {29, "The device could not be written to."},
    {30, "The device could not be read from."},
    {31, "A device attached to the system is not working."},
    {32, "The file is in use by another process."},
    {33, "Part of the file is locked by another process."},
    {38, "The end of the file was reached."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {80, "The file already exists."},
    {82, "The folder or file could not be created."},
    {87, "A parameter is not valid."},
    {109, "The pipe has been closed."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to the function is too small."},
    {123, "The syntax of the file name, folder name or volume label is not valid."},
    {126, "The module could not be found."},
    {127, "The procedure could not be found."},
    {145, "The folder is not empty."},
    {161, "The path is not valid."},
    {170, "The resource is in use."},
    {183, "The file or folder cannot be created because it already exists."},
    {193, "The file is not a valid program."},
    {206, "The file name or extension is too long."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {267, "The folder name is not valid."},
    {288, "The caller does not own the mutex it tries to release."},
    {317, "No text was found for the message number."},
    {1004, "The flags are not valid."},
    {1010, "The configuration registry key is not valid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1014, "A file of the registry database had to be recovered from its log; the recovery succeeded."},
    {1015, "The registry database is corrupt."},
    {1016, "An input or output operation of the registry failed."},
    {1017, "A file to be loaded into the registry is not a registry file."},
    {1018, "The operation is not allowed on a registry key that has been marked for deletion."},
    {1019, "The registry could not get the space it needs for its log."},
    {1020, "A symbolic link cannot be made in a registry key that already has subkeys or values."},
    {1168, "The element was not found."},
    {1223, "The operation was cancelled by the user."},
    {1400, "The window handle is not valid."},
    {1410, "The window class already exists."},
    {1411, "The window class does not exist."},
    {1460, "The operation ended because its timeout period expired."},
    {6000, "The file could not be encrypted."},
};

// Joins the text's lines with blanks and, for a width of 1-254, breaks it at blanks into lines
// of at most that many characters (a longer word stands alone on its line).
std::string Rewrap(const std::string& text, unsigned width) {
    // With width 10, "The file was not found." and its line end become "The file", "was not" and
    // "found. ": adding "was" to the first line would need 8 + 1 + 3 = 12 characters, and "found."
    // on the second 7 + 1 + 6 = 14.
    std::string flat;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the pair CR LF becomes a blank; a single CR or LF is copied like any other
        // character.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            flat += ' ';
            ++i;
        } else {
            flat += text[i];
        }
    }
    if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK)
        return flat;
    std::string out;
    size_t lineStart = 0; // in out
    size_t i = 0;
    while (i < flat.size()) {
        size_t end = flat.find(' ', i);
        if (end == std::string::npos)
            end = flat.size();
        const std::string word = flat.substr(i, end - i);
        const size_t lineLen = out.size() - lineStart;
        // The first test keeps a word longer than the width from causing an empty line before it.
        // The 1 counts the blank that would join the word to the line.
        if (lineLen > 0 && lineLen + 1 + word.size() > width) {
            out += "\r\n";
            lineStart = out.size();
        } else if (lineLen > 0) {
            out += ' ';
        }
        out += word;
        // This steps over the blank. After the last word it lands at or beyond the end, which
        // stops the loop.
        i = end + 1;
    }
    if (!flat.empty() && flat.back() == ' ')
        out += ' ';
    // The blank made from the closing line end yields no word in the loop, so it was put back just
    // above and the text still ends with it, even if that exceeds the width by one.
    return out;
}
} // namespace

namespace dict {
const char* SystemMessageText(DWORD code) {
    // The search gives the first row whose code is not smaller, which need not be a match: code 7
    // lands on the row for 8, and a code above 6000 on the end. Both must return null.
    const auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                                     [](const MessageText& m, DWORD c) { return m.code < c; });
    return it != std::end(kMessages) && it->code == code ? it->text : nullptr;
}
} // namespace dict

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // A request for 0 bytes is raised to 1, because malloc(0) may return null, which would look
    // like a lack of memory.
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL LocalFree(HLOCAL mem) {
    // free accepts null, so releasing a null handle does nothing.
    std::free(mem);
    return nullptr;
}

DWORD FormatMessage(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*) {
    // The source, language and argument parameters are unnamed because they have no effect. The
    // system table must be asked for and no other source named along with it. A null buffer is
    // refused in both output modes, since even the allocating mode writes a pointer through it.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* base = dict::SystemMessageText(messageId);
    if (!base) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::string text = std::string(base) + "\r\n";
    // The low byte of flags is a number, not a set of bits; 0 skips Rewrap.
    const unsigned width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    if (width != 0)
        text = Rewrap(text, width);

    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // In this mode size is a minimum for the allocation, not a limit, so 0 is fine. When the
        // allocation fails, LocalAlloc has already set the last error.
        auto* mem = static_cast<char*>(LocalAlloc(LMEM_FIXED, std::max<SIZE_T>(text.size() + 1, size)));
        if (!mem)
            return 0;
        std::memcpy(mem, text.c_str(), text.size() + 1);
        *reinterpret_cast<char**>(buffer) = mem;
        return static_cast<DWORD>(text.size());
    }
    // The terminator needs room too: "Access is denied." with CR LF has 19 characters and needs a
    // size of 20. When it does not fit, nothing is copied, not even a part.
    if (text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}
