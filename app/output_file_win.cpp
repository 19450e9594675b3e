// SPDX-License-Identifier: MIT
// The output file's primitives on Windows; the core (output_file.cpp) puts
// them in order. A temporary file is marked for deletion until the commit, so
// that Windows removes it however the process ends, and renamed over the
// final name by its handle. A device (NUL, CON, COM1) is written where it is,
// and so is a file whose folder takes no new file, or the very file standard
// output was redirected to (the rename over a file held open fails). The text
// goes through the C library in text mode: the file has CRLF line ends.
#include "console_text.hpp"
#include "output_system.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace varnel {

namespace {

// What a path names, told by a handle that reads attributes only: such a handle
// is granted even while another program holds the file without sharing.
struct Found {
    enum Kind { nothing, disk_file, folder, device } kind = nothing;
    bool read_only = false;
    BY_HANDLE_FILE_INFORMATION info{};
};

} // namespace

// The open file, the final name it becomes and what the look found there.
struct OutputSystem {
    HANDLE handle = INVALID_HANDLE_VALUE; // until the stream owns it
    wchar_t* final_path = nullptr;        // full path, allocated
    Found found;
};

namespace {

// Codes the functions return: the C library's errno value where it maps the
// Win32 error to one (as its own _dosmaperr does), otherwise kSystemErrorBase
// plus the Win32 error, shown with the system's own text.
constexpr int kSystemErrorBase = 0x10000;

int error_code(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
    // A name Windows cannot hold (a control byte, a colon, a question mark).
    case ERROR_INVALID_NAME: return EINVAL;
    default: return kSystemErrorBase + static_cast<int>(error);
    }
}

int last_error_code() { return error_code(GetLastError()); }

// The exit status of a process that a console event ends (Ctrl+C, Ctrl+Break,
// the console closed), as Windows's own default handler gives it.
constexpr UINT kInterruptedStatus = 0xC000013AU; // STATUS_CONTROL_C_EXIT

// What a console event must reach while the run owns a file: the event's
// handler runs on a thread of its own, so this lives in static storage, and
// the lock makes the commit's rename and the handler's end exclude each other.
struct RunFile {
    CRITICAL_SECTION lock;
    bool lock_ready = false;
    bool handler_installed = false;
    HANDLE in_place = INVALID_HANDLE_VALUE; // a regular file written in place: emptied on an event
    bool committed = false; // the text is at the path: an event no longer ends the run
};
RunFile g_run;

// Holds the lock while state and file change together.
class EventGuard {
public:
    EventGuard() { EnterCriticalSection(&g_run.lock); }
    ~EventGuard() { LeaveCriticalSection(&g_run.lock); }
    EventGuard(const EventGuard&) = delete;
    EventGuard& operator=(const EventGuard&) = delete;
};

// Empties a file through its handle.
bool empty_file(HANDLE handle) {
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// Ctrl+C, Ctrl+Break, the console closed, logoff, shutdown: a temporary file
// goes with the process (it is marked for deletion), a file written in place
// is emptied, and the process ends with the status the event gives. It ends
// at once, holding the lock, so that the commit can no longer rename: an
// orderly exit would let the C library flush what the stream still buffers
// into the file just emptied. Once the commit is done the event is let
// pass: the run ends as it does, its status telling that the file is written.
BOOL WINAPI end_on_console_event(DWORD) {
    EnterCriticalSection(&g_run.lock);
    if (g_run.committed) {
        LeaveCriticalSection(&g_run.lock);
        return TRUE;
    }
    if (g_run.in_place != INVALID_HANDLE_VALUE) empty_file(g_run.in_place);
    TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
    return TRUE;
}


// path (in the process's code page, UTF-8 by the manifest) as a new UTF-16
// string; nullptr with *err set when it cannot be converted.
wchar_t* wide_path(const char* path, int* err) {
    const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) {
        *err = last_error_code();
        return nullptr;
    }
    auto* wide = static_cast<wchar_t*>(std::malloc(static_cast<std::size_t>(units) * sizeof(wchar_t)));
    if (wide == nullptr) {
        *err = ENOMEM;
        return nullptr;
    }
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, units);
    return wide;
}

