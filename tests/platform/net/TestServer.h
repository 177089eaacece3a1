// Starts tests/platform/net/http_server.py on 127.0.0.1 and a free port for the transfer tests,
// and kills it when the test is done with it (or the test process dies).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace velum::test {

// A python3 http_server.py process; it prints its port once it listens.
class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { stop(); }

    bool start(const std::vector<std::string>& extraArgs)
    {
        std::string script = std::string(VELUM_SOURCE_DIR) + "/tests/platform/net/http_server.py";
        int out[2];
        if (pipe(out) != 0) {
            m_error = "pipe failed";
            return false;
        }
        std::vector<std::string> args = {"python3", script};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            // The server goes with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execvp("python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        if (m_pid < 0) {
            m_error = "fork failed";
            return false;
        }
        // "PORT <n>\n", waiting at most the hang bound for the interpreter to start.
        std::string line;
        auto begun = std::chrono::steady_clock::now();
        while (line.find('\n') == std::string::npos
            && std::chrono::steady_clock::now() - begun < std::chrono::seconds(60)) {
            pollfd p {m_out, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0)
                continue;
            char buf[64];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, size_t(n));
        }
        if (line.rfind("PORT ", 0) != 0) {
            m_error = "the server did not start; it printed \"" + line + "\"";
            return false;
        }
        m_port = std::atoi(line.c_str() + 5);
        return m_port > 0;
    }

    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_out >= 0) {
            close(m_out);
            m_out = -1;
        }
    }

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_error;
};

} // namespace velum::test
