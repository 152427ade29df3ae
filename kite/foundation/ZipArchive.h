#pragma once
// Opening a zip archive for minizip over a descriptor already open.
//
// minizip reads an archive in many small steps, each after a seek (a header
// field, an extra field, the next entry's header). Through a stdio stream
// every seek drops the stream's buffer, so each step is a system call or two;
// an archive that claims long extra fields past its end costs tens of
// thousands of them. Here the archive is read through a buffer of its own
// with the position kept in memory: a seek costs nothing, reads within the
// buffer make no call, and nothing past the file's size (taken when it is
// opened) is asked of the system.

#include <minizip/unzip.h>

namespace kite {

// The archive in `fd` (a regular file open for reading), or nullptr when it
// is not a zip archive. Takes `fd` in every case: unzClose closes it, and a
// failure closes it at once. `name` is for minizip's own use only.
unzFile openZipArchive(int fd, const char* name);

} // namespace kite
