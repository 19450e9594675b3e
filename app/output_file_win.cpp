// SPDX-License-Identifier: MIT
// The output file on Windows. A regular file is written as a temporary file in
// its folder, marked for deletion until the commit, so that Windows removes it
// however the process ends; once complete it is flushed and renamed over the
// final name by its handle. A device (NUL, CON, COM1) is written where it is,
// and so is a file whose folder takes no new file, or the very file standard
// output was redirected to (the rename over a file held open fails). The text
// goes through the C library in text mode: the file has CRLF line ends.
#include "output_file.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace varnel {

// The open file and the final name it becomes.
struct OutputSystem {
    HANDLE handle = INVALID_HANDLE_VALUE; // until the stream owns it
    wchar_t* final_path = nullptr;        // full path, allocated (replace only)
    DWORD volume = 0;                     // identity of a file written in place
    DWORD index_high = 0, index_low = 0;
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
// at once: an orderly exit would let the C library flush what the stream
// still buffers into the file just emptied.
BOOL WINAPI end_on_console_event(DWORD) {
    EnterCriticalSection(&g_run.lock);
    if (g_run.in_place != INVALID_HANDLE_VALUE) empty_file(g_run.in_place);
    TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
    return TRUE;
}

void install_handler() {
    if (!g_run.lock_ready) {
        InitializeCriticalSection(&g_run.lock);
        g_run.lock_ready = true;
    }
    if (!g_run.handler_installed) g_run.handler_installed = SetConsoleCtrlHandler(end_on_console_event, TRUE) != 0;
}

void release() {
    if (!g_run.lock_ready) return;
    {
        EventGuard guard;
        if (g_run.in_place != INVALID_HANDLE_VALUE) CloseHandle(g_run.in_place);
        g_run.in_place = INVALID_HANDLE_VALUE;
    }
    if (g_run.handler_installed) SetConsoleCtrlHandler(end_on_console_event, FALSE);
    g_run.handler_installed = false;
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

// What a path names, told by a handle that reads attributes only: such a handle
// is granted even while another program holds the file without sharing.
struct Found {
    enum Kind { nothing, disk_file, folder, device } kind = nothing;
    bool read_only = false;
    BY_HANDLE_FILE_INFORMATION info{};
};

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

// A regular file written in place through handle: emptied first; a second
// handle lets a console event empty it again.
int take_in_place(OutputFile& file, HANDLE handle) {
    if (!empty_file(handle)) {
        const int err = last_error_code();
        CloseHandle(handle);
        return err;
    }
    file.mode = WriteMode::in_place_file;
    file.system->handle = handle;
    HANDLE second = INVALID_HANDLE_VALUE;
    if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &second, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        EventGuard guard;
        g_run.in_place = second;
    }
    return 0;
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

int choose_and_open(OutputFile& file, const wchar_t* path) {
    OutputSystem& sys = *file.system;
    Found found;
    if (const int err = look_at(path, found)) return err;
    switch (found.kind) {
    case Found::folder: return EISDIR;
    case Found::device: {
        const HANDLE handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return last_error_code();
        file.mode = WriteMode::in_place_stream;
        sys.handle = handle;
        return 0;
    }
    case Found::disk_file:
        // Windows would let an administrator replace a read-only file; the
        // attribute says it is not to be written, so it is not.
        if (found.read_only) return EACCES;
        // Standard output on the file itself (`varnel ... log.txt > log.txt`):
        // the shell holds it open, so it is written in place through a copy of
        // that handle, and the console text goes nowhere.
        if (same_file(GetStdHandle(STD_OUTPUT_HANDLE), found.info)) {
            HANDLE handle = INVALID_HANDLE_VALUE;
            if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &handle,
                                 0, FALSE, DUPLICATE_SAME_ACCESS))
                return last_error_code();
            return take_in_place(file, handle);
        }
        break;
    case Found::nothing: break;
    }
    const std::size_t length = std::wcslen(path);
    sys.final_path = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
    if (sys.final_path == nullptr) return ENOMEM;
    std::memcpy(sys.final_path, path, (length + 1) * sizeof(wchar_t));
    const int err = create_temporary(file);
    if (err == 0 && found.kind == Found::disk_file) carry_over(found.info.dwFileAttributes, sys.handle);
    if (err != EACCES || found.kind != Found::disk_file) return err;
    // A folder that takes no new file: the existing file is written in place.
    const HANDLE handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error_code();
    return take_in_place(file, handle);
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

void free_system(OutputFile& file) {
    if (file.system != nullptr) std::free(file.system->final_path);
    std::free(file.system);
    file = OutputFile{};
}

// The handle under the stream, or the one not yet given to it.
HANDLE handle_of(const OutputFile& file) {
    if (file.stream == nullptr) return file.system->handle;
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.stream)));
}

} // namespace

