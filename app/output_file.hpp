// SPDX-License-Identifier: MIT
// The output file of a run, one interface with an implementation per system
// chosen by the build. A regular file, new or existing, is written as a
// temporary file beside it and renamed over it only when complete, so the path
// always holds either the old text or the whole new text. Only what cannot be
// renamed over is written in place: a device, a FIFO, a terminal, a file whose
// folder takes no new file or refuses the rename. A failed write in place
// leaves a regular file empty, never holding a part of the text.
#ifndef VARNEL_APP_OUTPUT_FILE_HPP
#define VARNEL_APP_OUTPUT_FILE_HPP

#include <cstddef>
#include <cstdio>

namespace varnel {

// How the text reaches the path, decided by open_output.
enum class WriteMode {
    closed,          // nothing open: before open_output, after commit_output or discard_output
    replace,         // a temporary file beside the path, renamed over it once complete
    in_place_file,   // a regular file written where it is: emptied first, cut at the text's end, synced
    in_place_stream, // a device, a FIFO, a terminal or a socket: written as it is, nothing to sync
};

// What a commit could not carry over or finish although the text reached the
// path, or could not clean up after a failure: each is named on standard
// error, the status stays what the file's state says.
enum OutputNote {
    note_owner,       // the old file's owner or group could not be given to the new one
    note_attributes,  // an extended attribute (user.*, say) could not follow
    note_folder_sync, // the folder could not be synced after the rename
    note_temporary,   // the run's temporary file could not be removed
    output_note_count
};

// What the system's implementation holds of an open output (descriptors or
// handles, names, what a replaced file carries); only it knows the layout.
struct OutputSystem;

struct OutputFile {
    std::FILE* stream = nullptr; // where the text goes, opened by open_output
    WriteMode mode = WriteMode::closed;
    bool replaces_existing = false; // replace: the temporary takes the place of an existing file
    std::FILE* console = nullptr; // given to keep_console_apart: kept apart again should the commit write in place
    int notes[output_note_count] = {}; // the error code of each note, 0 for none; kept after the commit
    OutputSystem* system = nullptr;
};

// Opens the file that will become path. Returns 0, or the system's error code
// that tells why the file cannot be created or may not be written (nothing is
// touched then).
int open_output(OutputFile& file, const char* path);

// Where console is the very file written in place (the shell's `> path` with
// path written in place), points console at the null device, so that its text
// does not land over the tables. The console is remembered: a commit that
// falls back to writing in place keeps it apart as well. Returns 0 or the
// system's error code.
int keep_console_apart(OutputFile& file, std::FILE* console);

// Flushes, syncs and closes the file, gives a replacing file what the old one
// carried and renames it over the final name. Returns 0 once the whole text is
// at the path, or the error code of the step that failed; the file is then
// discarded.
int commit_output(OutputFile& file);

// Closes the file: a temporary file is removed and the old file at the path
// stays as it was; a regular file written in place is left empty. Does nothing
// after commit_output.
void discard_output(OutputFile& file);

// The system's text for an error code that the functions above returned.
const char* output_error_text(int code);

// Whether a backslash in a path separates its folders, as on Windows: the
// messages then show it as it is, elsewhere doubled, so that it cannot be
// taken for the start of an escape.
extern const bool kBackslashSeparatesFolders;

} // namespace varnel

#endif
