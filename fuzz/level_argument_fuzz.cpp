// SPDX-License-Identifier: MIT
// libFuzzer target: read_level_argument on any byte string never crashes and
// agrees with an independent reading built on strtol.
#include "level_argument.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// strtol in the "C" locale skips the same six white-space characters as "%d",
// takes one sign and decimal digits; a value beyond long saturates with ERANGE.
varnel::LevelArgument strtol_reading(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text) return {varnel::LevelOutcome::unreadable, 0};
    if (errno == ERANGE || v < varnel::kLevelMin || v > varnel::kLevelMax)
        return {varnel::LevelOutcome::out_of_range, 0};
    return {varnel::LevelOutcome::value, static_cast<std::int32_t>(v)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size); // stops at a NUL for both readers
    const varnel::LevelArgument got = varnel::read_level_argument(text.c_str());
    const varnel::LevelArgument want = strtol_reading(text.c_str());
    if (got.outcome != want.outcome) std::abort();
    if (got.outcome == varnel::LevelOutcome::value && got.value != want.value) std::abort();
    return 0;
}
