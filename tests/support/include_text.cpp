// SPDX-License-Identifier: MIT
#include "include_text.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#endif

namespace varnel_test {

namespace {

#ifdef _WIN32
// A new file in the temporary folder, named by this process and a count, so
// no other process can open it; it goes when the stream is closed.
std::FILE* scratch_stream() {
    // Static, so the number goes on rising across calls and retries, and no two attempts of this
    // process use the same name.
    static unsigned count = 0;
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[MAX_PATH + 64];
        std::snprintf(name, sizeof name, "%svarnel-test-%lu-%u.tmp", folder,
                      static_cast<unsigned long>(GetCurrentProcessId()), count++);
        // CREATE_NEW makes the call fail on an existing name instead of opening that file, which
        // is what the retry below relies on. The share mode of 0 keeps others from opening the
        // file while this handle is open.
        const HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue; // left by an earlier process of this number
            return nullptr;
        }
        // Ownership moves outward: once this succeeds the descriptor owns the handle, and after
        // _fdopen the stream owns the descriptor. So each failure path closes just the outermost
        // owner, since closing the inner one too would close it twice. _O_BINARY keeps line ends
        // and NULs as written.
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
        if (fd == -1) {
            CloseHandle(h);
            return nullptr;
        }
        std::FILE* f = _fdopen(fd, "w+b");
        if (f == nullptr) _close(fd);
        return f;
    }
    return nullptr;
}
#else
// glibc's tmpfile() opens a file no other process can reach.
std::FILE* scratch_stream() { return std::tmpfile(); }
#endif

} // namespace

// write must leave f open, because the stream is rewound, read and closed here.
std::string written_text(const std::function<void(std::FILE*)>& write) {
    std::FILE* f = scratch_stream();
    if (f == nullptr) throw std::runtime_error("no scratch file for the text");
    write(f);
    // An update stream needs a flush or a reposition between writing and reading; rewind does
    // both.
    std::rewind(f);
    std::string text;
    // c is an int so that a 0xFF byte stays distinct from EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

std::string include_text(std::int32_t db0, std::int32_t dbmax, varnel::OutputFormat format) {
    return written_text([&](std::FILE* f) { varnel::write_include(f, db0, dbmax, format); });
}

std::string file_bytes(const std::string& path) {
    // An empty file and one that can't be opened give the same result, so a caller that must tell
    // them apart has to check separately.
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
    std::fclose(f);
    return bytes;
}

namespace {

// Appends the comma-separated numbers of text to words.
void read_words(const std::string& text, std::vector<long long>& words) {
    // strtoll skips leading blanks and the inner loop skips separators, so "\t12, -3" gives 12 and
    // -3. Reading stops at the first thing that is not a decimal number, and whatever follows it
    // is dropped.
    const char* p = text.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p) break;
        words.push_back(v);
        p = end;
        while (*p == ',' || *p == ' ' || *p == '\t') ++p;
    }
}

} // namespace

IncludeNumbers read_numbers(const std::string& text) {
    IncludeNumbers n;
    std::istringstream in(text);
    const bool c_syntax = text.find("#include \"varnel.h\"") != std::string::npos;
    // The current table carries over from line to line: -1 until a label is seen, then the index
    // into words that the following values go to.
    int table = -1;
    bool in_c_table = false;
    for (std::string line; std::getline(in, line);) {
        // The format's mark belongs to the gas and C files alone.
        if (line.find("varnel_tables_format_") != std::string::npos) continue;
        std::string code = line;
        const std::size_t c_open = line.find("/* "), semicolon = line.find(';');
        if (c_open != std::string::npos) {
            const std::size_t c_close = line.find(" */", c_open);
            n.comments.push_back(line.substr(c_open + 3, c_close - c_open - 3));
            code = line.substr(0, c_open);
        } else if (semicolon != std::string::npos && !c_syntax) {
            n.comments.push_back(line.substr(semicolon + 1));
            code = line.substr(0, semicolon);
        }
        const std::size_t label = code.find("Tvarnelp");
        if (label != std::string::npos && code.size() > label + 8) {
            // The prefix has 8 characters, so the digit after it picks the table: Tvarnelp1 gives
            // 0, Tvarnelp3 gives 2. Other digits would index outside words. A C line with a label
            // is done here, while in the other syntaxes values may follow the label on the same
            // line.
            table = code[label + 8] - '1';
            in_c_table = c_syntax;
            if (c_syntax) continue;
        }
        std::size_t name = code.find("VARNEL_");
        // C: VARNEL_CONSTANT(type, NAME, value)
        if (name != std::string::npos && code.compare(name, 16, "VARNEL_CONSTANT(") == 0)
            name = code.find("VARNEL_", name + 16);
        // A .global line names a constant without giving its value.
        if (name != std::string::npos && code.find(".global") == std::string::npos) {
            const std::size_t name_end = code.find_first_of("=, \t", name);
            std::size_t value = code.find_first_of("=,", name_end);
            // Both spellings leave value just before the number: in "VARNEL_byc1 = 12" it is 13
            // and parsing starts at 14, in "VARNEL_byc1,12" it is 11 and parsing starts at 12.
            if (code.find(" = ", name_end) != std::string::npos) value = code.find(" = ", name_end) + 2;
            n.constants[code.substr(name, name_end - name)] = std::strtoll(code.c_str() + value + 1, nullptr, 10);
            continue;
        }
        for (const char* dir : {".dw\t", ".word\t"}) {
            const std::size_t at = code.find(dir);
            if (at != std::string::npos && table >= 0) read_words(code.substr(at + std::strlen(dir)), n.words[table]);
        }
        // C rows carry no directive, so a leading tab between the label and the closing "};" marks
        // them.
        if (in_c_table && table >= 0 && !code.empty() && code[0] == '\t') read_words(code, n.words[table]);
        if (code.compare(0, 2, "};") == 0) in_c_table = false;
    }
    return n;
}

} // namespace varnel_test
