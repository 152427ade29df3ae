#pragma once
// The client program: reads the command line, sets up the files and the
// vendor services' fakes, launches the game and runs its frames.
//
// Exit status: 0 after the frames asked for or when the game exits, 1 when
// "lua/main.lua" fails or the screenshot cannot be written, 2 for a bad
// command line (one line on standard error), 128 + N when signal N (SIGINT,
// SIGTERM, SIGHUP) ended the frames. --help and --version print to standard
// output and exit 0.
//
// At the end (also through system.exit or one of those signals) the
// tagged-log entries that no script collected are written to standard error,
// "[category] text" each; with --log every entry went there as it was logged
// instead, the scripts' print writes there too, and a binding call that no
// form takes is logged.

namespace inf {

// The services' settings file, read from the bundle root when present.
constexpr const char* kServiceSettingsFile = "platform.json";

int client_main(int argc, char** argv);

} // namespace inf
