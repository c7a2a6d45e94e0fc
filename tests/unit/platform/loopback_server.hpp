#pragma once
// Test support: a private temporary folder, a throw-away CA, and the loopback HTTP(S) server of
// tests/fixtures/test_server.py run as a real child process on a free port.

#include "../run_program.hpp"
#include "../temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zolvane::testing {

using unit_test::TempDir;

// A loopback port that nobody listens on now.
inline int closed_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline std::string fixture(const char* name) {
    return std::string(ZOLVANE_FIXTURES) + "/" + name;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string to_base64(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

using unit_test::run_program;

// ca.pem, server.pem and server.key (for 127.0.0.1) in `dir`, made with openssl.
inline void make_test_ca(const std::filesystem::path& dir) {
    if (!run_program({fixture("make_test_ca.sh"), dir.string()}))
        throw std::runtime_error("make_test_ca.sh failed");
}

// A self-signed server.pem, server.key and server.der (for 127.0.0.1) in `dir`; each call
// makes a new key, so two folders hold two different certificates.
inline void make_self_signed(const std::filesystem::path& dir) {
    if (!run_program({fixture("make_self_signed.sh"), dir.string()}))
        throw std::runtime_error("make_self_signed.sh failed");
}

// Starts a fixture that prints the port it listens on as its first line; the child's pid goes
// to `pid` (-1 when it could not start or said nothing).
inline int start_port_reporter(std::vector<std::string> args, pid_t& pid) {
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        pid = -1;
        throw std::runtime_error("cannot start " + args.at(1));
    }
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(out[0]);
    if (line.empty()) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        throw std::runtime_error(args.at(1) + " did not report its port");
    }
    return std::stoi(line);
}

class LoopbackServer {
public:
    // `tls_dir` holds the files of make_test_ca when the server is to speak HTTPS; `extra` are
    // further options of test_server.py (--port, --log).
    LoopbackServer(const nlohmann::json& routes, const std::filesystem::path& dir,
                   const std::filesystem::path& tls_dir = {},
                   const std::vector<std::string>& extra = {})
        : m_scheme(tls_dir.empty() ? "http" : "https") {
        const auto routes_file = dir / ("routes-" + std::to_string(counter()++) + ".json");
        write_file(routes_file, routes.dump());
        std::vector<std::string> args{"python3", fixture("test_server.py"), routes_file.string()};
        if (!tls_dir.empty()) {
            args.insert(args.end(), {"--tls", (tls_dir / "server.pem").string(),
                                     (tls_dir / "server.key").string()});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        m_port = start_port_reporter(args, m_pid);
    }
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
    }

    std::string m_scheme;
    pid_t m_pid = -1;
    int m_port = 0;
};

// The HTTPS proxy of tests/fixtures/tls_connect_proxy.py: TLS with `tls_dir`'s server.pem and
// server.key, CONNECT to loopback ports only; `log` lists each CONNECT target.
class LoopbackHttpsProxy {
public:
    LoopbackHttpsProxy(const std::filesystem::path& tls_dir, const std::filesystem::path& log) {
        m_port = start_port_reporter({"python3", fixture("tls_connect_proxy.py"),
                                      (tls_dir / "server.pem").string(),
                                      (tls_dir / "server.key").string(), "--log", log.string()},
                                     m_pid);
    }
    ~LoopbackHttpsProxy() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    LoopbackHttpsProxy(const LoopbackHttpsProxy&) = delete;
    LoopbackHttpsProxy& operator=(const LoopbackHttpsProxy&) = delete;

    // As https_proxy takes it.
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port); }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace zolvane::testing
