// SPDX-License-Identifier: MIT
// The output file of a run. A regular file, new or existing, is written as a
// temporary file beside it and renamed over it only when complete, so the path
// always holds either the old text or the whole new text. Only what cannot be
// renamed over is written in place: a device, a FIFO, a terminal, a file whose
// folder refuses new files, and a file in a sticky folder that the run may
// write but not rename over. A failed write in place leaves a regular file
// empty, never holding a part of the text.
#ifndef VARNEL_APP_OUTPUT_FILE_HPP
#define VARNEL_APP_OUTPUT_FILE_HPP

#include <sys/types.h>

#include <cstdio>

namespace varnel {

struct OutputFile {
    std::FILE* stream = nullptr; // where the text goes, opened by open_output
    int fd = -1;
    bool replaces = false;       // a temporary file that commit_output renames over the final name
    bool regular = false;        // a regular file: synced to the disk before it counts as written
    bool keeps_owner = false;    // the replaced file's owner is given to the new one
    mode_t mode = 0;             // permission bits the replacing file gets
    uid_t owner = 0;
    gid_t group = 0;
};

// Opens the file that will become path. Returns 0, or the errno that tells why
// the file cannot be created or may not be written (nothing is touched then).
int open_output(OutputFile& file, const char* path);

// Whether the file is a regular file written in place that descriptor fd also
// leads to (the shell's `> path` with path written in place): text written
// through fd would land in the file.
bool written_in_place_through(const OutputFile& file, int fd);

// Flushes, syncs and closes the file, gives a replacing file its permission bits
// and renames it over the final name. Returns 0 once the whole text is at the
// path, or the errno of the step that failed; the file is then discarded.
int commit_output(OutputFile& file);

// Closes the file: a temporary file is removed and the old file at the path
// stays as it was; a regular file written in place is left empty. Does nothing
// after commit_output.
void discard_output(OutputFile& file);

} // namespace varnel

#endif
