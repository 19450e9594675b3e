// SPDX-License-Identifier: MIT
// The process's own streams: descriptors 0 to 2 at start-up and standard output
// at exit. Each system has its own start-up (standard_streams_posix.cpp,
// standard_streams_win.cpp).
#ifndef VARNEL_APP_STANDARD_STREAMS_HPP
#define VARNEL_APP_STANDARD_STREAMS_HPP

namespace varnel {

// Fills each of descriptors 0, 1 and 2 that is closed, so that no file the run
// opens takes one of their numbers and receives console text: on POSIX systems
// with an empty file of the run's own that no path names (or /dev/null where
// the system has none), on Windows with NUL. Returns whether standard output
// was closed.
bool fill_closed_standard_streams();

// Whether descriptor fd leads to the file that fill_closed_standard_streams put
// in place of a closed stream (through /dev/stdout, say): text written there
// goes nowhere. POSIX systems only, where a path can reach a descriptor.
bool leads_to_filled_stream(int fd);

// Past a file size limit a write then fails with EFBIG, which the run reports,
// instead of the process being killed mid-file (POSIX: SIGXFSZ is ignored;
// Windows has no such signal, a write there fails by itself).
void let_oversized_writes_fail();

// Flushes and closes standard output. When the console text did not all arrive
// (standard output closed at start, a full device, a broken pipe with SIGPIPE
// ignored), prints "varnel: write error on standard output: REASON" on standard
// error and returns status_console_lost in place of success; a failed run's
// status stays.
int close_console(int status, bool console_was_closed);

} // namespace varnel

#endif
