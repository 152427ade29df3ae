#pragma once
// The main loop's guard against fault signals.
//
// The handlers are installed once with sigaction. A fault signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) raised on the main thread
// while a guarded turn runs only records the signal and the raw return
// addresses and jumps back to the start of the turn; the turn then writes the
// "sig_catch" line with the backtrace under the tagged-log category "crash",
// sleeps and reports the turn as lost. A fault anywhere else gets the
// signal's default action (after one line on standard error). SIGPIPE is
// ignored; termination signals keep their default action.
//
// Built with KITE_CRASH_GUARD=0 (sanitizer and debugger builds) nothing is
// installed except the SIGPIPE setting and a turn simply runs.

#include <chrono>
#include <functional>

namespace kite {
namespace CrashGuard {

// True when the guard is compiled in.
bool isAvailable();

// Installs the handlers (once) and takes the calling thread as the main
// thread. Called by the first guarded turn; may be called earlier.
void install();

// Runs `turn` as one guarded turn. True when it ran to its end; false when a
// fault signal cut it short (logged, and the pause already taken).
bool runTurn(const std::function<void()>& turn);

// True while a guarded turn runs (on the main thread).
bool inTurn();

// How long a lost turn pauses before the next one (50 ms by default).
void setPauseAfterFault(std::chrono::milliseconds pause);

} // namespace CrashGuard
} // namespace kite
