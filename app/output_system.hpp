// SPDX-License-Identifier: MIT
// What each system gives the output file's core (output_file.cpp): the
// primitives, and nothing of the sequence, in the way SQLite's VFS gives its
// pager xWrite, xTruncate and xSync. The core decides how a path is written
// and in which order the steps come; a system looks at a path, creates the
// temporary beside it, opens in place, cuts, syncs, renames over, copies
// what an old file carries, removes and says what an error means.
// output_file_posix.cpp and output_file_win.cpp implement it, one per build.
#ifndef VARNEL_APP_OUTPUT_SYSTEM_HPP
#define VARNEL_APP_OUTPUT_SYSTEM_HPP

#include "output_file.hpp"

#include <cstdio>

namespace varnel {

// What a system returns when the path changed under the run between its look
// and its open: the core looks again (a few times, then gives up).
constexpr int kLookAgain = -1;

// What stands at a path, as the system's look saw it.
struct PathLook {
    enum Kind {
        nothing, // no file: a new one is made
        regular, // an existing regular file
        other,   // a device, a FIFO, a terminal, a socket: written as it is
        kernel,  // what the kernel opens is not what the names show (a link on /proc): written in place through it
    } kind = nothing;
    int refused = 0;    // regular: why the file may not be written at all (nothing is touched then), or 0
    bool stays = false; // regular: it cannot be renamed over (a mount point, a folder that keeps every name, a
                        // sticky folder, standard output held on it): written in place
    bool keeps_names = false; // nothing: the folder keeps every name, so no temporary file could go: made directly
};

// The system's state of one output; created by system_new, freed by system_free.
OutputSystem* system_new();
void system_free(OutputSystem* sys);

// Starts and ends the guard that a signal or a console event meets while the
// run owns a file: what it must undo is armed by the primitives below.
void system_guard_start();
void system_guard_end(OutputSystem& sys, bool committed);

// Looks at what path leads to. Returns 0 with look filled, kLookAgain, or an
// error code with nothing touched.
int system_look(OutputSystem& sys, const char* path, PathLook& look);

// Creates the temporary file beside what the last look saw, armed for removal:
// replacing says whether it takes the place of an existing file (and so gets
// what that carries) or is a new one (and gets what a plain create gives).
// Sets file.mode to replace. Returns 0 or an error code.
int system_create_temporary(OutputFile& file, bool replacing);

// Whether a failure to create the temporary file means that the folder takes
// no new file while the file in it may still be written.
bool system_folder_refuses_new_files(int err);

// Opens what the last look saw for writing where it is, never emptying it;
// sets file.mode to in_place_file or in_place_stream. Returns 0, kLookAgain,
// or an error code (the system's own rules for what may be written in place
// among them) with nothing touched.
int system_open_in_place(OutputFile& file, const PathLook& look, const char* path);

// Opens the existing file that a temporary was made to replace, for writing
// in place after all, once the rename over it was refused. Returns 0 or an
// error code.
int system_reopen_replaced_in_place(OutputFile& file);

// Whether the file just opened in place is a standard stream that the tool
// filled at start (the text would go nowhere).
bool system_leads_to_filled_stream(const OutputSystem& sys);

// Takes the regular file opened in place (after system_attach_stream, or
// reopened after a refused rename): waits for another run that writes
// it in place, empties it, and arms it to be emptied should the run end
// early. Returns 0 or an error code, the file untouched then.
int system_take_in_place(OutputFile& file);

// Gives the open file to a stream (file.stream) that writes the text as the
// system writes text files. Returns 0 or an error code.
int system_attach_stream(OutputFile& file);

// Whether console writes into the file written in place, and pointing console
// at the null device.
bool system_console_is_the_file(const OutputFile& file, std::FILE* console);
int system_console_to_null(std::FILE* console);

// The steps of a commit, each returning 0 or an error code: the file written
// in place cut where the text ends; what the old file carried given to the
// temporary file (notes in file.notes what could not follow without a wider
// right); the file synced to the disk; the stream let go before the rename
// (closed where the rename goes by name); the temporary renamed over the
// final name, with the clean-up duty ended together with it for a signal or
// a console event; the text of the temporary copied into the file reopened
// in place; the folder synced after the rename.
int system_cut_at_end(OutputFile& file);
int system_carry_over(OutputFile& file);
int system_sync(OutputFile& file);
int system_let_stream_go(OutputFile& file);
int system_rename_over(OutputFile& file);
bool system_rename_refused(int err);
int system_copy_temporary_in_place(OutputFile& file);
int system_sync_folder(OutputFile& file);

// Closes the stream, or what is open without one. Returns 0 or an error code.
int system_close(OutputFile& file);

// Removes the armed temporary file (after a failure, or once its text was
// copied in place) and disarms it. Returns 0, or the error of a removal that failed.
int system_remove_temporary(OutputFile& file);

// After a failure: empties the armed file written in place and disarms it.
void system_empty_in_place(OutputFile& file);

} // namespace varnel

#endif
