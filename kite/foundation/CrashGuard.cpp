/*
 * Turns a fault signal raised on the main thread during a frame turn into a logged, lost turn.
 * install registers the handler and records the main thread; runTurn sets the jump point, raises
 * s_inTurn and calls the turn. On a fault the handler stores the signal and the frames in static
 * memory and jumps back into runTurn, which does the formatting, logging and pausing outside the
 * handler.
 */
#include "kite/foundation/CrashGuard.h"

#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kite {
namespace CrashGuard {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kMaxFrames = 64;

std::atomic<bool> s_installed{false};
std::atomic<long> s_mainThread{0};
std::atomic<long> s_pauseMs{50};

// Written by the handler, read after the jump: plain memory, no allocation.
sigjmp_buf s_jumpPoint;
// Nonzero only while s_jumpPoint belongs to a live runTurn call; the handler must not jump
// otherwise.
volatile sig_atomic_t s_inTurn = 0;
volatile sig_atomic_t s_caughtSignal = 0;
void* s_frames[kMaxFrames];
volatile int s_frameCount = 0;

long currentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

// "kite: signal N outside a frame turn\n" with write(2) only.
void writeFatalLine(int signal)
{
    char line[64];
    const char head[] = "kite: signal ";
    const char tail[] = " outside a frame turn\n";
    size_t length = 0;
    std::memcpy(line, head, sizeof head - 1);
    length += sizeof head - 1;
    char digits[12];
    int count = 0;
    unsigned value = static_cast<unsigned>(signal);
    // Digits come out last first, so 31 is stored as 1, 3 and the loop below copies them back in
    // reverse.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 11);
    while (count > 0) {
        line[length++] = digits[--count];
    }
    std::memcpy(line + length, tail, sizeof tail - 1);
    length += sizeof tail - 1;
    ssize_t ignored = ::write(STDERR_FILENO, line, length);
    (void)ignored;
}

void faultHandler(int signal, siginfo_t* /*info*/, void* /*context*/)
{
    if (s_inTurn != 0 && currentThreadId() == s_mainThread.load(std::memory_order_relaxed)) {
        // Cleared before backtrace runs, so a different fault signal raised in there takes the
        // fatal path and does not enter this branch again.
        s_inTurn = 0;
        s_caughtSignal = signal;
        s_frameCount = backtrace(s_frames, kMaxFrames);
        siglongjmp(s_jumpPoint, 1);
    }
    // Not ours to recover: the signal's default action, now.
    writeFatalLine(signal);
    struct sigaction restore;
    std::memset(&restore, 0, sizeof restore);
    restore.sa_handler = SIG_DFL;
    sigemptyset(&restore.sa_mask);
    sigaction(signal, &restore, nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending and the default
    // action follows once the handler returns.
    raise(signal);
}

} // namespace

bool isAvailable()
{
    return KITE_CRASH_GUARD != 0;
}

void install()
{
    bool expected = false;
    // Only the first caller gets past this exchange, and its thread counts as the main thread from
    // then on.
    if (!s_installed.compare_exchange_strong(expected, true)) {
        return;
    }
    s_mainThread.store(currentThreadId(), std::memory_order_relaxed);

    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With SIGPIPE ignored, a write to a closed socket or pipe fails with EPIPE and does not end
    // the process. This is set even when the guard is compiled out.
    sigaction(SIGPIPE, &ignore, nullptr);

    if (!isAvailable()) {
        return;
    }
    // backtrace loads its unwinder on first use, which allocates: do it now,
    // outside any handler.
    void* warm[4];
    backtrace(warm, 4);

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = faultHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : kFaultSignals) {
        sigaction(signal, &action, nullptr);
    }
}

bool inTurn()
{
    return s_inTurn != 0;
}

void setPauseAfterFault(std::chrono::milliseconds pause)
{
    s_pauseMs.store(static_cast<long>(pause.count()), std::memory_order_relaxed);
}

bool runTurn(const std::function<void()>& turn)
{
    install();
    if (!isAvailable() || s_inTurn != 0 ||
        currentThreadId() != s_mainThread.load(std::memory_order_relaxed)) {
        // No guard, a nested turn (the outer one holds the jump point), or
        // not the main thread: the turn runs as it is.
        turn();
        return true;
    }
    // The second argument saves the signal mask. The jump restores it, which unblocks the caught
    // signal; left blocked, the same fault in a later turn could not reach the handler.
    if (sigsetjmp(s_jumpPoint, 1) != 0) {
        ktobjLogRecord record;
        int count = s_frameCount;
        if (count > 0) {
            record.frames.assign(s_frames, s_frames + count);
        }
        const std::string text = formatBacktrace(record);
        cpp_log("crash", "sig_catch: %d\n%s\n", static_cast<int>(s_caughtSignal), text.c_str());
        const long pause = s_pauseMs.load(std::memory_order_relaxed);
        if (pause > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
        return false;
    }
    s_inTurn = 1;
    turn();
    s_inTurn = 0;
    return true;
}

} // namespace CrashGuard
} // namespace kite
