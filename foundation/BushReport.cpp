/*
 * Writes a pack as indented text, building each line in a string and flushing it to the file.
 * BushReportPack picks the destination and adds the begin and end lines; below it ReportPackBody,
 * ReportNodes and ReportNode call one another, one depth further for each nested pack. The secret
 * flag travels down with them and can only be switched on, so a password name masks everything
 * beneath it. The line is handed to ReportPackBody half written, because the caller has already
 * put the index in front.
 */
#include "BushReport.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

namespace {
constexpr size_t kLineLimit = 9900; // a line is cut at this many characters
// Deeper nodes stop moving right at 250 levels, that is 1000 spaces, which leaves most of the line
// for content.
constexpr int kMaxIndent = 250;
const char* const kMask = "********";

// Declared apart from the definition because GCC does not accept the attribute there; it lets the
// compiler check the arguments against the format.
void Append(std::string& line, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& line, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so it is clipped to the 255
    // characters that are really in the buffer. This suits short pieces; names and strings go
    // through AppendCut.
    if (n > 0)
        line.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void Flush(FILE* out, std::string& line) {
    if (!line.empty())
        std::fwrite(line.data(), 1, line.size(), out);
    line.clear();
}

// Appends text; when it would carry the line to the limit or beyond, only what fits up to the
// limit is appended, then the tail mark. Returns false when the text was cut.
bool AppendCut(std::string& line, const char* text, const char* tail) {
    const size_t n = std::strlen(text);
    // With 9890 characters in the line, a text of 9 goes in and the result is true. A text of 10
    // also goes in whole but reaches the limit, so it gets the tail and the result is false.
    if (line.size() + n < kLineLimit) {
        line.append(text, n);
        return true;
    }
    // Without this test the subtraction would wrap around for a line already past the limit. The
    // tail itself may go beyond it.
    if (line.size() < kLineLimit)
        line.append(text, kLineLimit - line.size());
    line += tail;
    return false;
}

const char* TypeWord(LONG type) {
    switch (type) {
    case BUSH_PACK:
        return "pack";
    case BUSH_INT:
        return "int";
    case BUSH_STR:
        return "str";
    case BUSH_BIN:
        return "bin";
    case BUSH_BIN_ENC:
        return "bin_enc";
    default:
        return "???";
    }
}

// Declared ahead because packs and nodes report each other recursively.
void ReportNodes(const BushPack& pack, FILE* out, int depth, bool secret);

// The "encryption" line of a pack (completing the current line), then its nodes one deeper.
void ReportPackBody(const BushPack& pack, FILE* out, std::string& line, int nodeDepth, bool secret) {
    Append(line, "encryption = %d\n", static_cast<int>(pack.GetEncryption()));
    Flush(out, line);
    ReportNodes(pack, out, nodeDepth, secret);
}

void ReportNode(const BushNode& node, FILE* out, int depth, bool secret) {
    const std::string indent(static_cast<size_t>(depth < kMaxIndent ? depth : kMaxIndent) * 4, ' ');
    // Either the node's own name or a pack node above it is enough to mask the values.
    secret = secret || BushIsPasswordName(node.Name());
    std::string line = indent + "------------------------------\n";
    Flush(out, line);

    line = indent + "\"";
    // The closing quote appears only after a complete name. Type and count follow in both cases,
    // so a cut name line ends a little beyond the limit.
    if (AppendCut(line, node.Name(), "... "))
        line += "\" ";
    Append(line, "%s(%d)\n", TypeWord(node.Type()), static_cast<int>(node.Count()));
    Flush(out, line);

    for (LONG i = 0; i < node.Count(); ++i) {
        line = indent;
        Append(line, "  [%d] ", static_cast<int>(i));
        switch (node.Type()) {
        case BUSH_PACK:
            // The line still holds the indent and the index; ReportPackBody completes and flushes
            // it before the nodes inside are written.
            ReportPackBody(*node.Pack(i), out, line, depth + 1, secret);
            break;
        case BUSH_INT: {
            const LONG v = node.Ints()[static_cast<size_t>(i)];
            if (secret)
                Append(line, "= %s", kMask);
            else if (v > 9)
                Append(line, "= %d (0x%X)", static_cast<int>(v), static_cast<unsigned>(v));
            else
                Append(line, "= %d", static_cast<int>(v));
            line += "\n";
            Flush(out, line);
            break;
        }
        case BUSH_STR:
            line += "= \"";
            if (AppendCut(line, secret ? kMask : node.Strs()[static_cast<size_t>(i)].c_str(), "..."))
                line += "\"";
            line += "\n";
            Flush(out, line);
            break;
        case BUSH_BIN: {
            const BushBin& b = node.Bins()[static_cast<size_t>(i)];
            // Written before the mask is considered, so the length of a password block is shown
            // but not its bytes.
            Append(line, "(%d) = ", static_cast<int>(b.Length()));
            if (secret) {
                line += "\n";
                Flush(out, line);
                break;
            }
            for (BYTE c : b.bytes) {
                // A byte takes three characters, so the last one starts at 9899 at the latest and
                // the line ends by 9902, plus the dots.
                if (line.size() > kLineLimit - 1) {
                    line += "...";
                    break;
                }
                Append(line, "%02X ", c);
            }
            const size_t hexLen = line.size();
            line += "\n";
            Flush(out, line);
            // The character line is written only when the hex line stayed well short of the limit.
            // It too uses three characters for a byte, which puts each character under the second
            // digit of its hex pair.
            if (hexLen < kLineLimit - indent.size()) {
                line = indent;
                Append(line, "  [%d] (%d) =", static_cast<int>(i), static_cast<int>(b.Length()));
                for (BYTE c : b.bytes) {
                    if (line.size() > kLineLimit - 1) {
                        line += "...";
                        break;
                    }
                    line += "  ";
                    // Other bytes become a dot, so a zero or a newline in the data cannot break
                    // the line.
                    line += (c >= 0x20 && c <= 0x7F) ? static_cast<char>(c) : '.';
                }
                line += "\n";
                Flush(out, line);
            }
            break;
        }
        case BUSH_BIN_ENC:
            Append(line, "(%d) = \n", static_cast<int>(node.Bins()[static_cast<size_t>(i)].Length()));
            Flush(out, line);
            break;
        default:
            line += "\n";
            Flush(out, line);
            break;
        }
    }
}

void ReportNodes(const BushPack& pack, FILE* out, int depth, bool secret) {
    for (const BushNode& node : pack)
        ReportNode(node, out, depth, secret);
}
} // namespace

bool BushIsPasswordName(const char* name) {
    if (!name)
        return false;
    std::string lower(name);
    // Only ASCII letters are lowered, so the result does not depend on the locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower.find("passw") != std::string::npos || lower.find("pwd") != std::string::npos;
}

int BushReportPack(const BushPack* pack, const char* path, FILE* out, int depth) {
    if (!pack)
        return -1;
    // A path counts only at depth 0 and then takes the place of out. The inner call gets no path,
    // so it goes on to write, and the file is closed whatever it returns.
    if (depth == 0 && path && *path) {
        FILE* f = std::fopen(path, "w+");
        if (!f)
            return -1;
        int r = BushReportPack(pack, nullptr, f, 0);
        std::fclose(f);
        return r;
    }
    if (!out)
        return -1;
    std::string line;
    if (depth == 0) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm lt{};
        localtime_r(&ts.tv_sec, &lt);
        Append(line, "\nBush report (begin) %04i.%02i.%02i_%02i:%02i:%02i.%03i\n\n", lt.tm_year + 1900,
               lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec,
               static_cast<int>(ts.tv_nsec / 1000000));
        Flush(out, line);
        // Left without a newline: ReportPackBody completes it to "pack[0] encryption = ...".
        Append(line, "pack[0] %s", "");
    }
    ReportPackBody(*pack, out, line, depth + 1, false);
    if (depth == 0) {
        line = "\nBush report (end)\n";
        Flush(out, line);
    }
    return 0;
}

// Moves to the end first, so the report is appended wherever the file stood; a stream that cannot
// seek gives -1. The file stays open for the caller.
int BushPack::WriteReport(FILE* file) const {
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    return BushReportPack(this, nullptr, file, 0);
}
