// Helpers the tests share: temporary folders, files and child processes (from
// the harness in sim/, which the benchmarks use too), and the include file as
// text.
#ifndef VARNEL_TESTS_SUPPORT_TEST_SUPPORT_HPP
#define VARNEL_TESTS_SUPPORT_TEST_SUPPORT_HPP

#include "host_process.hpp"

#include <cstdint>
#include <string>

namespace varnel_test {

namespace fs = std::filesystem;
using varnel_sim::ProcessResult;
using varnel_sim::read_file;
using varnel_sim::run_process;
using varnel_sim::TempDir;
using varnel_sim::write_file;

// The include file for db0/dbmax as the generator library writes it.
std::string include_text(std::int32_t db0, std::int32_t dbmax);

} // namespace varnel_test

#endif
