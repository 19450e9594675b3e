// SPDX-License-Identifier: MIT
// The output file of a run. A new file or an existing regular file is written
// as a temporary file beside it and renamed over it only when complete, so the
// path always holds either the old text or the whole new text. A device, a pipe
// or anything else that is not a regular file is written in place.
#ifndef VARNEL_APP_OUTPUT_FILE_HPP
#define VARNEL_APP_OUTPUT_FILE_HPP

#include <sys/types.h>

#include <cstdio>

namespace varnel {

struct OutputFile {
    std::FILE* stream = nullptr; // where the text goes, opened by open_output
    int fd = -1;
    bool replaces = false;       // a temporary file that commit_output renames over the final name
    bool created = false;        // this run created the file, so a failure may remove it
    bool regular = false;        // a regular file: synced to the disk before it counts as written
    bool keeps_owner = false;    // the replaced file's owner is given to the new one
    mode_t mode = 0;             // permission bits the replacing file gets
    uid_t owner = 0;
    gid_t group = 0;
    dev_t device = 0;            // identity of a file created in place, checked before removing it
    ino_t inode = 0;
};

// Opens the file that will become path. Returns 0, or the errno that tells why
// the file cannot be created (nothing exists then that the run made).
int open_output(OutputFile& file, const char* path);

// Flushes, syncs and closes the file, gives a replacing file its permission bits
// and renames it over the final name. Returns 0 once the whole text is at the
// path, or the errno of the step that failed; the file is then discarded.
int commit_output(OutputFile& file);

// Closes the file and removes it if this run created it; the old file at the
// path stays as it was. Does nothing after commit_output.
void discard_output(OutputFile& file);

} // namespace varnel

#endif
