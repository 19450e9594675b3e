// SPDX-License-Identifier: MIT
// The output file's core, the same on every system: how a path is written
// (replaced through a temporary file, or written in place, and why), the
// commit, the discard and keeping the console apart, for every write mode.
// Each system supplies the primitives of output_system.hpp.
#include "output_file.hpp"

#include "output_system.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnel {

namespace {

// Times what was found at the path may change under the run before it gives up.
constexpr int kMaxLooks = 8;

// Decides how the file at path is written and opens it: file.mode is set and
// the system holds the open file, or an error code is returned. Nothing is
// written or emptied yet. A regular file is replaced unless it stays where it
// is (it cannot be renamed over) or its folder refuses the temporary file.
int choose_and_open(OutputFile& file, const char* path) {
    for (int look_count = 0; look_count < kMaxLooks; ++look_count) {
        PathLook look;
        int err = system_look(*file.system, path, look);
        if (err == 0 && look.kind == PathLook::nothing && !look.keeps_names) {
            err = system_create_temporary(file, false);
        } else if (err == 0 && look.kind == PathLook::regular) {
            if (look.refused != 0) return look.refused;
            if (!look.stays) {
                err = system_create_temporary(file, true);
                if (err == 0) file.replaces_existing = true;
                if (err == 0 || !system_folder_refuses_new_files(err)) return err;
            }
            err = system_open_in_place(file, look, path);
        } else if (err == 0) {
            err = system_open_in_place(file, look, path);
        }
        if (err != kLookAgain) return err;
    }
    return EAGAIN;
}

// Points the console at the null device where it writes into the file written
// in place, so that its text does not land over the tables: it goes nowhere,
// as it does when the file is replaced (it then goes to the old file, which
// the rename takes away).
int console_apart(const OutputFile& file) {
    if (file.mode != WriteMode::in_place_file || file.console == nullptr ||
        !system_console_is_the_file(file, file.console))
        return 0;
    return system_console_to_null(file.console);
}

// Where the rename over the old file is refused after all (a mount point the
// look could not see, a sticky folder whose rule a user namespace's root does
// not escape), the text is copied into the file in place, as any file written
// in place: taken (emptied), the console kept apart, cut at the text's end
// and synced; the temporary file goes then. Returns 0, or an error code with
// the old file as it was or empty (the discard removes the temporary file).
int write_over_in_place(OutputFile& file) {
    int err = system_reopen_replaced_in_place(file);
    if (err == 0) {
        file.mode = WriteMode::in_place_file;
        err = system_take_in_place(file);
    }
    if (err == 0) err = console_apart(file);
    if (err == 0) err = system_copy_temporary_in_place(file);
    if (err == 0) err = system_cut_at_end(file);
    if (err == 0) err = system_sync(file);
    if (err == 0) file.notes[note_temporary] = system_remove_temporary(file);
    return err;
}

// Lets go of the system's state, the guard with it; the notes stay.
void release(OutputFile& file, bool committed) {
    system_guard_end(*file.system, committed);
    system_free(file.system);
    int notes[output_note_count];
    std::memcpy(notes, file.notes, sizeof notes);
    file = OutputFile{};
    std::memcpy(file.notes, notes, sizeof notes);
}

} // namespace

int open_output(OutputFile& file, const char* path) {
    file = OutputFile{};
    file.system = system_new();
    if (file.system == nullptr) return ENOMEM;
    system_guard_start();
    int err = choose_and_open(file, path);
    // A path such as /dev/stdout that reaches a closed standard stream: the
    // text would go where nobody sees it.
    if (err == 0 && file.mode != WriteMode::replace && system_leads_to_filled_stream(*file.system)) err = EBADF;
    if (err == 0) err = system_attach_stream(file);
    if (err == 0 && file.mode == WriteMode::in_place_file) err = system_take_in_place(file);
    if (err != 0) {
        discard_output(file);
        return err;
    }
    errno = 0;
    return 0;
}

int keep_console_apart(OutputFile& file, std::FILE* console) {
    file.console = console;
    return console_apart(file);
}

int commit_output(OutputFile& file) {
    int err = 0;
    // A write that failed earlier left its errno; EIO when nothing says more.
    if (std::ferror(file.stream)) err = errno != 0 ? errno : EIO;
    if (err == 0 && std::fflush(file.stream) != 0) err = errno;
    // A regular file written in place ends where this run's text ends.
    if (err == 0 && file.mode == WriteMode::in_place_file) err = system_cut_at_end(file);
    if (err == 0 && file.replaces_existing) err = system_carry_over(file);
    // A device or a pipe has no data to keep on a disk.
    if (err == 0 && file.mode != WriteMode::in_place_stream) err = system_sync(file);
    if (err == 0) err = system_let_stream_go(file);
    if (err == 0 && file.mode == WriteMode::replace) {
        err = system_rename_over(file);
        if (err != 0 && file.replaces_existing && system_rename_refused(err)) err = write_over_in_place(file);
        // What the folder now holds is on the disk too: the new name, or, after
        // a copy in place, the temporary file gone.
        if (err == 0) file.notes[note_folder_sync] = system_sync_folder(file);
    }
    if (err == 0) err = system_close(file);
    if (err != 0) {
        discard_output(file);
        return err;
    }
    release(file, true);
    return 0;
}

void discard_output(OutputFile& file) {
    if (file.system == nullptr) return;
    system_close(file);
    if (const int removal = system_remove_temporary(file)) file.notes[note_temporary] = removal;
    system_empty_in_place(file);
    release(file, false);
}

} // namespace varnel
