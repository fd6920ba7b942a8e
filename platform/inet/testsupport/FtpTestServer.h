#pragma once
// Test helper: a real FTP server (pyftpdlib, run by Debian's own python3) on 127.0.0.1 and a
// free port, serving a folder of the test's root. Optionally with TLS offered (a self-signed
// certificate for 127.0.0.1 made here with openssl) or refusing uploads.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dict::test {
class FtpTestServer {
public:
    struct Options {
        bool tls = false;
        bool refuseUpload = false;
        int port = 0;      // 0: a free one
        int readLimit = 0; // uploads at this many bytes a second (0: as fast as they come)
    };

    // work: a folder for the server's files (served folder "ftp", certificate, port file).
    FtpTestServer(const std::string& work, Options options)
        : m_work(work), m_options(options), m_port(options.port) {
        m_root = work + "/ftp";
        ::mkdir(work.c_str(), 0700);
        ::mkdir(m_root.c_str(), 0700);
        if (options.tls) {
            m_cert = work + "/cert.pem";
            m_key = work + "/key.pem";
            const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                    " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                    m_key + "' -out '" + m_cert + "' >/dev/null 2>&1";
            m_ok = std::system(cmd.c_str()) == 0;
            if (!m_ok)
                return;
        }
        Start();
    }
    ~FtpTestServer() { Stop(); }
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // Stops the server (a server that is down refuses connections); Start brings it back on
    // the same port.
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    void Start() {
        const std::string portFile = m_work + "/port";
        ::unlink(portFile.c_str());
        std::vector<std::string> args = {"/usr/bin/python3", Script(), "--root",     m_root,
                                         "--user",           "rec",    "--password", "s3cret w0rd",
                                         "--port-file",      portFile, "--port",     std::to_string(m_port)};
        if (m_options.tls) {
            args.insert(args.end(), {"--cert", m_cert, "--key", m_key});
        }
        if (m_options.refuseUpload)
            args.push_back("--refuse-upload");
        if (m_options.readLimit > 0)
            args.insert(args.end(), {"--read-limit", std::to_string(m_options.readLimit)});
        m_pid = ::fork();
        if (m_pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        m_ok = false;
        for (int i = 0; i < 200 && m_pid > 0; ++i) {
            std::ifstream in(portFile);
            int port = 0;
            if (in >> port && port > 0) {
                m_port = port;
                m_ok = true;
                return;
            }
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    bool Ok() const { return m_ok; }
    int Port() const { return m_port; }
    // The served folder (the FTP root "/").
    const std::string& Root() const { return m_root; }
    const std::string& CertFile() const { return m_cert; }
    static const char* User() { return "rec"; }
    static const char* Password() { return "s3cret w0rd"; }

private:
    // The build gives the script's absolute path (a name taken from __FILE__ may be relative to the
    // compiler's folder, not to the test's).
    static std::string Script() { return DICT_FTP_SERVER; }

    std::string m_work, m_root, m_cert, m_key;
    Options m_options;
    pid_t m_pid = -1;
    int m_port = 0;
    bool m_ok = false;
};
} // namespace dict::test