int open_output(OutputFile& file, const char* path) {
    file = OutputFile{};
    void* memory = std::calloc(1, sizeof(OutputSystem));
    if (memory == nullptr) return ENOMEM;
    file.system = new (memory) OutputSystem;
    install_handler();
    int err = 0;
    wchar_t* wide = wide_path(path, &err);
    wchar_t* full = wide == nullptr ? nullptr : full_path(wide, &err);
    std::free(wide);
    if (full != nullptr) err = choose_and_open(file, full);
    std::free(full);
    if (err != 0) {
        if (file.system->handle != INVALID_HANDLE_VALUE) CloseHandle(file.system->handle);
        free_system(file);
        release();
        return err;
    }
    // Text mode: each \n is written as CR LF, as Windows tools expect.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.system->handle), _O_WRONLY | _O_TEXT);
    if (fd < 0) {
        err = errno;
        discard_output(file);
        return err;
    }
    file.stream = _fdopen(fd, "wt");
    if (file.stream == nullptr) {
        err = errno;
        _close(fd);
        file.system->handle = INVALID_HANDLE_VALUE;
        discard_output(file);
        return err;
    }
    file.system->handle = INVALID_HANDLE_VALUE;
    errno = 0;
    return 0;
}

int keep_console_apart(OutputFile& file, std::FILE* console) {
    file.console = console;
    if (file.mode != WriteMode::in_place_file) return 0;
    BY_HANDLE_FILE_INFORMATION mine{};
    if (!GetFileInformationByHandle(handle_of(file), &mine)) return 0;
    if (!same_file(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(console))), mine)) return 0;
    // The console text goes nowhere, as it does when the file is replaced.
    const int null_fd = _open("NUL", _O_WRONLY);
    if (null_fd < 0) return errno;
    const int err = _dup2(null_fd, _fileno(console)) != 0 ? errno : 0;
    _close(null_fd);
    return err;
}

int commit_output(OutputFile& file) {
    int err = 0;
    // A write that failed earlier left its errno; EIO when nothing says more.
    if (std::ferror(file.stream)) err = errno != 0 ? errno : EIO;
    if (err == 0 && std::fflush(file.stream) != 0) err = errno;
    const HANDLE handle = handle_of(file);
    // A file written in place ends where this run's text ends.
    if (err == 0 && file.mode == WriteMode::in_place_file && !SetEndOfFile(handle)) err = last_error_code();
    if (err == 0 && file.mode != WriteMode::in_place_stream && !FlushFileBuffers(handle)) err = last_error_code();
    if (err == 0 && file.mode == WriteMode::replace) {
        // The rename and the end of the deletion mark happen together for a console event.
        EventGuard guard;
        if (!mark_for_deletion(handle, false)) {
            err = last_error_code();
        } else if (!rename_over(handle, file.system->final_path)) {
            err = held_or(last_error_code(), file.system->final_path);
            mark_for_deletion(handle, true);
        }
    }
    if (err != 0) {
        discard_output(file);
        return err;
    }
    // The text is at the path: from here on a console event leaves it there.
    release();
    std::FILE* stream = file.stream;
    file.stream = nullptr;
    if (std::fclose(stream) != 0) err = errno;
    free_system(file);
    return err;
}

void discard_output(OutputFile& file) {
    if (file.system == nullptr) return;
    {
        EventGuard guard;
        if (file.mode == WriteMode::in_place_file) empty_file(handle_of(file));
    }
    // Closing the temporary file's last handle removes it.
    if (file.stream != nullptr) {
        std::fclose(file.stream);
    } else if (file.system->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(file.system->handle);
    }
    release();
    free_system(file);
}

const char* output_error_text(int code) {
    if (code < kSystemErrorBase) return std::strerror(code);
    static char text[512];
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code - kSystemErrorBase), 0, text, sizeof text, nullptr);
    if (length == 0) {
        std::snprintf(text, sizeof text, "Windows error %d", code - kSystemErrorBase);
        return text;
    }
    // The system's texts end with a line end, which the message adds itself.
    std::size_t end = length;
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
    text[end] = '\0';
    return text;
}

} // namespace varnel
