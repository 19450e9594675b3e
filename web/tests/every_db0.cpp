// SPDX-License-Identifier: MIT
// Writes the file the tool writes for every db0 from 1280 to 65535, one
// format and one dbmax, to standard output: for each a line "DB0 LENGTH"
// and then the file's bytes. Linked with the tool's own table library, it
// gives the page's test the tool's files without 64256 runs of the tool.
//   every_db0 avra|gas|c DBMAX
#include "include_writer.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    using varnel::OutputFormat;
    const struct {
        const char* name;
        OutputFormat format;
    } formats[] = {{"avra", OutputFormat::avra}, {"gas", OutputFormat::gas}, {"c", OutputFormat::c}};
    const OutputFormat* format = nullptr;
    for (const auto& f : formats)
        if (argc == 3 && std::strcmp(argv[1], f.name) == 0) format = &f.format;
    const long dbmax = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
    if (format == nullptr || dbmax < 1280 || dbmax > 65535) {
        std::fputs("usage: every_db0 avra|gas|c DBMAX\n", stderr);
        return 2;
    }
    static char file[64 * 1024];
    for (int db0 = 1280; db0 <= 65535; ++db0) {
        std::FILE* stream = fmemopen(file, sizeof file, "w");
        if (stream == nullptr) return 1;
        varnel::write_include(stream, db0, static_cast<int>(dbmax), *format);
        const long length = std::ftell(stream);
        if (std::fclose(stream) != 0 || length <= 0 || length >= static_cast<long>(sizeof file) - 1) return 1;
        std::printf("%d %ld\n", db0, length);
        std::fwrite(file, 1, static_cast<std::size_t>(length), stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