// The full path of name, in the \\?\ form where it is too long for the plain
// one (so that it works whether or not the system allows long plain paths).
// An empty name stays empty: Windows refuses it as a missing path.
wchar_t* full_path(const wchar_t* name, int* err) {
    if (name[0] == L'\0') {
        auto* empty = static_cast<wchar_t*>(std::calloc(1, sizeof(wchar_t)));
        if (empty == nullptr) *err = ENOMEM;
        return empty;
    }
    const DWORD needed = GetFullPathNameW(name, 0, nullptr, nullptr);
    if (needed == 0) {
        *err = last_error_code();
        return nullptr;
    }
    // Room for the longest prefix, \\?\UNC\ in place of the leading \\.
    const std::size_t room = needed + 8;
    auto* full = static_cast<wchar_t*>(std::malloc(room * sizeof(wchar_t)));
    if (full == nullptr) {
        *err = ENOMEM;
        return nullptr;
    }
    const DWORD length = GetFullPathNameW(name, needed, full + 8, nullptr);
    if (length == 0 || length >= needed) {
        *err = length == 0 ? last_error_code() : ENOENT;
        std::free(full);
        return nullptr;
    }
    const wchar_t* p = full + 8;
    const bool prefixed = std::wcsncmp(p, L"\\\\?\\", 4) == 0 || std::wcsncmp(p, L"\\\\.\\", 4) == 0;
    // A temporary name beside it must fit too: MAX_PATH less a name's worth.
    if (prefixed || length < MAX_PATH - 24) {
        std::memmove(full, p, (length + 1) * sizeof(wchar_t));
    } else if (p[0] == L'\\' && p[1] == L'\\') {
        // \\server\share\x -> \\?\UNC\server\share\x
        std::memmove(full + 8, p + 2, (length - 1) * sizeof(wchar_t));
        std::memcpy(full, L"\\\\?\\UNC\\", 8 * sizeof(wchar_t));
    } else {
        std::memmove(full + 4, p, (length + 1) * sizeof(wchar_t));
        std::memcpy(full, L"\\\\?\\", 4 * sizeof(wchar_t));
    }
    return full;
}

// A name for the temporary file: the folder of final, then ~varnel-XXXXXXXX.tmp,
// eight hexadecimal digits from the process, the time and a counter.
wchar_t* temporary_path(const wchar_t* final, unsigned attempt) {
    const wchar_t* slash = std::wcsrchr(final, L'\\');
    const std::size_t folder = slash == nullptr ? 0 : static_cast<std::size_t>(slash - final) + 1;
    const wchar_t kPattern[] = L"~varnel-%08lx.tmp";
    auto* name = static_cast<wchar_t*>(std::malloc((folder + 32) * sizeof(wchar_t)));
    if (name == nullptr) return nullptr;
    std::memcpy(name, final, folder * sizeof(wchar_t));
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    unsigned long mixed = static_cast<unsigned long>(GetCurrentProcessId()) * 2654435761UL;
    mixed ^= static_cast<unsigned long>(now.QuadPart) ^ (static_cast<unsigned long>(attempt) * 40503UL);
    std::swprintf(name + folder, 32, kPattern, mixed & 0xffffffffUL);
    return name;
}

// Marks an open file for deletion when its last handle closes, or takes the mark away.
bool mark_for_deletion(HANDLE handle, bool remove) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
}

// Renames an open file over path, replacing what is there.
bool rename_over(HANDLE handle, const wchar_t* path) {
    const std::size_t length = std::wcslen(path);
    const std::size_t size = sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t);
    auto* info = static_cast<FILE_RENAME_INFO*>(std::calloc(1, size));
    if (info == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
    std::memcpy(info->FileName, path, (length + 1) * sizeof(wchar_t));
    const bool done = SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(size)) != 0;
    std::free(info);
    return done;
}

int look_at(const wchar_t* path, Found& found) {
    const HANDLE probe =
        CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return 0;
        return error_code(error);
    }
    int err = 0;
    if (GetFileType(probe) != FILE_TYPE_DISK) {
        found.kind = Found::device;
    } else if (!GetFileInformationByHandle(probe, &found.info)) {
        err = last_error_code();
    } else if (found.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        found.kind = Found::folder;
    } else {
        found.kind = Found::disk_file;
        found.read_only = (found.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    }
    CloseHandle(probe);
    return err;
}

// Whether handle leads to the file that info describes.
bool same_file(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
    BY_HANDLE_FILE_INFORMATION other{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &other))
        return false;
    return other.dwVolumeSerialNumber == info.dwVolumeSerialNumber && other.nFileIndexHigh == info.nFileIndexHigh &&
           other.nFileIndexLow == info.nFileIndexLow;
}

// The temporary file beside the final name, marked for deletion.
int create_temporary(OutputFile& file) {
    OutputSystem& sys = *file.system;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        wchar_t* name = temporary_path(sys.final_path, attempt);
        if (name == nullptr) return ENOMEM;
        const HANDLE handle =
            CreateFileW(name, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        std::free(name);
        if (handle == INVALID_HANDLE_VALUE) {
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return error_code(error);
        }
        if (!mark_for_deletion(handle, true)) {
            const int err = last_error_code();
            CloseHandle(handle);
            return err;
        }
        sys.handle = handle;
        file.mode = WriteMode::replace;
        return 0;
    }
    return EEXIST;
}

