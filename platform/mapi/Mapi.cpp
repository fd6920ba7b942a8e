/*
 * Turns a MAPI message into a MIME mail and hands it on by one of three routes. MAPISendMail first
 * checks the recipients and subject and reads the attachments, so a bad message fails before
 * anything is written or started. It then takes the first route that applies: a file in the outbox
 * folder when mail.conf switches that on, xdg-email when a dialog is asked for, or else sendmail.
 * OpenMailto follows the same outbox switch for a plain address, and Run starts the outside
 * programs for both.
 */
#include "Mapi.h"

#include "ConfigText.h"

#include "Root.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace dict::mapi {
// The line has to equal "outbox=1" exactly as ConfigLines returns it; another value or a missing
// line leaves the outbox off.
bool MailConfOutbox(const std::string& text) {
    for (const std::string& line : dict::ConfigLines(text))
        if (line == "outbox=1")
            return true;
    return false;
}

namespace {
bool OutboxOn() {
    return MailConfOutbox(dict::ReadConfigText(dict::ConfigDir() + "/mail.conf"));
}

// Refuses control characters, CR and LF among them, since a line break in a header value would
// begin a new header. Bytes from 0x80 up pass, so UTF-8 text is accepted.
bool Clean(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// The name stands in only when the address pointer is null; an empty address stays empty and is
// refused by the caller.
std::string Address(const MapiRecipDesc& r) {
    std::string a = r.lpszAddress ? r.lpszAddress : (r.lpszName ? r.lpszName : "");
    if (a.rfind("SMTP:", 0) == 0 || a.rfind("smtp:", 0) == 0)
        a = a.substr(5);
    return a;
}

std::string Base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0, line = 0;
    while (i < in.size()) {
        // Three bytes fill 24 bits, which are cut into four 6-bit indexes; n counts the bytes
        // really present, and "=" pads the rest. "M" alone gives "TQ==".
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        size_t n = 1;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8, ++n;
        if (i + 2 < in.size())
            v |= static_cast<unsigned char>(in[i + 2]), ++n;
        out += t[(v >> 18) & 63];
        out += t[(v >> 12) & 63];
        out += n > 1 ? t[(v >> 6) & 63] : '=';
        out += n > 2 ? t[v & 63] : '=';
        i += 3;
        // 19 groups of 4 make 76 characters, the longest encoded line that MIME allows.
        if (++line == 19) {
            out += "\r\n";
            line = 0;
        }
    }
    return out;
}

// Adds a CR only where one is lacking: "a\nb\r\n" becomes "a\r\nb\r\n".
std::string CrLf(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            out += '\r';
        out += s[i];
    }
    return out;
}

