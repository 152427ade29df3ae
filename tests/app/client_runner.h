#pragma once
// Runs the real kite-client program on a temporary bundle and writable
// directory and collects its exit status, standard output and standard error.
// Beside the runner stand the helpers its tests share: the client's console
// port and connection, the environment it inherits, a watch for frames that
// stop coming, what a test's script and bundle are made of, and a reader of
// the pixels it writes.

#include "kite/platform/FileUtilsLinux.h"
#include "kite/renderer/Image.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KITE_CLIENT_BINARY
#error "KITE_CLIENT_BINARY must name the kite-client program"
#endif

struct ClientRun {
    int status = -1;  // the exit status; -1 when it was killed or did not end in time
    std::string out;
    std::string err;
};

// A free loopback port (free when asked; the client binds it right after).
inline int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// A console connection on the loopback port; -1 when it cannot connect, with
// errno telling why. The console reads what arrives while the connection is
// open.
inline int connectConsole(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        const int why = errno;
        close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

// How many times `what` stands in the text (overlaps counted).
inline size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A Lua string literal.
inline std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

// An environment variable set for the test's life (the client inherits it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct Pixel {
    int r, g, b;
};

// Pixel (x, y) of an image file (a screenshot, a save), y from the top;
// nullopt when it cannot be read whole.
inline std::optional<Pixel> pixelOf(const std::string& path, int x, int y)
{
    kite::FileUtilsLinux::registerFactory();
    kite::Image* image = kite::Image::poolNew();
    std::optional<Pixel> pixel;
    if (image->initWithImageFullPath(path) && x < image->getWidth() && y < image->getHeight()) {
        const size_t bpp = image->getDataLen() / (static_cast<size_t>(image->getWidth()) * image->getHeight());
        const unsigned char* p = image->getData() + (static_cast<size_t>(y) * image->getWidth() + x) * bpp;
        pixel = Pixel{p[0], p[1], p[2]};
    }
    image->release();
    return pixel;
}

// For a client in a window, for the test's life: the leak checker leaves out
// the window system's GL driver. The driver is unloaded when the client
// ends, so its own allocations come from an unknown module that no
// suppression can name; the headless runs check the client's leaks.
inline ScopedEnv noDriverLeakChecks()
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return ScopedEnv("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kite_client_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        bundle = base + "/bundle/";
        writable = base + "/writable/";
        std::filesystem::create_directories(bundle);
        std::filesystem::create_directories(writable);
    }

    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }

    // A file of the bundle (path relative to its root).
    void bundleFile(const std::string& path, const std::string& text) { kite_test::spit(bundle + path, text); }
    void writableFile(const std::string& path, const std::string& text) { kite_test::spit(writable + path, text); }

    // An 8 x 8 white PNG in the bundle (path relative to its root); whether
    // it was written.
    bool bundleImage(const std::string& path)
    {
        kite::FileUtilsLinux::registerFactory();
        std::vector<unsigned char> pixels(8 * 8 * 4, 255);
        kite::Image* image = kite::Image::poolNew();
        const bool written =
            image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8, false) &&
            image->saveToFile(bundle + path, false);
        image->release();
        return written;
    }

    // Runs the client with --bundle and --writable set and `extra` after
    // them. `during` runs (on this thread) while the client runs, with its
    // process id and a reader of its standard output so far; it returns when
    // it is done with the process. Bounded: a client still running after
    // `timeout` is killed.
    ClientRun run(const std::vector<std::string>& extra,
                  const std::function<void(pid_t, const std::function<std::string()>&)>& during = {},
                  std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        std::vector<std::string> args = {KITE_CLIENT_BINARY, "--bundle", bundle, "--writable", writable};
        args.insert(args.end(), extra.begin(), extra.end());
        return runArgs(args, during, timeout);
    }

    ClientRun runArgs(const std::vector<std::string>& args,
                      const std::function<void(pid_t, const std::function<std::string()>&)>& during = {},
                      std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        const std::string outPath = base + "/stdout";
        const std::string errPath = base + "/stderr";
        ClientRun result;
        // Everything the child needs is made before the fork: it only opens,
        // duplicates and executes.
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0) {
                _exit(127);
            }
            dup2(out, 1);
            dup2(err, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            return result;
        }
        if (during) {
            during(pid, [outPath] { return kite_test::slurp(outPath); });
        }
        auto deadline = std::chrono::steady_clock::now() + timeout;
        int wstatus = 0;
        for (;;) {
            pid_t done = waitpid(pid, &wstatus, WNOHANG);
            if (done == pid) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
                ADD_FAILURE() << "kite-client did not end in time";
                wstatus = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (wstatus != -1 && WIFEXITED(wstatus)) {
            result.status = WEXITSTATUS(wstatus);
        }
        result.out = kite_test::slurp(outPath);
        result.err = kite_test::slurp(errPath);
        return result;
    }

    // Waits (bounded) until the client's output so far holds `text`.
    static bool waitForOutput(const std::function<std::string()>& output, const std::string& text,
                              std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (output().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Watches the running client `pid` until it ends, giving `each` (when
    // set) its output so far and whether that changed since the last poll.
    // A client whose output stops changing for a minute is stalled (frames
    // that no longer come): it is killed. Whether it was.
    static bool watchForStall(pid_t pid, const std::function<std::string()>& output,
                              std::chrono::milliseconds poll,
                              const std::function<void(const std::string&, bool)>& each = {})
    {
        std::string last;
        auto since = std::chrono::steady_clock::now();
        for (;;) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid) {
                return false;  // ended: the runner collects it
            }
            const std::string now = output();
            if (each) {
                each(now, now != last);
            }
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(60)) {
                kill(pid, SIGKILL);
                return true;
            }
            std::this_thread::sleep_for(poll);
        }
    }

    // The lines of a text.
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> out;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

    // The lines of a text that hold any of the needles, in order.
    static std::vector<std::string> linesWith(const std::string& text, std::initializer_list<std::string_view> needles)
    {
        std::vector<std::string> out;
        for (std::string& line : lines(text)) {
            for (std::string_view needle : needles) {
                if (line.find(needle) != std::string::npos) {
                    out.push_back(std::move(line));
                    break;
                }
            }
        }
        return out;
    }

    std::string base;
    std::string bundle;
    std::string writable;
};
