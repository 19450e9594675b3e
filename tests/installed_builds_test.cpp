// SPDX-License-Identifier: MIT
// Builds from the installed files: the ways in as users take them, from what
// `cmake --install` puts into a prefix and nothing of the source tree: a
// Makefile project for avr-gcc with -I PREFIX/share/varnel alone, the installed example in the layout of
// `cmake --install` and in that of the Debian package (/usr), pkg-config,
// CMake projects that find the package (on the host and cross-compiling for
// the ATmega328P, with a toolchain file of the user's and with the shipped
// one), Meson projects for the host and for the chip, and Arduino sketches
// built with arduino-builder. Each one that runs is held to the host
// reference bit for bit; the wrong combinations fail by their message.
#include "support/test_support.hpp"

#include "avr_gcc.hpp"
#include "firmware_sim.hpp"
#include "level_inputs.hpp"
#include "level_tables.hpp"
#include "support/first_faults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace varnel_test {
namespace {

using varnel_sim::AvrPart;

const fs::path kBuildDir = VARNEL_BUILD_DIR;
const fs::path kProbeSource = VARNEL_PROBE_SOURCE;

// Runs a shell command line in cwd with extra environment entries.
ProcessResult shell(const std::string& script, const fs::path& cwd, std::vector<std::string> env = {}) {
    ChildSetup setup;
    setup.env = std::move(env);
    return run_process({"/bin/sh", "-c", script}, cwd, setup);
}

// Fails the test, naming the Debian package, when a program is not on PATH.
void require_tool(const std::string& tool) {
    const ProcessResult r = shell("command -v " + tool, fs::current_path());
    ASSERT_EQ(0, r.status) << varnel_sim::missing_tool(tool);
}

// The environment entry that puts the installed tool first on PATH.
std::string path_with(const fs::path& bin) {
    const char* path = std::getenv("PATH");
    return "PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

// The build as `cmake --install --prefix` lays it out, and in the Debian
// package's layout (prefix /usr under a DESTDIR; the path returned stands for
// /usr). The CTest fixture Install.Fixture installs both once before these
// tests run; the tests only read them.
fs::path installed_tree(const fs::path& tree) {
    EXPECT_TRUE(fs::is_regular_file(tree / "bin/varnel"))
        << "no install in " << tree << ": run the test through ctest, whose fixture Install.Fixture installs it";
    return tree;
}
fs::path installed_prefix() { return installed_tree(VARNEL_INSTALLED_PREFIX); }
fs::path installed_usr() { return installed_tree(VARNEL_INSTALLED_USR); }

// A copy of an installed tree as dir/name, its symbolic links kept as links
// and its files' modes kept, for a test that moves or changes what it was given.
fs::path copy_of(const fs::path& tree, const fs::path& dir, const std::string& name) {
    const fs::path copy = dir / name;
    std::error_code error;
    fs::copy(tree, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    EXPECT_FALSE(error) << "copying " << tree << " to " << copy << ": " << error.message();
    return copy;
}

// A user's project: a folder of its own, dir/NAME, in a fresh temporary
// folder, and the installed prefix it builds from (read, never changed).
struct UserProject {
    TempDir dir;
    fs::path prefix;
    fs::path source;

    explicit UserProject(const std::string& name, fs::path from = installed_prefix())
        : prefix(std::move(from)), source(dir.path() / name) {
        fs::create_directory(source);
    }
};

std::vector<std::int16_t> reference_levels(std::int32_t db0, const std::vector<std::uint32_t>& xs) {
    const varnel_level_tables tables = varnel::level_tables_for(db0);
    std::vector<std::int16_t> v;
    for (std::uint32_t x : xs) v.push_back(varnel_reference_level(x, &tables));
    return v;
}

// Runs a program built around tests/firmware/level_probe.c (its ELF and HEX)
// over the case list and compares each level with the reference for db0.
void expect_probe_levels(const fs::path& elf, const fs::path& hex, std::int32_t db0,
                         AvrPart part = AvrPart::atmega328p) {
    const auto symbols = varnel_sim::read_elf_symbols(elf);
    const auto probe = symbols.find("varnel_probe");
    ASSERT_NE(symbols.end(), probe) << "no varnel_probe in " << elf;
    const std::vector<std::uint32_t> xs = varnel_sim::level_cases();
    std::string error;
    const std::vector<varnel_sim::ProbeCall> calls = varnel_sim::simulate_probe_calls(
        part, hex, varnel_sim::data_address(probe->second), xs, error);
    ASSERT_EQ("", error);
    ASSERT_EQ(xs.size(), calls.size());
    const std::vector<std::int16_t> reference = reference_levels(db0, xs);
    varnel_test::FirstFaults wrong;
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (calls[i].level != reference[i] || calls[i].fault != 0)
            wrong.add() << "x=" << xs[i] << " level=" << calls[i].level << " reference=" << reference[i]
                        << " fault=" << int(calls[i].fault);
    EXPECT_EQ(0u, wrong.count()) << "of " << xs.size() << " x, db0 " << db0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The files in a folder, by name.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(InstalledLayout, FirmwareFolderHoldsOnlyWhatFirmwareNeeds) {
    for (const fs::path& prefix : {installed_prefix(), installed_usr()}) {
        SCOPED_TRACE(prefix.string());
        // Nothing of the host in share/varnel: -I there is safe for avr-gcc.
        EXPECT_EQ((std::set<std::string>{"varnel.h", "varnel_level.S", "varnel_level.inc", "varnel_level.c",
                                          "varnel_level_core.h", "cmake"}),
                  names_in(prefix / "share/varnel"));
        EXPECT_EQ((std::set<std::string>{"avr-gcc.cmake"}), names_in(prefix / "share/varnel/cmake"));
        EXPECT_EQ(read_file(prefix / "include/varnel.h"), read_file(prefix / "share/varnel/varnel.h"));
        EXPECT_EQ((std::set<std::string>{"Makefile", "main.c"}),
                  names_in(prefix / "share/doc/varnel/examples/avr-gcc"));
        EXPECT_EQ((std::set<std::string>{"varnelConfig.cmake", "varnelConfigVersion.cmake"}),
                  names_in(prefix / "share/cmake/varnel"));
        EXPECT_TRUE(fs::exists(prefix / "share/pkgconfig/varnel.pc"));
    }
}

// --help names the routine folder of the install it was run from: under the
// prefix given at install time, after the prefix was moved, in the package's
// layout; a tool copied away from its files names the configured folder.
TEST(InstalledLayout, HelpNamesTheRoutineFolderWhereverThePrefixLies) {
    TempDir dir;
    const fs::path local = copy_of(installed_prefix(), dir.path(), "local");
    const fs::path usr = installed_usr();
    const fs::path moved = dir.path() / "moved";
    auto help_folder = [&](const fs::path& tool) {
        const ProcessResult r = run_process({tool.string(), "--help"}, dir.path());
        EXPECT_EQ(0, r.status);
        const std::string head = "installed in\n  ";
        const std::size_t at = r.out.find(head);
        if (at == std::string::npos) return std::string("no folder in: ") + r.out;
        const std::size_t begin = at + head.size();
        return r.out.substr(begin, r.out.find('\n', begin) - begin);
    };
    EXPECT_EQ((local / "share/varnel").string(), help_folder(local / "bin/varnel"));
    EXPECT_EQ((usr / "share/varnel").string(), help_folder(usr / "bin/varnel"));
    fs::rename(local, moved);
    EXPECT_EQ((moved / "share/varnel").string(), help_folder(moved / "bin/varnel"));
    fs::create_directory(dir.path() / "lone");
    fs::copy(moved / "bin/varnel", dir.path() / "lone/varnel");
    EXPECT_EQ(VARNEL_CONFIGURED_ROUTINE_DIR, help_folder(dir.path() / "lone/varnel"));
}

// pkg-config finds varnel.pc under the prefix; each layout names its own folders.
TEST(PkgConfig, GivesTheHeaderFolderTheVersionAndTheRoutineFolder) {
    require_tool("pkg-config");
    TempDir dir;
    const fs::path local = installed_prefix();
    const fs::path usr = installed_usr();
    const struct {
        const char* reason;
        fs::path pc_dir;
        std::string query, expected;
    } cases[] = {
        {"cflags name include/ of the prefix", local / "share/pkgconfig", "--cflags",
         "-I" + (local / "include").string()},
        {"the project's version", local / "share/pkgconfig", "--modversion", VARNEL_VERSION},
        {"routinedir is share/varnel", local / "share/pkgconfig", "--variable=routinedir",
         (local / "share/varnel").string()},
        {"varnel is the tool", local / "share/pkgconfig", "--variable=varnel", (local / "bin/varnel").string()},
        {"the package's tool is /usr/bin/varnel", usr / "share/pkgconfig", "--variable=varnel", "/usr/bin/varnel"},
        {"the package's routinedir is /usr/share/varnel", usr / "share/pkgconfig", "--variable=routinedir",
         "/usr/share/varnel"},
        {"the package's header is /usr/include/varnel.h", usr / "share/pkgconfig", "--variable=includedir",
         "/usr/include"},
        {"the package's version", usr / "share/pkgconfig", "--modversion", VARNEL_VERSION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const ProcessResult r = shell("pkg-config " + c.query + " varnel", dir.path(),
                                      {"PKG_CONFIG_LIBDIR=" + c.pc_dir.string(), "PKG_CONFIG_PATH="});
        ASSERT_EQ(0, r.status) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(1u, lines.size()) << r.out;
        // pkg-config ends --cflags with a blank.
        EXPECT_EQ(c.expected, lines[0].substr(0, lines[0].find_last_not_of(' ') + 1));
    }
}

// A user's Makefile for avr-gcc: the routine folder from pkg-config, and
// -I of that folder alone; the GNU routine and the C function each build and
// return the reference words.
TEST(MakefileProject, BuildsWithShareVarnelAloneAndReturnsTheReferenceLevels) {
    require_tool("make");
    require_tool("pkg-config");
    require_tool("avr-gcc");
    const UserProject u("project");
    const fs::path& project = u.source;
    fs::copy(kProbeSource, project / "level_probe.c");
    write_file(project / "Makefile",
               "ROUTINEDIR := $(shell pkg-config --variable=routinedir varnel)\n"
               "$(if $(ROUTINEDIR),,$(error pkg-config does not know varnel))\n"
               "CFLAGS = -mmcu=atmega328p -Os -Wall -Wextra -Werror -I$(ROUTINEDIR)\n"
               "all: gas.hex c.hex\n"
               "%.hex: %.elf\n"
               "\tavr-objcopy -O ihex -j .text -j .data $< $@\n"
               "gas.elf: level_probe.c tables.S $(ROUTINEDIR)/varnel_level.S\n"
               "\tavr-gcc $(CFLAGS) -o $@ $^\n"
               "c.elf: level_probe.c tables.c $(ROUTINEDIR)/varnel_level.c\n"
               "\tavr-gcc $(CFLAGS) -std=gnu99 -o $@ $^\n"
               "tables.S:\n"
               "\tvarnel --format=gas 3001 65535 $@\n"
               "tables.c:\n"
               "\tvarnel --format=c 3001 65535 $@\n");
    const ProcessResult built = shell("make", project,
                                      {path_with(u.prefix / "bin"),
                                       "PKG_CONFIG_LIBDIR=" + (u.prefix / "share/pkgconfig").string(),
                                       "PKG_CONFIG_PATH="});
    ASSERT_EQ(0, built.status) << built.out << built.err;
    EXPECT_EQ("", built.err);
    for (const char* way : {"gas", "c"}) {
        SCOPED_TRACE(way);
        expect_probe_levels(project / (std::string(way) + ".elf"), project / (std::string(way) + ".hex"), 3001);
    }
}

// The block of the given language that follows a heading of a page in doc/.
std::string readme_block(const std::string& page, const std::string& heading, const std::string& language) {
    const std::string readme = "\n" + read_file(std::string(VARNEL_DOC_DIR) + "/" + page);
    const std::size_t section = readme.find("\n" + heading + "\n");
    EXPECT_NE(std::string::npos, section) << heading;
    if (section == std::string::npos) return "";
    const std::string fence = "```" + language + "\n";
    const std::size_t begin = readme.find(fence, section);
    const std::size_t end = readme.find("```\n", begin + fence.size());
    EXPECT_NE(std::string::npos, end) << fence;
    if (begin == std::string::npos || end == std::string::npos) return "";
    return readme.substr(begin + fence.size(), end - begin - fence.size());
}

// The Makefiles of doc/avr-gcc.md (the GNU routine) and doc/portable-c.md (the
// C routine, for two parts), each with the probe as main.c, built by the
// commands doc/pkg-config-meson.md gives for a prefix of one's own: the prefix
// is $HOME/opt/varnel, which neither pkg-config's own folders nor PATH name.
TEST(MakefileProject, DocsMakefilesBuildFromAPrefixOfOnesOwn) {
    require_tool("make");
    require_tool("pkg-config");
    require_tool("avr-gcc");
    const std::string commands = readme_block("pkg-config-meson.md", "### A prefix of your own", "sh");
    const struct {
        const char* page;
        const char* heading;
        const char* make_flags; // what `make VAR=value` would set, through MAKEFLAGS
        AvrPart part;
    } cases[] = {
        {"avr-gcc.md", "# From C or C++ with avr-gcc", "", AvrPart::atmega328p},
        {"portable-c.md", "### A Makefile for AVR", "", AvrPart::atmega328p},
        {"portable-c.md", "### A Makefile for AVR", "MCU=attiny85", AvrPart::attiny85},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.make_flags);
        const UserProject u("project");
        const fs::path home = u.dir.path() / "home";
        fs::create_directories(home / "opt");
        fs::create_directory_symlink(u.prefix, home / "opt/varnel");
        write_file(u.source / "Makefile", readme_block(c.page, c.heading, "make"));
        fs::copy(kProbeSource, u.source / "main.c");
        const ProcessResult built = shell(commands + "avr-objcopy -O ihex -j .text -j .data firmware.elf probe.hex\n",
                                          u.source,
                                          {"HOME=" + home.string(), "PKG_CONFIG_LIBDIR=/nonexistent",
                                           std::string("MAKEFLAGS=") + c.make_flags});
        ASSERT_EQ(0, built.status) << built.out << built.err;
        expect_probe_levels(u.source / "firmware.elf", u.source / "probe.hex", 1280, c.part);
    }
}

// The avra program of doc/avra.md assembled as the page says for the Debian
// package, with -I /usr/share/varnel (the package's layout that the fixture
// installed) and that layout's tool, and run from reset: it stores the level
// of x = 10 * 1280^2 at the first byte of its data segment.
TEST(Avra, ProgramAssemblesWithThePackagesRoutineFolder) {
    require_tool("avra");
    const UserProject u("avra", installed_usr());
    write_file(u.source / "level.asm", readme_block("avra.md", "# From avra", "asm"));
    std::string commands = readme_block("avra.md", "# From avra", "sh");
    const std::string folder = "-I /usr/share/varnel ";
    const std::size_t at = commands.find(folder);
    ASSERT_NE(std::string::npos, at) << commands;
    commands.replace(at, folder.size(), "-I " + (u.prefix / "share/varnel").string() + " ");
    const ProcessResult r = shell(commands, u.source, {path_with(u.prefix / "bin")});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_FALSE(fs::exists(u.source / "varnel_level.inc"));
    const varnel_sim::FirmwareEnd end = varnel_sim::run_to_end(AvrPart::atmega328p, u.source / "level.hex", 100000);
    ASSERT_EQ("", end.error);
    const auto sram = static_cast<std::size_t>(varnel_sim::part_info(AvrPart::atmega328p).sram_start);
    ASSERT_LT(sram + 1, end.data.size());
    const auto level = static_cast<std::int16_t>(end.data[sram] | end.data[sram + 1] << 8);
    EXPECT_EQ(reference_levels(1280, {16384000}), std::vector<std::int16_t>{level});
}

// The installed example, copied out of share/doc/varnel/examples and built
// with `make PREFIX=...` as doc/avr-gcc.md says, in both layouts; its levels are
// the reference's for the sums it measured.
TEST(InstalledExample, BuildsInBothLayoutsAndMeasuresTheReferenceLevels) {
    require_tool("make");
    require_tool("avr-gcc");
    TempDir dir;
    const fs::path local = installed_prefix();
    const fs::path usr = installed_usr();
    const struct {
        const char* layout;
        fs::path prefix;
        std::int32_t db0;
    } layouts[] = {{"cmake --install", local, 1280}, {"Debian package (/usr)", usr, 20000}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.layout);
        const fs::path work = dir.path() / ("work" + std::to_string(l.db0));
        fs::create_directory(work);
        const ProcessResult built =
            shell("cp -r \"$EXAMPLES/avr-gcc\" . && make -C avr-gcc PREFIX=\"$PREFIX\" DB0=" + std::to_string(l.db0),
                  work,
                  {path_with(l.prefix / "bin"), "PREFIX=" + l.prefix.string(),
                   "EXAMPLES=" + (l.prefix / "share/doc/varnel/examples").string()});
        ASSERT_EQ(0, built.status) << built.out << built.err;
        EXPECT_EQ("", built.err);
        const fs::path example = work / "avr-gcc";
        const varnel_sim::LevelMeterEnd meter =
            varnel_sim::run_level_meter(example / "level_meter.hex", example / "level_meter.elf");
        ASSERT_EQ("", meter.error);
        const varnel_level_tables tables = varnel::level_tables_for(l.db0);
        for (int b = 0; b < 8; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            const std::uint32_t sum = meter.sums[b];
            const std::int16_t level = meter.levels[b];
            EXPECT_NE(0u, sum);
            EXPECT_EQ(varnel_reference_level(sum, &tables), level);
        }
    }
}

// The installed example built with the fast form of the routine, as
// doc/avr-gcc.md says (make LEVEL=varnel_level_fast): the firmware holds that
// form alone and its levels are the reference's for the sums it measured.
TEST(InstalledExample, FastFormBuildsAloneAndMeasuresTheReferenceLevels) {
    require_tool("make");
    require_tool("avr-gcc");
    TempDir dir;
    const fs::path prefix = installed_prefix();
    const ProcessResult built =
        shell("cp -r \"$EXAMPLES/avr-gcc\" . && make -C avr-gcc PREFIX=\"$PREFIX\" LEVEL=varnel_level_fast",
              dir.path(), {path_with(prefix / "bin"), "PREFIX=" + prefix.string(),
               "EXAMPLES=" + (prefix / "share/doc/varnel/examples").string()});
    ASSERT_EQ(0, built.status) << built.out << built.err;
    EXPECT_EQ("", built.err);
    const fs::path example = dir.path() / "avr-gcc";
    const auto symbols = varnel_sim::read_elf_symbols(example / "level_meter.elf");
    EXPECT_EQ(1u, symbols.count("varnel_level_fast"));
    EXPECT_EQ(0u, symbols.count("varnel_level")) << "the default form was linked as well";
    const varnel_sim::FirmwareEnd end =
        varnel_sim::run_to_end(AvrPart::atmega328p, example / "level_meter.hex", 10000000);
    ASSERT_EQ("", end.error);
    ASSERT_EQ(1u, symbols.count("sums"));
    ASSERT_EQ(1u, symbols.count("levels"));
    const std::uint8_t* sums = end.data.data() + varnel_sim::data_address(symbols.at("sums"));
    const std::uint8_t* levels = end.data.data() + varnel_sim::data_address(symbols.at("levels"));
    const varnel_level_tables tables = varnel::level_tables_for(1280);
    for (int b = 0; b < 8; ++b) {
        SCOPED_TRACE("block " + std::to_string(b));
        const std::uint32_t sum =
            static_cast<std::uint32_t>(sums[4 * b] | sums[4 * b + 1] << 8 | sums[4 * b + 2] << 16) |
            static_cast<std::uint32_t>(sums[4 * b + 3]) << 24;
        const auto level = static_cast<std::int16_t>(levels[2 * b] | levels[2 * b + 1] << 8);
        EXPECT_NE(0u, sum);
        EXPECT_EQ(varnel_reference_level(sum, &tables), level);
    }
}

// A routine linked without its tables file, or with the other format's,
// fails to link naming the mark of the file it needs; with its own file it
// links. From the installed files, by avr-gcc for a part with and one without
// far reads, with link-time optimisation, and by the host's cc.
TEST(WrongTables, FailToLinkNamingTheFileTheRoutineNeeds) {
    require_tool("avr-gcc");
    require_tool("cc");
    TempDir dir;
    const fs::path prefix = installed_prefix();
    const std::string share = (prefix / "share/varnel").string();
    write_file(dir.path() / "main.c", "#include \"varnel.h\"\nvolatile uint32_t x;\n"
                                      "int main(void) { return varnel_level(x) == 0; }\n");
    const ProcessResult tables = shell("varnel --quiet --format=c 1280 65535 tables.c && "
                                       "varnel --quiet --format=gas 1280 65535 tables.S",
                                       dir.path(), {path_with(prefix / "bin")});
    ASSERT_EQ(0, tables.status) << tables.out << tables.err;
    const std::string c_routine = share + "/varnel_level.c", gas_routine = share + "/varnel_level.S";
    const struct {
        const char* compiler;
        std::string routine, tables;
        const char* mark; // nullptr: links
    } cases[] = {
        {"avr-gcc -mmcu=atmega328p -Os", c_routine, "tables.S", "varnel_tables_format_c"},
        {"avr-gcc -mmcu=atmega328p -Os", c_routine, "", "varnel_tables_format_c"},
        {"avr-gcc -mmcu=atmega328p -Os", c_routine, "tables.c", nullptr},
        {"avr-gcc -mmcu=atmega328p -Os", gas_routine, "tables.c", "varnel_tables_format_gas"},
        {"avr-gcc -mmcu=atmega328p -Os", gas_routine, "", "varnel_tables_format_gas"},
        {"avr-gcc -mmcu=atmega328p -Os", gas_routine, "tables.S", nullptr},
        {"avr-gcc -mmcu=atmega2560 -Os", c_routine, "tables.S", "varnel_tables_format_c"},
        {"avr-gcc -mmcu=atmega2560 -Os", gas_routine, "tables.c", "varnel_tables_format_gas"},
        {"avr-gcc -mmcu=atmega328p -Os -flto", c_routine, "tables.S", "varnel_tables_format_c"},
        {"avr-gcc -mmcu=atmega328p -Os -ffunction-sections -fdata-sections -Wl,--gc-sections", c_routine, "",
         "varnel_tables_format_c"},
        {"avr-gcc -mmcu=atmega328p -Os -ffunction-sections -fdata-sections -Wl,--gc-sections", c_routine,
         "tables.c", nullptr},
        {"cc -O2", c_routine, "", "varnel_tables_format_c"},
        {"cc -O2", c_routine, "tables.c", nullptr},
    };
    for (const auto& c : cases) {
        const std::string line = std::string(c.compiler) + " -std=gnu99 -I" + share + " -o program main.c " +
                                 c.tables + " " + c.routine;
        SCOPED_TRACE(line);
        fs::remove(dir.path() / "program");
        const ProcessResult r = shell(line, dir.path());
        if (c.mark == nullptr) {
            EXPECT_EQ(0, r.status) << r.err;
            continue;
        }
        EXPECT_NE(0, r.status);
        EXPECT_FALSE(fs::exists(dir.path() / "program"));
        EXPECT_NE(std::string::npos, r.err.find(std::string("undefined reference to `") + c.mark + "'")) << r.err;
    }
}

// A CMake project: configured against the prefix, built, reconfigured.
struct CMakeProject {
    fs::path source, build;
    std::vector<std::string> env;

    ProcessResult configure(const std::vector<std::string>& options) const {
        std::vector<std::string> argv = {VARNEL_CMAKE, "-S", source.string(), "-B", build.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        ChildSetup setup;
        setup.env = env;
        return run_process(argv, source, setup);
    }
    ProcessResult compile() const {
        ChildSetup setup;
        setup.env = env;
        return run_process({VARNEL_CMAKE, "--build", build.string()}, source, setup);
    }
};

// The block dBFS function of doc/portable-c.md, built from the installed files with the
// tables it names, gives the levels its comment names.
TEST(ReadmeExample, BlockDbfsGivesTheLevelsOfItsComment) {
    require_tool("cc");
    TempDir dir;
    const fs::path prefix = installed_prefix();
    const std::string block = readme_block("portable-c.md", "## Levels of 64-bit sums", "c");
    for (const char* level : {"-1 for a", "+2 for 1024 samples of -32768", "-772 for a sine of amplitude 32767",
                              "-32768 for silence"})
        EXPECT_NE(std::string::npos, block.find(level)) << level;
    write_file(dir.path() / "dbfs.c", block + R"(
#include <math.h>
#include <stdio.h>

int main(void)
{
    int16_t s[1024];
    int i;
    for (i = 0; i < 1024; ++i) s[i] = (int16_t)(i % 2 ? 32767 : -32767);
    printf("%d ", block_dbfs(s));
    for (i = 0; i < 1024; ++i) s[i] = -32768;
    printf("%d ", block_dbfs(s));
    for (i = 0; i < 1024; ++i) s[i] = (int16_t)lrint(32767.0 * sin(2 * 3.14159265358979323846 * 16 * i / 1024));
    printf("%d ", block_dbfs(s));
    for (i = 0; i < 1024; ++i) s[i] = 0;
    printf("%d\n", block_dbfs(s));
    return 0;
}
)");
    const ProcessResult r =
        shell("varnel --quiet --format=c 32768 65535 varnel_tables.c && "
              "cc -std=c99 -O2 -I \"$SHARE\" -o dbfs dbfs.c varnel_tables.c \"$SHARE/varnel_level.c\" -lm && ./dbfs",
              dir.path(), {path_with(prefix / "bin"), "SHARE=" + (prefix / "share/varnel").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ("-1 2 -772 -32768\n", r.out);
}

// The levels a built meter prints for xs, one per x.
std::vector<std::int16_t> meter_levels(const fs::path& meter, const fs::path& dir,
                                       const std::vector<std::uint32_t>& xs) {
    std::string input;
    for (std::uint32_t x : xs) input += std::to_string(x) + "\n";
    write_file(dir / "xs.txt", input);
    const ProcessResult r = shell("\"" + meter.string() + "\" < xs.txt", dir);
    EXPECT_EQ(0, r.status) << r.err;
    std::vector<std::int16_t> levels;
    for (const std::string& line : lines_of(r.out)) levels.push_back(static_cast<std::int16_t>(std::stoi(line)));
    return levels;
}

TEST(CMakePackage, HostProjectWithTwoDb0PrintsTheReferenceLevelsAndFollowsANewDb0) {
    const UserProject u("meter");
    CMakeProject p{u.source, u.source / "build", {}};
    // The project of doc/cmake.md: two meters with different db0, each printing the
    // level of every x it reads; METER_DB0 is a cache variable.
    write_file(p.source / "CMakeLists.txt", readme_block("cmake.md", "# From CMake", "cmake"));
    write_file(p.source / "meter.c", readme_block("cmake.md", "# From CMake", "c"));
    const std::vector<std::uint32_t> xs = varnel_sim::level_cases();

    ProcessResult r = p.configure({"-DCMAKE_PREFIX_PATH=" + u.prefix.string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = p.compile();
    ASSERT_EQ(0, r.status) << r.out << r.err;
    // The tool runs quietly inside the build: no banner among the build's lines.
    EXPECT_EQ(std::string::npos, r.out.find("lookup generator")) << r.out;
    const std::vector<std::int16_t> first = meter_levels(p.build / "meter", u.dir.path(), xs);
    EXPECT_EQ(reference_levels(1280, xs), first);
    EXPECT_EQ(reference_levels(3001, xs), meter_levels(p.build / "line_meter", u.dir.path(), xs));

    // A new db0 in the cache: the next build writes new tables.
    r = p.configure({"-DMETER_DB0=20000"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = p.compile();
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const std::vector<std::int16_t> second = meter_levels(p.build / "meter", u.dir.path(), xs);
    EXPECT_NE(first, second);
    EXPECT_EQ(reference_levels(20000, xs), second);
    EXPECT_EQ(reference_levels(3001, xs), meter_levels(p.build / "line_meter", u.dir.path(), xs));
}

// The same project against varnel's build tree, without installing.
TEST(CMakePackage, HostProjectWorksFromTheBuildTree) {
    const UserProject u("meter");
    CMakeProject p{u.source, u.source / "build", {}};
    write_file(p.source / "CMakeLists.txt", readme_block("cmake.md", "# From CMake", "cmake"));
    write_file(p.source / "meter.c", readme_block("cmake.md", "# From CMake", "c"));
    ProcessResult r = p.configure({"-Dvarnel_DIR=" + kBuildDir.string(), "-DMETER_DB0=65535"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = p.compile();
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const std::vector<std::uint32_t> xs = varnel_sim::level_cases();
    EXPECT_EQ(reference_levels(65535, xs), meter_levels(p.build / "meter", u.dir.path(), xs));
}

// An AVR toolchain file as such projects carry them: programs from the host,
// libraries and headers only from the target's root.
const char kAvrToolchain[] = R"(set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR avr)
set(CMAKE_C_COMPILER avr-gcc)
set(CMAKE_ASM_COMPILER avr-gcc)
set(CMAKE_FIND_ROOT_PATH /usr/lib/avr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_C_FLAGS_INIT "-mmcu=atmega328p")
set(CMAKE_ASM_FLAGS_INIT "-mmcu=atmega328p")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mmcu=atmega328p")
)";

const char kAvrCMakeLists[] = R"(cmake_minimum_required(VERSION 3.16)
project(probe C ASM)

find_package(varnel 1.1 REQUIRED)

add_executable(probe level_probe.c)
set_target_properties(probe PROPERTIES SUFFIX .elf)
target_compile_options(probe PRIVATE -Os -Wall -Wextra -Werror)
varnel_add_tables(probe DB0 46341 DBMAX 65535)
add_custom_command(TARGET probe POST_BUILD
  COMMAND avr-objcopy -O ihex -j .text -j .data $<TARGET_FILE:probe> probe.hex)
)";

TEST(CMakePackage, CrossProjectForTheAtmega328pReturnsTheReferenceLevels) {
    require_tool("avr-gcc");
    const UserProject u("probe");
    CMakeProject p{u.source, u.source / "build", {}};
    write_file(p.source / "CMakeLists.txt", kAvrCMakeLists);
    write_file(p.source / "avr.cmake", kAvrToolchain);
    fs::copy(kProbeSource, p.source / "level_probe.c");
    ProcessResult r = p.configure({"-DCMAKE_TOOLCHAIN_FILE=" + (p.source / "avr.cmake").string(),
                                   "-DCMAKE_PREFIX_PATH=" + u.prefix.string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = p.compile();
    ASSERT_EQ(0, r.status) << r.out << r.err;
    // Without FORMAT, avr-gcc gets the GNU routine and its tables.
    EXPECT_TRUE(fs::exists(p.build / "probe_varnel_tables.S"));
    expect_probe_levels(p.build / "probe.elf", p.build / "probe.hex", 46341);
}

// CMake's messages with every run of blanks and line ends made one blank, as
// CMake wraps them.
std::string joined_blanks(const std::string& text) {
    std::string joined;
    for (char ch : text) {
        const bool blank = ch == ' ' || ch == '\n';
        if (!blank) joined += ch;
        else if (!joined.empty() && joined.back() != ' ') joined += ' ';
    }
    return joined;
}

// The size of varnel_level in the installed GNU routine assembled alone by
// avr-gcc with the given flags.
std::uint32_t routine_size(const fs::path& prefix, const fs::path& dir, const std::string& flags) {
    const ProcessResult r = shell("avr-gcc " + flags + " -c -o routine.o \"" +
                                      (prefix / "share/varnel/varnel_level.S").string() + "\"",
                                  dir);
    EXPECT_EQ(0, r.status) << r.err;
    const auto symbols = varnel_sim::read_elf_symbols(dir / "routine.o");
    const auto routine = symbols.find("varnel_level");
    return routine == symbols.end() ? 0 : routine->second.size;
}

// A C++ firmware for the ATmega328P with the shipped toolchain file and
// nothing else: find_package(varnel) finds the package installed beside the
// file although the file confines package searches to the AVR root, reports
// the full version, and varnel_add_tables without FORMAT in a project of CXX
// and ASM writes the GNU tables; -mmcu reaches the assembler (the routine is
// its MUL variant) and the firmware returns the reference levels.
TEST(CMakePackage, ShippedAvrToolchainBuildsACxxAsmProject) {
    require_tool("avr-g++");
    const UserProject u("probe");
    const fs::path toolchain = u.prefix / "share/varnel/cmake/avr-gcc.cmake";
    ASSERT_TRUE(fs::exists(toolchain));
    CMakeProject p{u.source, u.source / "build", {}};
    write_file(p.source / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.16)
project(probe CXX ASM)

find_package(varnel 1.2 REQUIRED)
message(STATUS "varnel version ${varnel_VERSION}")

add_executable(probe level_probe.cpp)
set_target_properties(probe PROPERTIES SUFFIX .elf)
target_compile_options(probe PRIVATE -Os -Wall -Wextra -Werror)
varnel_add_tables(probe DB0 20000 DBMAX 65535)
add_custom_command(TARGET probe POST_BUILD
  COMMAND avr-objcopy -O ihex -j .text -j .data $<TARGET_FILE:probe> probe.hex)
)");
    fs::copy(kProbeSource, p.source / "level_probe.cpp");
    ProcessResult r = p.configure({"-DCMAKE_TOOLCHAIN_FILE=" + toolchain.string(), "-DVARNEL_AVR_MCU=atmega328p"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(std::string("varnel version ") + VARNEL_VERSION + "\n")) << r.out;
    EXPECT_EQ(std::string::npos, r.err.find("-mmcu")) << r.err;
    r = p.compile();
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_TRUE(fs::exists(p.build / "probe_varnel_tables.S"));
    const auto symbols = varnel_sim::read_elf_symbols(p.build / "probe.elf");
    ASSERT_EQ(1u, symbols.count("varnel_level"));
    const std::uint32_t with_mul = routine_size(u.prefix, u.dir.path(), "-mmcu=atmega328p");
    EXPECT_NE(with_mul, routine_size(u.prefix, u.dir.path(), "")) << "the variants without and with MUL";
    EXPECT_EQ(with_mul, symbols.at("varnel_level").size) << "the routine is not assembled for the ATmega328P";
    expect_probe_levels(p.build / "probe.elf", p.build / "probe.hex", 20000);

    // Without the part the configuration stops at once, naming the variable.
    CMakeProject bare{p.source, u.dir.path() / "bare", {}};
    r = bare.configure({"-DCMAKE_TOOLCHAIN_FILE=" + toolchain.string()});
    EXPECT_NE(0, r.status);
    EXPECT_NE(std::string::npos, joined_blanks(r.err).find("VARNEL_AVR_MCU is not set")) << r.err;
}

// A toolchain file of the user's own: one that confines package searches to
// the AVR root does not find the package on CMAKE_PREFIX_PATH, and varnel_DIR
// names it; assembler flags without -mmcu give a warning that names it.
TEST(CMakePackage, OwnAvrToolchainNeedsVarnelDirAndWarnsWithoutMmcu) {
    require_tool("avr-gcc");
    const UserProject u("probe");
    CMakeProject p{u.source, u.source / "build", {}};
    write_file(p.source / "CMakeLists.txt", kAvrCMakeLists);
    fs::copy(kProbeSource, p.source / "level_probe.c");
    std::string toolchain = kAvrToolchain;
    toolchain += "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n";
    write_file(p.source / "avr.cmake", toolchain);
    const std::string use_toolchain = "-DCMAKE_TOOLCHAIN_FILE=" + (p.source / "avr.cmake").string();
    ProcessResult r = p.configure({use_toolchain, "-DCMAKE_PREFIX_PATH=" + u.prefix.string()});
    EXPECT_NE(0, r.status) << "found on CMAKE_PREFIX_PATH although package searches are confined";
    fs::remove_all(p.build);
    r = p.configure({use_toolchain, "-Dvarnel_DIR=" + (u.prefix / "share/cmake/varnel").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("-mmcu")) << r.err;

    // The assembler without the part: a warning, and the build goes on.
    std::string no_mmcu = toolchain;
    no_mmcu.replace(no_mmcu.find("set(CMAKE_ASM_FLAGS_INIT"), std::string("set(CMAKE_ASM_FLAGS_INIT").size(),
                    "set(UNUSED_ASM_FLAGS");
    write_file(p.source / "avr.cmake", no_mmcu);
    fs::remove_all(p.build);
    r = p.configure({use_toolchain, "-Dvarnel_DIR=" + (u.prefix / "share/cmake/varnel").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, joined_blanks(r.err).find("the assembler flags of probe name no -mmcu")) << r.err;
}

// Whichever way a project gives the assembler its -mmcu, varnel_add_tables
// warns exactly when the target's assembler lacks it: directory options given
// after the target was made never reach it, options given after the call or
// through a linked target do.
TEST(CMakePackage, WarnsWhenTheTargetsAssemblerLacksMmcuHoweverTheFlagIsGiven) {
    require_tool("avr-gcc");
    TempDir dir;
    const fs::path prefix = installed_prefix();
    std::string toolchain = kAvrToolchain;
    toolchain.replace(toolchain.find("set(CMAKE_ASM_FLAGS_INIT"), std::string("set(CMAKE_ASM_FLAGS_INIT").size(),
                      "set(UNUSED_ASM_FLAGS");
    const struct {
        const char* reason;
        const char* before_target; // CMake lines before add_executable
        const char* after_target;  // between add_executable and varnel_add_tables
        const char* after_call;    // after varnel_add_tables
        bool warns;
    } cases[] = {
        {"no -mmcu anywhere", "", "", "", true},
        {"directory options before the target", "add_compile_options(-mmcu=atmega328p)\n", "", "", false},
        {"directory options after the target", "", "add_compile_options(-mmcu=atmega328p)\n", "", true},
        {"target options before the call", "", "target_compile_options(probe PRIVATE -mmcu=atmega328p)\n", "",
         false},
        {"target options after the call", "", "", "target_compile_options(probe PRIVATE -mmcu=atmega328p)\n", false},
        {"a linked target's interface options", "add_library(part INTERFACE)\n"
                                                "target_compile_options(part INTERFACE -mmcu=atmega328p)\n",
         "", "target_link_libraries(probe PRIVATE part)\n", false},
        {"the assembler flags of the build", "string(APPEND CMAKE_ASM_FLAGS \" -mmcu=atmega328p\")\n", "", "", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        CMakeProject p{dir.path() / ("p" + std::to_string(n)), dir.path() / ("p" + std::to_string(n) + "/build"), {}};
        ++n;
        fs::create_directory(p.source);
        fs::copy(kProbeSource, p.source / "level_probe.c");
        write_file(p.source / "avr.cmake", toolchain);
        write_file(p.source / "CMakeLists.txt", std::string("cmake_minimum_required(VERSION 3.16)\n"
                                                            "project(probe C ASM)\n"
                                                            "find_package(varnel 1.1 REQUIRED)\n") +
                                                    c.before_target + "add_executable(probe level_probe.c)\n" +
                                                    c.after_target +
                                                    "varnel_add_tables(probe DB0 1280 DBMAX 65535)\n" + c.after_call);
        const ProcessResult r = p.configure({"-DCMAKE_TOOLCHAIN_FILE=" + (p.source / "avr.cmake").string(),
                                             "-DCMAKE_PREFIX_PATH=" + prefix.string()});
        ASSERT_EQ(0, r.status) << r.out << r.err;
        const bool warned =
            joined_blanks(r.err).find("the assembler flags of probe name no -mmcu") != std::string::npos;
        EXPECT_EQ(c.warns, warned) << r.err;
    }
}

// The firmware project of doc/cmake.md with the shipped toolchain file, from an
// installed prefix, the probe as its main.c.
TEST(CMakePackage, ReadmeFirmwareProjectReturnsTheReferenceLevels) {
    require_tool("avr-gcc");
    const UserProject u("firmware");
    CMakeProject p{u.source, u.source / "build", {}};
    write_file(p.source / "CMakeLists.txt", readme_block("cmake.md", "## Firmware with CMake", "cmake"));
    fs::copy(kProbeSource, p.source / "main.c");
    ProcessResult r = p.configure({"-DCMAKE_TOOLCHAIN_FILE=" + (u.prefix / "share/varnel/cmake/avr-gcc.cmake").string(),
                                   "-DVARNEL_AVR_MCU=atmega328p"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = p.compile();
    ASSERT_EQ(0, r.status) << r.out << r.err;
    expect_probe_levels(p.build / "firmware.elf", p.build / "firmware.hex", 1280);
}

// The fast-form project of doc/cmake.md with the shipped toolchain file, the
// probe as its main.c calling varnel_level_fast: the firmware holds that form
// alone and returns the reference levels.
TEST(CMakePackage, ReadmeFastFormProjectHoldsThatFormAloneAndReturnsTheReferenceLevels) {
    require_tool("avr-gcc");
    const UserProject u("firmware");
    const fs::path& prefix = u.prefix;
    CMakeProject p{u.source, u.source / "build", {}};
    write_file(p.source / "CMakeLists.txt",
               readme_block("cmake.md", "### The fast form with CMake", "cmake") +
                   "target_compile_definitions(firmware PRIVATE VARNEL_PROBE_LEVEL=varnel_level_fast)\n");
    fs::copy(kProbeSource, p.source / "main.c");
    ProcessResult r = p.configure({"-DCMAKE_TOOLCHAIN_FILE=" + (prefix / "share/varnel/cmake/avr-gcc.cmake").string(),
                                   "-DVARNEL_AVR_MCU=atmega328p"});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = p.compile();
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const auto symbols = varnel_sim::read_elf_symbols(p.build / "firmware.elf");
    EXPECT_EQ(1u, symbols.count("varnel_level_fast"));
    EXPECT_EQ(0u, symbols.count("varnel_level")) << "the default form was linked as well";
    expect_probe_levels(p.build / "firmware.elf", p.build / "firmware.hex", 1280);
}

// Wrong calls stop the configuration with a message that names the argument;
// none reaches the build.
TEST(CMakePackage, BadArgumentsFailAtConfigureTime) {
    const UserProject u("bad");
    CMakeProject p{u.source, u.source / "build", {}};
    write_file(p.source / "t.c", "int main(void) { return 0; }\n");
    const std::string head = "cmake_minimum_required(VERSION 3.16)\nproject(t C)\n";
    const std::string found = head + "find_package(varnel 1.1 REQUIRED)\nadd_executable(t t.c)\n";
    // The first configuration, a good one, also finds the compiler for the rest:
    // any 1.x is compatible, and the tool's own reading of 01280 is 1280.
    // An avra file goes to a target of its own, for an avra step.
    write_file(p.source / "CMakeLists.txt", head + "find_package(varnel 1.0 REQUIRED)\nadd_executable(t t.c)\n"
                                            "varnel_add_tables(t DB0 01280 DBMAX 65535 FORMAT c OUTPUT x.c)\n"
                                            "add_custom_target(avra_tables ALL)\n"
                                            "varnel_add_tables(avra_tables DB0 1280 DBMAX 65535 FORMAT avra)\n");
    ProcessResult r = p.configure({"-DCMAKE_PREFIX_PATH=" + u.prefix.string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = p.compile();
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(include_text(1280, 65535, varnel::OutputFormat::c), read_file(p.build / "x.c"));
    EXPECT_EQ(include_text(1280, 65535), read_file(p.build / "avra_tables_varnel_tables.inc"));

    const struct {
        const char* reason;
        std::string text;
        const char* message;
    } cases[] = {
        {"DB0 left out", found + "varnel_add_tables(t DBMAX 65535)\n", "DB0 is missing"},
        {"DBMAX left out", found + "varnel_add_tables(t DB0 1280)\n", "DBMAX is missing"},
        {"DB0 without its value", found + "varnel_add_tables(t DB0 DBMAX 65535)\n", "DB0 is missing"},
        {"a hexadecimal DB0", found + "varnel_add_tables(t DB0 0x500 DBMAX 65535)\n",
         "DB0 must be a decimal integer from 1280 to 65535, not \"0x500\""},
        {"a negative DBMAX", found + "varnel_add_tables(t DB0 1280 DBMAX -1280)\n", "DBMAX must be a decimal integer"},
        {"a fraction", found + "varnel_add_tables(t DB0 1280.5 DBMAX 65535)\n", "DB0 must be a decimal integer"},
        {"DB0 below 1280", found + "varnel_add_tables(t DB0 1279 DBMAX 65535)\n", "DB0 1279 is outside 1280..65535"},
        {"DBMAX above 65535", found + "varnel_add_tables(t DB0 1280 DBMAX 65536)\n",
         "DBMAX 65536 is outside 1280..65535"},
        {"digits past any integer", found + "varnel_add_tables(t DB0 1280 DBMAX 99999999999999999999999)\n",
         "DBMAX 99999999999999999999999 is outside 1280..65535"},
        {"an unknown format", found + "varnel_add_tables(t DB0 1280 DBMAX 65535 FORMAT nasm)\n",
         "unknown FORMAT \"nasm\" (avra, gas or c)"},
        {"gas in a project without ASM", found + "varnel_add_tables(t DB0 1280 DBMAX 65535 FORMAT gas)\n",
         "FORMAT gas needs the ASM language"},
        {"a target that does not exist", found + "varnel_add_tables(nothing DB0 1280 DBMAX 65535)\n",
         "there is no target \"nothing\""},
        {"a misspelt keyword", found + "varnel_add_tables(t DB0 1280 DBMAX 65535 FROMAT c)\n",
         "unknown arguments: FROMAT;c"},
        {"a newer major version", head + "find_package(varnel 2.0 REQUIRED)\n",
         "compatible with requested version \"2.0\""},
        {"an older major version", head + "find_package(varnel 0.9 REQUIRED)\n",
         "compatible with requested version \"0.9\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        write_file(p.source / "CMakeLists.txt", c.text);
        r = p.configure({});
        EXPECT_NE(0, r.status);
        // CMake wraps its messages: compare with the blanks joined.
        std::string err;
        for (char ch : r.err) {
            const bool blank = ch == ' ' || ch == '\n';
            if (!blank) err += ch;
            else if (!err.empty() && err.back() != ' ') err += ' ';
        }
        EXPECT_NE(std::string::npos, err.find(c.message)) << r.err;
    }
}

// Meson projects from doc/pkg-config-meson.md, found through pkg-config in an installed
// prefix: the host meter prints the reference levels, and the firmware built
// with the page's cross file returns them in the simulator.
TEST(Meson, HostProjectPrintsTheReferenceLevels) {
    require_tool("meson");
    require_tool("ninja");
    const UserProject u("meter");
    const fs::path& project = u.source;
    write_file(project / "meson.build", readme_block("pkg-config-meson.md", "## From Meson", "meson"));
    write_file(project / "meter.c", readme_block("cmake.md", "# From CMake", "c"));
    const ProcessResult r = shell("meson setup build && meson compile -C build", project,
                                  {"PKG_CONFIG_PATH=" + (u.prefix / "share/pkgconfig").string(),
                                   "PKG_CONFIG_LIBDIR=/nonexistent", "HOME=" + u.dir.path().string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const std::vector<std::uint32_t> xs = varnel_sim::level_cases();
    EXPECT_EQ(reference_levels(1280, xs), meter_levels(project / "build/meter", u.dir.path(), xs));
}

TEST(Meson, FirmwareWithTheCrossFileReturnsTheReferenceLevels) {
    require_tool("meson");
    require_tool("ninja");
    require_tool("avr-gcc");
    const UserProject u("firmware");
    const fs::path& project = u.source;
    write_file(project / "avr.ini", readme_block("pkg-config-meson.md", "### Firmware with Meson", "ini"));
    write_file(project / "meson.build", readme_block("pkg-config-meson.md", "### Firmware with Meson", "meson"));
    fs::copy(kProbeSource, project / "main.c");
    const ProcessResult r =
        shell("meson setup build --cross-file avr.ini -Dbuild.pkg_config_path=\"$PC_DIR\" && meson compile -C build",
              project, {"PC_DIR=" + (u.prefix / "share/pkgconfig").string(), "HOME=" + u.dir.path().string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    expect_probe_levels(project / "build/firmware.elf", project / "build/firmware.hex", 1280);
}

// The firmware project of doc/pkg-config-meson.md with the executable of its
// fast-form block, its main.c the probe calling varnel_level_fast: the
// firmware holds that form alone and returns the reference levels.
TEST(Meson, FastFormFirmwareHoldsThatFormAloneAndReturnsTheReferenceLevels) {
    require_tool("meson");
    require_tool("ninja");
    require_tool("avr-gcc");
    const UserProject u("firmware");
    const fs::path& prefix = u.prefix;
    const fs::path& project = u.source;
    write_file(project / "avr.ini", readme_block("pkg-config-meson.md", "### Firmware with Meson", "ini"));
    std::string build = readme_block("pkg-config-meson.md", "### Firmware with Meson", "meson");
    const std::string fast = readme_block("pkg-config-meson.md", "#### The fast form with Meson", "meson");
    const std::size_t at = build.find("firmware = executable(");
    const std::size_t end = build.find("\ncustom_target(", at);
    ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << build;
    build.replace(at, end + 1 - at, fast);
    write_file(project / "meson.build", build);
    fs::copy(kProbeSource, project / "level_probe.c");
    write_file(project / "main.c", "#define VARNEL_PROBE_LEVEL varnel_level_fast\n#include \"level_probe.c\"\n");
    const ProcessResult r =
        shell("meson setup build --cross-file avr.ini -Dbuild.pkg_config_path=\"$PC_DIR\" && meson compile -C build",
              project, {"PC_DIR=" + (prefix / "share/pkgconfig").string(), "HOME=" + u.dir.path().string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const auto symbols = varnel_sim::read_elf_symbols(project / "build/firmware.elf");
    EXPECT_EQ(1u, symbols.count("varnel_level_fast"));
    EXPECT_EQ(0u, symbols.count("varnel_level")) << "the default form was linked as well";
    expect_probe_levels(project / "build/firmware.elf", project / "build/firmware.hex", 1280);
}

// The Arduino library as scripts/package lays it out, from the installed files.
fs::path make_arduino_library(const fs::path& dir, const fs::path& prefix) {
    const fs::path libraries = dir / "libraries";
    const ProcessResult r = run_process(
        {"/bin/sh", VARNEL_ARDUINO_MAKE_LIBRARY, prefix.string(), VARNEL_VERSION, libraries.string()}, dir);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    return libraries;
}

// Builds the sketch folder with Debian's arduino-builder for the Uno. The flag
// is for Debian's core, which does not compile without it.
ProcessResult build_sketch(const fs::path& libraries, const fs::path& sketch, const fs::path& out) {
    fs::create_directories(out);
    const std::string name = sketch.filename().string();
    return run_process({"/bin/sh", "-c", "exec arduino-builder \"$@\"", "arduino-builder",
                        "-hardware", "/usr/share/arduino/hardware", "-hardware", "/usr/share/arduino-builder",
                        "-tools", "/usr/share/arduino-builder", "-libraries", libraries.string(),
                        "-fqbn", "arduino:avr:uno", "-build-path", out.string(), "-warnings", "all",
                        "-prefs", "compiler.cpp.extra_flags=-DDECIMAL_DIG=__DECIMAL_DIG__",
                        (sketch / (name + ".ino")).string()},
                       sketch);
}

// Lines of a build that warn about anything but Debian's Arduino core.
std::string own_warnings(const ProcessResult& r) {
    std::string own;
    for (const std::string& line : lines_of(r.out + r.err))
        if (line.find("warning") != std::string::npos && line.find("/usr/share/arduino/") == std::string::npos)
            own += line + "\n";
    return own;
}

TEST(Arduino, EveryExampleSketchBuildsForTheUno) {
    require_tool("arduino-builder");
    const std::string core = "/usr/share/arduino/hardware/arduino/avr/boards.txt";
    ASSERT_TRUE(fs::exists(core)) << varnel_sim::missing_tool(core);
    TempDir dir;
    const fs::path libraries = make_arduino_library(dir.path(), installed_prefix());
    // The fields of format 1.5 that the IDE shows and checks, the version the project's.
    const std::vector<std::string> properties = lines_of(read_file(libraries / "varnel/library.properties"));
    const std::vector<std::string> fields = {"name=varnel", std::string("version=") + VARNEL_VERSION,
                                             "architectures=*", "category=Signal Input/Output"};
    for (const std::string& field : fields)
        EXPECT_NE(properties.end(), std::find(properties.begin(), properties.end(), field)) << field;
    for (const char* key : {"sentence=", "paragraph=", "url=", "author=", "maintainer="})
        EXPECT_NE(properties.end(), std::find_if(properties.begin(), properties.end(), [&](const std::string& l) {
                      return l.rfind(key, 0) == 0 && l.size() > std::string(key).size();
                  })) << key;
    EXPECT_EQ((std::set<std::string>{"varnel.h", "varnel_level.c", "varnel_level_core.h", "varnel_level_fast.S"}),
              names_in(libraries / "varnel/src"));
    EXPECT_EQ((std::set<std::string>{"varnel_level.S"}), names_in(libraries / "varnel/extras"));
    // MIT No Attribution: the MIT licence without its condition to keep the notice.
    const std::string license = read_file(libraries / "varnel/LICENSE");
    EXPECT_NE(std::string::npos, license.find("MIT No Attribution")) << license;
    EXPECT_NE(std::string::npos, license.find("without restriction")) << license;
    EXPECT_EQ(std::string::npos, license.find("shall be included in all")) << "MIT's condition: " << license;
    std::size_t sketches = 0;
    for (const auto& entry : fs::directory_iterator(libraries / "varnel/examples")) {
        SCOPED_TRACE(entry.path().string());
        ++sketches;
        const fs::path out = dir.path() / ("build-" + entry.path().filename().string());
        const ProcessResult r = build_sketch(libraries, entry.path(), out);
        ASSERT_EQ(0, r.status) << r.out << r.err;
        EXPECT_EQ("", own_warnings(r));
        EXPECT_EQ(std::string::npos, (r.out + r.err).find("Invalid library")) << r.out << r.err;
        EXPECT_TRUE(fs::exists(entry.path() / "varnel_tables.c")) << "the sketch carries no tables file";
        // The tables are those of the command its comment gives.
        const std::string name = entry.path().filename().string();
        const std::string sketch = read_file(entry.path() / (name + ".ino"));
        const std::string command = "varnel --format=c ";
        const std::size_t at = sketch.find(command);
        ASSERT_NE(std::string::npos, at) << "the sketch does not say how its tables were written";
        std::istringstream words(sketch.substr(at + command.size()));
        std::int32_t db0 = 0, dbmax = 0;
        std::string file;
        ASSERT_TRUE(words >> db0 >> dbmax >> file);
        EXPECT_EQ("varnel_tables.c", file);
        EXPECT_EQ(include_text(db0, dbmax, varnel::OutputFormat::c), read_file(entry.path() / file));
        EXPECT_TRUE(fs::exists(out / (entry.path().filename().string() + ".ino.hex")));
    }
    EXPECT_NE(0u, sketches) << "the library has no example sketch";
}

// A sketch that calls function (varnel_level or varnel_level_fast) for each
// x the simulator puts into varnel_probe, as tests/firmware/level_probe.c does.
std::string probe_sketch(const std::string& function) {
    return R"(#include <varnel.h>

extern "C" {
struct varnel_probe {
    uint32_t x;
    int16_t level;
    uint8_t fault;
};
volatile struct varnel_probe varnel_probe __attribute__((used));
}

void setup() {}

void loop()
{
    GPIOR1 = 0; /* the simulator puts the next x into varnel_probe.x */
    varnel_probe.level = )" +
           function + R"((varnel_probe.x);
    varnel_probe.fault = 0;
    GPIOR2 = 0; /* and reads the level */
}
)";
}

// A user's sketch, its tables written into its folder by the installed tool
// for another db0, calls varnel_level for each x the simulator gives.
TEST(Arduino, UsersSketchWithItsOwnTablesReturnsTheReferenceLevels) {
    require_tool("arduino-builder");
    const UserProject u("UserMeter");
    const fs::path libraries = make_arduino_library(u.dir.path(), u.prefix);
    const fs::path& sketch = u.source;
    write_file(sketch / "UserMeter.ino", probe_sketch("varnel_level"));
    const ProcessResult tables =
        shell("varnel --format=c 20000 65535 varnel_tables.c", sketch, {path_with(u.prefix / "bin")});
    ASSERT_EQ(0, tables.status) << tables.out << tables.err;
    const fs::path out = u.dir.path() / "build";
    const ProcessResult r = build_sketch(libraries, sketch, out);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ("", own_warnings(r));
    expect_probe_levels(out / "UserMeter.ino.elf", out / "UserMeter.ino.hex", 20000);
}

// A sketch that calls the fast form with the GNU tables file in its folder:
// the library's AVR routine gives the reference word for each x the
// simulator gives, and the firmware holds that form alone (neither the C
// routine nor the default form). With the C tables file instead, the link
// names the mark of the GNU tables file.
TEST(Arduino, SketchCallingTheFastFormWithGnuTablesReturnsTheReferenceLevels) {
    require_tool("arduino-builder");
    const UserProject u("FastMeter");
    const fs::path& prefix = u.prefix;
    const fs::path libraries = make_arduino_library(u.dir.path(), prefix);
    const fs::path& sketch = u.source;
    write_file(sketch / "FastMeter.ino", probe_sketch("varnel_level_fast"));
    ProcessResult tables =
        shell("varnel --format=gas 20000 65535 varnel_tables.S", sketch, {path_with(prefix / "bin")});
    ASSERT_EQ(0, tables.status) << tables.out << tables.err;
    const fs::path out = u.dir.path() / "build";
    ProcessResult r = build_sketch(libraries, sketch, out);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ("", own_warnings(r));
    const auto symbols = varnel_sim::read_elf_symbols(out / "FastMeter.ino.elf");
    EXPECT_EQ(1u, symbols.count("varnel_level_fast"));
    EXPECT_EQ(0u, symbols.count("varnel_level_default_form"));
    EXPECT_EQ(0u, symbols.count("varnel_level"));
    expect_probe_levels(out / "FastMeter.ino.elf", out / "FastMeter.ino.hex", 20000);

    fs::remove(sketch / "varnel_tables.S");
    tables = shell("varnel --format=c 20000 65535 varnel_tables.c", sketch, {path_with(prefix / "bin")});
    ASSERT_EQ(0, tables.status) << tables.out << tables.err;
    r = build_sketch(libraries, sketch, u.dir.path() / "build-c");
    EXPECT_NE(0, r.status);
    EXPECT_NE(std::string::npos, (r.out + r.err).find("undefined reference to `varnel_tables_format_gas'"))
        << r.out << r.err;
}

// A sketch without its tables file does not build, and the linker names the
// mark of the C tables file, which varnel.h explains: a sketch of its own and
// the example LevelMeter without its tables file. Link-time optimisation puts
// the errors of the one that prints on Serial into the core's
// HardwareSerial.cpp, as doc/arduino.md warns.
TEST(Arduino, SketchWithoutTablesFailsNamingTheMark) {
    require_tool("arduino-builder");
    TempDir dir;
    const fs::path libraries = make_arduino_library(dir.path(), installed_prefix());
    const fs::path bare = dir.path() / "NoTables";
    fs::create_directory(bare);
    write_file(bare / "NoTables.ino", "#include <varnel.h>\n\nvolatile uint32_t x;\nvolatile int16_t level;\n\n"
                                      "void setup() {}\n\nvoid loop() { level = varnel_level(x); }\n");
    const fs::path meter = dir.path() / "LevelMeter";
    fs::create_directory(meter);
    fs::copy(libraries / "varnel/examples/LevelMeter/LevelMeter.ino", meter / "LevelMeter.ino");
    const struct {
        fs::path sketch;
        const char* attributed; // where the errors are put, as the log says
    } cases[] = {{bare, "varnel_level_core.h:"},
                 {meter, "cores/arduino/HardwareSerial.cpp:90: undefined reference to `VARNEL_byc1'"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sketch.filename().string());
        const ProcessResult r = build_sketch(libraries, c.sketch, dir.path() / ("build-" + c.sketch.filename().string()));
        EXPECT_NE(0, r.status);
        const std::string log = r.out + r.err;
        EXPECT_NE(std::string::npos, log.find("undefined reference to `varnel_tables_format_c'")) << log;
        EXPECT_NE(std::string::npos, log.find(std::string(c.attributed))) << log;
    }
    const std::string header = read_file(libraries / "varnel/src/varnel.h");
    EXPECT_NE(std::string::npos, header.find("varnel --format=c DB0 DBMAX varnel_tables.c"));
    const std::string page = read_file(std::string(VARNEL_DOC_DIR) + "/arduino.md");
    EXPECT_NE(std::string::npos, page.find("HardwareSerial.cpp:90: undefined reference to `VARNEL_byc1'")) << page;
}

// The example sketch as the library ships it, on the Uno in the simulator
// with a square wave on A0 around 2500 mV: each line is the level of the wave
// with one decimal and its sign, also between -1 and 0 dB, where the whole dB
// are 0. The simulator converts v mV to floor(v * 1023 / 5000) counts, so
// +-371 mV are 587 and 435, a swing of +-76 counts around the mean; the
// sketch's tables put 0 dB at +-80 (db0 1280 = 80 * 16): 20*log10(76/80) =
// -0.45 dB. +-415 mV are +-85 counts, +0.53 dB; +-300 mV +-61, -2.36 dB.
TEST(Arduino, LevelMeterPrintsTheLevelWithItsSign) {
    require_tool("arduino-builder");
    TempDir dir;
    const fs::path libraries = make_arduino_library(dir.path(), installed_prefix());
    const fs::path out = dir.path() / "build";
    const ProcessResult r = build_sketch(libraries, libraries / "varnel/examples/LevelMeter", out);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const struct {
        std::uint32_t amplitude_mv;
        const char* line;
    } waves[] = {
        {371, "-0.4 dB"},  // between -1 and 0 dB
        {415, "0.5 dB"},   // between 0 and 1 dB
        {300, "-2.4 dB"},  // below -1 dB
        {0, "silence"},    // no swing at all
    };
    for (const auto& w : waves) {
        SCOPED_TRACE(std::to_string(w.amplitude_mv) + " mV");
        const varnel_sim::SerialText serial = varnel_sim::run_with_analog_input(
            AvrPart::atmega328p, out / "LevelMeter.ino.hex", {2500, w.amplitude_mv}, 2, 20000000);
        ASSERT_EQ("", serial.error) << serial.text;
        EXPECT_EQ(std::string(w.line) + "\r\n" + w.line + "\r\n", serial.text);
    }
}

#ifdef VARNEL_LONG_TESTS
// The Cortex-M example of doc/portable-c.md: its start-up code, linker script
// and program, built and run by the page's commands against an installed
// prefix (the Cortex-M0 under qemu's micro:bit, the M4 under the MPS2 AN386),
// print the levels its comment gives; then the same files with a program that
// prints the level of every x of the case list, on both cores, each level the
// reference's.
TEST(CortexM, DocsExampleRunsUnderQemuOnTheM0AndTheM4) {
    require_tool("arm-none-eabi-gcc");
    require_tool("qemu-system-arm");
    const UserProject u("cortex-m");
    write_file(u.source / "startup.c", readme_block("portable-c.md", "### startup.c", "c"));
    write_file(u.source / "cortex-m.ld", readme_block("portable-c.md", "### cortex-m.ld", "ld"));
    const std::string example = readme_block("portable-c.md", "### main.c", "c");
    std::string commands = readme_block("portable-c.md", "### Building and running", "sh");
    const std::string share = "SHARE=/usr/local/share/varnel\n";
    const std::size_t at = commands.find(share);
    ASSERT_NE(std::string::npos, at) << commands;
    commands.replace(at, share.size(), "SHARE=" + (u.prefix / "share/varnel").string() + "\n");
    const std::vector<std::string> env = {path_with(u.prefix / "bin")};

    // The page's program: its four levels, which its comment names, on each core.
    const std::vector<std::uint32_t> four = {1, 1638400, 16384000, 4294967295u};
    std::string expected;
    for (std::int16_t level : reference_levels(1280, four)) {
        EXPECT_NE(std::string::npos, example.find(" " + std::to_string(level))) << level << " not in the comment";
        expected += std::to_string(level) + "\n";
    }
    write_file(u.source / "main.c", example);
    // qemu writes what the program prints by semihosting to its standard error.
    ProcessResult r = shell(commands, u.source, env);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(expected + expected, r.err) << "the M0's four lines, then the M4's";

    // Every x of the case list, one level a line, on each core.
    const std::vector<std::uint32_t> xs = varnel_sim::level_cases();
    std::string program = "#include \"varnel.h\"\n\nvoid host_print(const char *text);\n\n"
                          "static const uint32_t xs[] = {\n";
    for (std::uint32_t x : xs) program += std::to_string(x) + "u,\n";
    program += R"(};

int main(void)
{
    for (unsigned i = 0; i < sizeof xs / sizeof xs[0]; ++i) {
        int32_t v = varnel_level(xs[i]);
        uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
        char line[9], *p = line + sizeof line;
        *--p = '\0';
        *--p = '\n';
        do *--p = (char)('0' + u % 10); while (u /= 10);
        if (v < 0) *--p = '-';
        host_print(p);
    }
    return 0;
}
)";
    write_file(u.source / "main.c", program);
    r = shell(commands, u.source, env);
    ASSERT_EQ(0, r.status) << r.out;
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(2 * xs.size(), lines.size());
    const std::vector<std::int16_t> reference = reference_levels(1280, xs);
    for (const char* core : {"Cortex-M0", "Cortex-M4"}) {
        SCOPED_TRACE(core);
        const std::size_t first = std::string(core) == "Cortex-M0" ? 0 : xs.size();
        FirstFaults wrong;
        for (std::size_t i = 0; i < xs.size(); ++i)
            if (lines[first + i] != std::to_string(reference[i]))
                wrong.add() << "x=" << xs[i] << " level " << lines[first + i] << ", reference " << reference[i];
        EXPECT_EQ(0u, wrong.count()) << "of " << xs.size() << " x";
    }
}
#endif

} // namespace
} // namespace varnel_test
