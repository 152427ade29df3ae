#pragma once
// Opening a file for reading only when it is a regular file.

#include <string>

namespace kite {

// A read-only, close-on-exec descriptor of `path` when it names a regular
// file; -1 otherwise (missing, unreadable, a directory, a device, a FIFO). The
// open itself does not block, so a FIFO under the name cannot stall the
// caller waiting for a writer; the descriptor returned is blocking again.
int openRegularFileForReading(const std::string& path);

} // namespace kite
