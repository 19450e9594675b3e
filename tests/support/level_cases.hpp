// The x values the simulator runs the lookup routine on: the small numbers,
// both sides of every byte, section and step boundary at every byte shift, and
// a few thousand spread over the whole 32-bit range (fixed seed).
#ifndef VARNEL_TESTS_SUPPORT_LEVEL_CASES_HPP
#define VARNEL_TESTS_SUPPORT_LEVEL_CASES_HPP

#include "level_arith.hpp"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace varnel_test {

inline std::vector<std::uint32_t> level_cases() {
    std::vector<std::uint64_t> xs = {0, 1, 2, 7, 8, 9, 47, 48, 49, 255, 256, 257, 65535, 65536,
                                     (1u << 24) - 1, 1u << 24, 0xFFFFFFFFu};
    for (std::uint64_t x = 0; x < 1024; ++x) xs.push_back(x);
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t shift = std::uint64_t{1} << (8 * k);
        for (const varnel::LookupSection& s : varnel::kLookupSections) {
            for (int i = s.first_index; i <= s.last_index; ++i) {
                const std::uint64_t at = static_cast<std::uint64_t>(i * s.scale * static_cast<double>(shift));
                for (std::uint64_t x : {at - 1, at, at + 1}) xs.push_back(x);
            }
        }
    }
    std::mt19937 rng(2560);
    for (int n = 0; n < 1500; ++n) xs.push_back(rng());
    for (int n = 0; n < 1500; ++n) xs.push_back(rng() >> (rng() % 32));
    std::vector<std::uint32_t> out;
    for (std::uint64_t x : xs)
        if (x <= 0xFFFFFFFFu) out.push_back(static_cast<std::uint32_t>(x));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace varnel_test

#endif
