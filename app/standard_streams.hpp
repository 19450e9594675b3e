// SPDX-License-Identifier: MIT
// The process's own streams: descriptors 0 to 2 at start-up and standard output
// at exit.
#ifndef VARNEL_APP_STANDARD_STREAMS_HPP
#define VARNEL_APP_STANDARD_STREAMS_HPP

namespace varnel {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file the run opens takes one of their numbers and receives console text.
// Returns whether standard output was closed.
bool fill_closed_standard_streams();

// Flushes and closes standard output. When the console text did not all arrive
// (standard output closed at start, a full device, a broken pipe with SIGPIPE
// ignored), prints "varnel: write error on standard output: REASON" on standard
// error and returns status_console_lost in place of success; a failed run's
// status stays.
int close_console(int status, bool console_was_closed);

} // namespace varnel

#endif
