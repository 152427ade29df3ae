#pragma once
// An Xvfb server of a test's own, for the tests of window mode. Tests skip
// themselves when findXvfb finds no binary.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kite_test {

// The Xvfb binary on PATH; empty when there is none.
inline std::string findXvfb()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return std::string();
}

// An Xvfb of our own on a display number it picks itself (-displayfd).
class PrivateXServer {
public:
    // Empty error when the server is up.
    std::string start(const std::string& binary)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return "pipe failed";
        }
        _pid = fork();
        if (_pid < 0) {
            return "fork failed";
        }
        if (_pid == 0) {
            // The write end must survive the exec.
            const int out = dup(fds[1]);
            const std::string fd = std::to_string(out);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
            execl(binary.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
                  "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        for (int waited = 0; waited < 20000;) {
            pollfd p{fds[0], POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            waited += 100;
            if (ready <= 0) {
                continue;
            }
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, size_t(n));
            if (number.find('\n') != std::string::npos) {
                break;
            }
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
            number.pop_back();
        }
        if (number.empty()) {
            return "Xvfb did not report a display";
        }
        _display = ":" + number;
        return std::string();
    }

    ~PrivateXServer()
    {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(_pid, &status, WNOHANG) == 0; ++i) {
                usleep(50 * 1000);
            }
            if (waitpid(_pid, &status, WNOHANG) == 0) {
                kill(_pid, SIGKILL);
                waitpid(_pid, &status, 0);
            }
        }
    }

    const std::string& display() const { return _display; }

private:
    pid_t _pid = -1;
    std::string _display;
};

} // namespace kite_test