// What a replaced file carries over to the new one before any text is in it:
// its attributes (hidden, system, not indexed). Its rights are those the
// folder gives a new file: the access control list of the old file is not
// copied, since wine turns a copied list into wider Unix permissions.
void carry_over(DWORD attributes, HANDLE replacing) {
    const DWORD carried =
        attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (carried == 0) return;
    FILE_BASIC_INFO basic{}; // times of 0 stay as they are
    basic.FileAttributes = carried | FILE_ATTRIBUTE_ARCHIVE;
    SetFileInformationByHandle(replacing, FileBasicInfo, &basic, sizeof basic);
}

// A rename refused for want of access is, more often than not, a file another
// program holds open without sharing it for deletion (an editor, a running
// build): that is said when a handle for deleting it is refused likewise.
int held_or(int err, const wchar_t* path) {
    if (err != EACCES) return err;
    const HANDLE probe = CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return err;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION ? error_code(error) : err;
}

// The handle under the stream, or the one not yet given to it.
HANDLE handle_of(const OutputFile& file) {
    if (file.stream == nullptr) return file.system->handle;
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.stream)));
}

// The handle of a C library stream.
HANDLE handle_of_stream(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

} // namespace

OutputSystem* system_new() {
    void* memory = std::calloc(1, sizeof(OutputSystem));
    return memory == nullptr ? nullptr : new (memory) OutputSystem;
}

void system_free(OutputSystem* sys) {
    std::free(sys->final_path);
    sys->~OutputSystem();
    std::free(sys);
}

void system_guard_start() {
    if (!g_run.lock_ready) {
        InitializeCriticalSection(&g_run.lock);
        g_run.lock_ready = true;
    }
    {
        EventGuard guard;
        g_run.committed = false;
    }
    if (!g_run.handler_installed) g_run.handler_installed = SetConsoleCtrlHandler(end_on_console_event, TRUE) != 0;
}

void system_guard_end(OutputSystem&, bool committed) {
    {
        EventGuard guard;
        if (g_run.in_place != INVALID_HANDLE_VALUE) CloseHandle(g_run.in_place);
        g_run.in_place = INVALID_HANDLE_VALUE;
        g_run.committed = committed;
    }
    // After a commit the handler stays, letting events pass, so that none
    // ends the run with the status of an interrupted one while the file is written.
    if (committed || !g_run.handler_installed) return;
    SetConsoleCtrlHandler(end_on_console_event, FALSE);
    g_run.handler_installed = false;
}

int system_look(OutputSystem& sys, const char* path, PathLook& look) {
    int err = 0;
    wchar_t* wide = wide_path(path, &err);
    std::free(sys.final_path);
    sys.final_path = wide == nullptr ? nullptr : full_path(wide, &err);
    std::free(wide);
    if (sys.final_path == nullptr) return err;
    sys.found = Found{};
    if (const int look_err = look_at(sys.final_path, sys.found)) return look_err;
    switch (sys.found.kind) {
    case Found::folder: return EISDIR;
    case Found::device: look.kind = PathLook::other; break;
    case Found::nothing: look.kind = PathLook::nothing; break;
    case Found::disk_file:
        look.kind = PathLook::regular;
        // Windows would let an administrator replace a read-only file; the
        // attribute says it is not to be written, so it is not.
        if (sys.found.read_only) look.refused = EACCES;
        // Standard output on the file itself (`varnel ... log.txt > log.txt`):
        // the shell holds it open, so it is written in place through a copy
        // of that handle, and the console text goes nowhere.
        look.stays = same_file(GetStdHandle(STD_OUTPUT_HANDLE), sys.found.info);
        break;
    }
    return 0;
}

int system_create_temporary(OutputFile& file, bool) { return create_temporary(file); }

// A folder that takes no new file: the existing file is written in place.
bool system_folder_refuses_new_files(int err) { return err == EACCES; }

int system_open_in_place(OutputFile& file, const PathLook& look, const char*) {
    OutputSystem& sys = *file.system;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (look.kind == PathLook::other) {
        handle = CreateFileW(sys.final_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
    } else if (look.kind == PathLook::regular && look.stays) {
        if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &handle, 0,
                             FALSE, DUPLICATE_SAME_ACCESS))
            handle = INVALID_HANDLE_VALUE;
    } else if (look.kind == PathLook::regular) {
        handle = CreateFileW(sys.final_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    } else {
        return EINVAL; // the look gives nothing else here
    }
    if (handle == INVALID_HANDLE_VALUE) return last_error_code();
    sys.handle = handle;
    file.mode = look.kind == PathLook::other ? WriteMode::in_place_stream : WriteMode::in_place_file;
    return 0;
}

