// What the memory benchmarks share: a line of the process's status in KiB,
// and a measurement run in a child process of its own, so that it touches
// neither the parent's peak nor its GL.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace kite::bench {

// A line of /proc/self/status in KiB (0 when unknown): "VmHWM" for the peak
// resident memory so far, "VmRSS" for the resident memory now.
inline long statusKiB(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0;
    }
    const size_t length = std::strlen(field);
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// Runs measure() in a forked child and gives what it returned. False when
// there was no child, it failed, or its answer did not come whole (`out` is
// then left as it was).
template <class Result, class Measure>
bool runInChild(Measure measure, Result& out)
{
    static_assert(std::is_trivially_copyable_v<Result>, "the result crosses a pipe");
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        const Result measured = measure();
        const ssize_t written = write(fds[1], &measured, sizeof measured);
        _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
    }
    close(fds[1]);
    Result result;
    const bool whole = read(fds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
    }
    out = result;
    return true;
}

} // namespace kite::bench
