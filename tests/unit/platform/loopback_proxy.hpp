/*
 * Runs the loopback forward-proxy fixture as a child process for as long as the object lives. The
 * constructor spawns python3 with the child's stdout on a pipe and reads the first line as the
 * port. If that line is empty, it kills the child and throws. stop() kills and reaps the child,
 * and the destructor calls it. Copying is deleted so that only one object owns a given pid.
 */
#pragma once
// Test support: the loopback forward proxy of tests/fixtures/test_proxy.py as a real child
// process on a free port, optionally asking for a password, logging every request.

#include "loopback_server.hpp"

namespace zolvane::testing {

class LoopbackProxy {
public:
    struct Password {
        std::string user;
        std::string password;
        std::string realm;
    };

    // Logs to `log`; asks for `password` (HTTP Basic, 407) when given.
    explicit LoopbackProxy(const std::filesystem::path& log,
                           const std::optional<Password>& password = std::nullopt) {
        std::vector<std::string> args{"python3", fixture("test_proxy.py"), "--log", log.string()};
        if (password)
            args.insert(args.end(),
                        {"--auth", password->user, password->password, password->realm});
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        // O_CLOEXEC keeps both pipe ends out of the child, and the dup2 action gives the child a
        // stdout copy of the write end that survives exec.
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int spawned =
            posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so that read returns end-of-file if the child exits
        // before printing a port.
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start the test proxy");
        }
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        close(out[0]);
        if (line.empty()) {
            stop();
            throw std::runtime_error("the test proxy did not report its port");
        }
        m_port = std::stoi(line);
    }
    ~LoopbackProxy() { stop(); }
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    int port() const { return m_port; }

private:
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            // Reaping after SIGKILL leaves no zombie, and the wait is retried whenever a signal
            // interrupts it.
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
    }

    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace zolvane::testing
