// SPDX-License-Identifier: MIT
// The process's own streams: descriptors 0 to 2 at start-up and standard output
// at exit.
#ifndef VARNEL_APP_STANDARD_STREAMS_HPP
#define VARNEL_APP_STANDARD_STREAMS_HPP

namespace varnel {

// Fills each of descriptors 0, 1 and 2 that is closed, so that no file the run
// opens takes one of their numbers and receives console text: with an empty
// file of the run's own that no path names (or /dev/null where the system has
// none). Returns whether standard output was closed.
bool fill_closed_standard_streams();

// Whether descriptor fd leads to the file that fill_closed_standard_streams put
// in place of a closed stream (through /dev/stdout, say): text written there
// goes nowhere.
bool leads_to_filled_stream(int fd);

// Flushes and closes standard output. When the console text did not all arrive
// (standard output closed at start, a full device, a broken pipe with SIGPIPE
// ignored), prints "varnel: write error on standard output: REASON" on standard
// error and returns status_console_lost in place of success; a failed run's
// status stays.
int close_console(int status, bool console_was_closed);

} // namespace varnel

#endif
