#pragma once
// The client program: reads the command line, sets up the files and the
// vendor services' fakes, launches the game and runs its frames.
//
// Exit status: 0 after the frames asked for or when the game exits, 1 when
// "lua/main.lua" fails (the tagged log is then written to standard error),
// 2 for a bad command line.

namespace inf {

// The services' settings file, read from the bundle root when present.
constexpr const char* kServiceSettingsFile = "platform.json";

int client_main(int argc, char** argv);

} // namespace inf