// Windows refuses no rename that a look could not foresee and a write in
// place would then pass: a file held open refuses both.
int system_reopen_replaced_in_place(OutputFile&) { return EACCES; }
bool system_rename_refused(int) { return false; }
int system_copy_temporary_in_place(OutputFile&) { return EINVAL; }

// No path reaches a standard stream's descriptor here.
bool system_leads_to_filled_stream(const OutputSystem&) { return false; }

int system_take_in_place(OutputFile& file) {
    const HANDLE handle = handle_of(file);
    if (!empty_file(handle)) return last_error_code();
    // A second handle lets a console event empty the file again.
    HANDLE second = INVALID_HANDLE_VALUE;
    if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &second, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        EventGuard guard;
        g_run.in_place = second;
    }
    return 0;
}

int system_attach_stream(OutputFile& file) {
    OutputSystem& sys = *file.system;
    // Text mode: each \n is written as CR LF, as Windows tools expect.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(sys.handle), _O_WRONLY | _O_TEXT);
    if (fd < 0) return errno;
    file.stream = _fdopen(fd, "wt");
    if (file.stream == nullptr) {
        const int err = errno;
        _close(fd);
        sys.handle = INVALID_HANDLE_VALUE;
        return err;
    }
    sys.handle = INVALID_HANDLE_VALUE;
    return 0;
}

bool system_console_is_the_file(const OutputFile& file, std::FILE* console) {
    BY_HANDLE_FILE_INFORMATION mine{};
    return GetFileInformationByHandle(handle_of(file), &mine) && same_file(handle_of_stream(console), mine);
}

int system_console_to_null(std::FILE* console) {
    const int null_fd = _open("NUL", _O_WRONLY);
    if (null_fd < 0) return errno;
    const int err = _dup2(null_fd, _fileno(console)) != 0 ? errno : 0;
    _close(null_fd);
    return err;
}

int system_cut_at_end(OutputFile& file) { return SetEndOfFile(handle_of(file)) ? 0 : last_error_code(); }

int system_carry_over(OutputFile& file) {
    carry_over(file.system->found.info.dwFileAttributes, handle_of(file));
    return 0;
}

int system_sync(OutputFile& file) { return FlushFileBuffers(handle_of(file)) ? 0 : last_error_code(); }

// The rename goes by the handle: the stream stays open until it is done.
int system_let_stream_go(OutputFile&) { return 0; }

int system_rename_over(OutputFile& file) {
    const HANDLE handle = handle_of(file);
    // The rename and the end of the deletion mark happen together for a
    // console event; one that came first has ended the run by now.
    EventGuard guard;
    if (!mark_for_deletion(handle, false)) return last_error_code();
    if (!rename_over(handle, file.system->final_path)) {
        const int err = held_or(last_error_code(), file.system->final_path);
        mark_for_deletion(handle, true);
        return err;
    }
    g_run.committed = true;
    return 0;
}

// Windows writes a renamed file's name with the file; there is no folder to sync.
int system_sync_folder(OutputFile&) { return 0; }

int system_close(OutputFile& file) {
    int err = 0;
    if (file.stream != nullptr) {
        err = std::fclose(file.stream) != 0 ? errno : 0;
        file.stream = nullptr;
    } else if (file.system->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(file.system->handle);
    }
    file.system->handle = INVALID_HANDLE_VALUE;
    return err;
}

// Closing the temporary file's last handle removed it (its deletion mark).
int system_remove_temporary(OutputFile&) { return 0; }

void system_empty_in_place(OutputFile&) {
    if (!g_run.lock_ready) return;
    EventGuard guard;
    if (g_run.in_place != INVALID_HANDLE_VALUE) empty_file(g_run.in_place);
}

const bool kBackslashSeparatesFolders = true;

const char* output_error_text(int code) {
    if (code < kSystemErrorBase) return std::strerror(code);
    static char text[512];
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code - kSystemErrorBase), 0, text, sizeof text, nullptr);
    if (length == 0) {
        std::snprintf(text, sizeof text, kWindowsErrorFormat, code - kSystemErrorBase);
        return text;
    }
    // The system's texts end with a line end, which the message adds itself.
    std::size_t end = length;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
    text[end] = '\0';
    return text;
}

} // namespace varnel