// Runs a program found through PATH, with no shell in between, and waits for it. Returns its exit
// code, or -1 if it could not be started or did not exit normally. With input, the text is fed to
// its standard input.
int Run(const std::vector<std::string>& args, const std::string* input) {
    int pipefd[2] = {-1, -1};
    if (input && pipe(pipefd) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (input) {
        posix_spawn_file_actions_adddup2(&fa, pipefd[0], 0);
        // The child must not keep the write end, or it would never see the end of its own input.
        posix_spawn_file_actions_addclose(&fa, pipefd[1]);
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (input) {
        close(pipefd[0]);
        if (rc == 0) {
            size_t off = 0;
            while (off < input->size()) {
                ssize_t w = write(pipefd[1], input->data() + off, input->size() - off);
                if (w <= 0)
                    break;
                // A write to a pipe may take only part of the data, so the next one goes on from
                // here.
                off += static_cast<size_t>(w);
            }
        }
        // Closing the write end is what tells the child that the input is complete, so it has to
        // come before the wait.
        close(pipefd[1]);
    }
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

std::string OutboxDir() { return dict::SubDir(dict::DataDir(), "outbox"); }

bool MailAvailable() {
    return OutboxOn() || access("/usr/sbin/sendmail", X_OK) == 0 || access("/usr/bin/xdg-email", X_OK) == 0;
}
} // namespace dict::mapi

using namespace dict::mapi;

ULONG MAPISendMail(LHANDLE, ULONG_PTR, MapiMessage* m, ULONG flags, ULONG) {
    if (!m)
        return MAPI_E_FAILURE;
    std::vector<std::string> to, cc, bcc;
    for (ULONG i = 0; i < m->nRecipCount && m->lpRecips; ++i) {
        std::string a = Address(m->lpRecips[i]);
        if (a.empty() || !Clean(a) || a[0] == '-')
            return MAPI_E_INVALID_RECIPS;  // no header or option injection through an address
        switch (m->lpRecips[i].ulRecipClass) {
        case MAPI_TO: to.push_back(a); break;
        case MAPI_CC: cc.push_back(a); break;
        case MAPI_BCC: bcc.push_back(a); break;
        default: return MAPI_E_BAD_RECIPTYPE;
        }
    }
    std::string subject = m->lpszSubject ? m->lpszSubject : "";
    if (!Clean(subject))
        return MAPI_E_FAILURE;
    std::string body = m->lpszNoteText ? m->lpszNoteText : "";
    struct File {
        std::string path, name, data;
    };
    std::vector<File> files;
    for (ULONG i = 0; i < m->nFileCount && m->lpFiles; ++i) {
        File f;
        f.path = m->lpFiles[i].lpszPathName ? m->lpFiles[i].lpszPathName : "";
        std::ifstream in(f.path, std::ios::binary);
        if (!in)
            return MAPI_E_ATTACHMENT_NOT_FOUND;
        std::ostringstream ss;
        ss << in.rdbuf();
        f.data = ss.str();
        // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path becomes the
        // name.
        f.name = m->lpFiles[i].lpszFileName ? m->lpFiles[i].lpszFileName : f.path.substr(f.path.rfind('/') + 1);
        if (!Clean(f.name))
            return MAPI_E_ATTACHMENT_OPEN_FAILURE;
        files.push_back(std::move(f));
    }
    auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (auto& a : v)
            s += (s.empty() ? "" : ", ") + a;
        return s;
    };
    // the message in MIME form
    std::string eml;
    if (!to.empty())
        eml += "To: " + join(to) + "\r\n";
    if (!cc.empty())
        eml += "Cc: " + join(cc) + "\r\n";
    if (!bcc.empty())
        eml += "Bcc: " + join(bcc) + "\r\n";
    eml += "Subject: " + subject + "\r\nMIME-Version: 1.0\r\n";
    // The process id and this counter give each message of a run its own boundary; being atomic,
    // it also holds across threads.
    static std::atomic<unsigned> seq{0};
    std::string boundary = "=_dictsuite_" + std::to_string(getpid()) + "_" + std::to_string(++seq);
    if (files.empty()) {
        eml += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + CrLf(body) + "\r\n";
    } else {
        eml += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
        eml += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
               CrLf(body) + "\r\n";
        for (auto& f : files)
            eml += "--" + boundary + "\r\nContent-Type: application/octet-stream; name=\"" + f.name +
                   "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + f.name +
                   "\"\r\n\r\n" + Base64(f.data) + "\r\n";
        eml += "--" + boundary + "--\r\n";
    }
    if (OutboxOn()) {
        std::string dir = OutboxDir();
        // Takes the lowest free number, so existing mails are kept: with mail1.eml and mail2.eml
        // present, the new one is mail3.eml.
        for (unsigned n = 1; n < 100000; ++n) {
            std::string path = dir + "/mail" + std::to_string(n) + ".eml";
            if (access(path.c_str(), F_OK) == 0)
                continue;
            std::ofstream out(path, std::ios::binary);
            out << eml;
            return out ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
        }
        return MAPI_E_FAILURE;
    }
    if (flags & MAPI_DIALOG) {
        std::vector<std::string> args{"xdg-email", "--utf8", "--subject", subject, "--body", body};
        for (auto& a : cc)
            args.insert(args.end(), {"--cc", a});
        for (auto& a : bcc)
            args.insert(args.end(), {"--bcc", a});
        for (auto& f : files)
            args.insert(args.end(), {"--attach", f.path});
        // Ends the options, so what follows is read as addresses.
        args.push_back("--");
        for (auto& a : to)
            args.push_back(a);
        int rc = Run(args, nullptr);
        // A negative result means that xdg-email did not start or did not end normally, and gets a
        // different code from an ordinary failure.
        return rc == 0 ? SUCCESS_SUCCESS : rc < 0 ? MAPI_E_LOGIN_FAILURE : MAPI_E_FAILURE;
    }
    // Only this route needs a recipient: the outbox just stores the message, and in a dialog the
    // user can still add one.
    if (to.empty() && cc.empty() && bcc.empty())
        return MAPI_E_INVALID_RECIPS;
    // With -t sendmail takes the recipients from the To, Cc and Bcc headers; -oi keeps a line with
    // a single dot from ending the message.
    int rc = Run({"/usr/sbin/sendmail", "-t", "-oi"}, &eml);
    return rc == 0 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}

// Spaces, control characters, "?" and "&" are refused because the address goes into the URL
// unescaped, where "?" would start extra fields such as a subject or body.
bool dict::mapi::OpenMailto(const std::string& address) {
    if (address.empty() || address[0] == '-')
        return false;
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f || c == '?' || c == '&')
            return false;
    std::string url = "mailto:" + address;
    if (OutboxOn()) {
        std::ofstream out(OutboxDir() + "/mailto.txt", std::ios::binary);
        out << url << "\n";
        return static_cast<bool>(out);
    }
    return Run({"xdg-open", url}, nullptr) == 0;
}
