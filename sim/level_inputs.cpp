// SPDX-License-Identifier: MIT
#include "level_inputs.hpp"

#include "level_arith.hpp"

#include <algorithm>
#include <random>

namespace varnel_sim {

namespace {

// The ignored bits of the n-th class: all clear, all set, or scrambled.
std::uint32_t ignored_bits(std::uint32_t n, std::uint32_t mask) {
    switch (n % 3) {
    case 0:
        return 0;
    case 1:
        return mask;
    default:
        // The product wraps modulo 2^32, and the mask keeps the result inside the ignored bits.
        return (n * 2654435761u >> 7) & mask;
    }
}

} // namespace

std::vector<std::uint32_t> level_classes() {
    std::vector<std::uint32_t> xs;
    xs.reserve(65536 + 2 * 255 * 256 * 8);
    for (std::uint32_t x = 0; x < 65536; ++x) xs.push_back(x);
    std::uint32_t n = 0;
    for (int dropped = 2; dropped <= 3; ++dropped) {
        // Gives 5 bits for two dropped bytes and 13 for three.
        const int low_bits = 8 * (dropped - 1) - 3; // below the top 3 bits of the third byte
        for (std::uint32_t lead = 1; lead < 256; ++lead)
            for (std::uint32_t next = 0; next < 256; ++next)
                for (std::uint32_t top3 = 0; top3 < 8; ++top3, ++n) {
                    // The 19 bits the routine reads: lead 1 with the rest 0 gives 2048, and 2048
                    // << 5 is 65536, the first x after the loop above. The last value of that
                    // width is 2^24 - 1 and the next width starts at 2^24, so the list stays
                    // ascending.
                    const std::uint32_t read = lead << 11 | next << 3 | top3;
                    xs.push_back(read << low_bits | ignored_bits(n, (1u << low_bits) - 1));
                }
    }
    return xs;
}

std::vector<std::uint32_t> level_cases() {
    std::vector<std::uint64_t> xs = {0, 1, 2, 7, 8, 9, 47, 48, 49, 255, 256, 257, 65535, 65536,
                                     (1u << 24) - 1, 1u << 24, 0xFFFFFFFFu};
    for (std::uint64_t x = 0; x < 1024; ++x) xs.push_back(x);
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t shift = std::uint64_t{1} << (8 * k);
        for (const varnel::LookupSection& s : varnel::kLookupSections) {
            for (int i = s.first_index; i <= s.last_index; ++i) {
                const std::uint64_t at = static_cast<std::uint64_t>(i * s.scale * static_cast<double>(shift));
                // In 64 bits, at + 1 can pass 2^32 - 1 and a zero at would wrap below; the range
                // filter further down drops both.
                for (std::uint64_t x : {at - 1, at, at + 1}) xs.push_back(x);
            }
        }
    }
    std::mt19937 rng(2560);
    for (int n = 0; n < 1500; ++n) xs.push_back(rng());
    // Half of all plain draws lie above 2^31, so a random shift of 0 to 31 bits brings in the
    // shorter numbers.
    for (int n = 0; n < 1500; ++n) xs.push_back(rng() >> (rng() % 32));
    std::vector<std::uint32_t> out;
    for (std::uint64_t x : xs)
        if (x <= 0xFFFFFFFFu) out.push_back(static_cast<std::uint32_t>(x));
    std::sort(out.begin(), out.end());
    // unique removes only neighbouring duplicates, hence the sort first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace varnel_sim
