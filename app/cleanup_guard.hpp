// SPDX-License-Identifier: MIT
// What a signal must undo while the run owns a file: the temporary file it
// made and the regular file it writes in place. This is the only static state
// of the output file on POSIX systems, the only state its signal handler sees.
// The tool has one other: the identity of the file that fills closed standard
// streams (standard_streams_posix.cpp), set at start-up, before any file is
// opened, and read when the path is opened, so that a path reaching such a
// stream is refused; no handler reads it. (On Windows, what the console
// handler must reach is static in output_file_win.cpp, for the same reason as
// here.) POSIX only.
#ifndef VARNEL_APP_CLEANUP_GUARD_HPP
#define VARNEL_APP_CLEANUP_GUARD_HPP

#include <signal.h>
#include <sys/types.h>

namespace varnel {

// Catches every signal that would end the run while it owns a file and is at
// its default action (one the caller ignores stays ignored, one it handles
// stays handled): the handler undoes what is armed, then the signal ends the
// process as it would have.
void install_cleanup_handlers();

// Gives every caught signal back its earlier action; nothing may be armed.
void restore_signal_actions();

// Blocks the caught signals while the run's state and its files change
// together.
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous_;
};

// The temporary file name in folder, identified by device and inode, is the
// run's own: removed by undo_armed (only while it is still that file). Call
// inside a SignalBlock, as with the others below.
void arm_temporary(int folder, const char* name, dev_t device, ino_t inode);
void disarm_temporary();

// The regular file written in place is emptied by undo_armed, through a
// descriptor of its own (taken over here, closed by disarm_in_place).
void arm_in_place(int fd);
void disarm_in_place();

// Removes the armed temporary file and empties the armed file written in
// place, then disarms both. Uses only async-signal-safe calls.
void undo_armed();

// Removes the armed temporary file (only while it is still the run's own) and
// disarms it. Returns 0, or the errno of a removal that failed.
int remove_armed_temporary();

} // namespace varnel

#endif
