/*
 * Runs a HEX image on simavr's ATmega328P and measures the calls made by the firmware's loop.
 * Writes to two I/O registers invoke on_start, which loads the next input into the CPU registers,
 * and on_end, which records cycles, result and, on request, interface breaches. Both work on one
 * Run passed as the callback parameter, so it has to stay alive while simulate_calls steps the
 * core. Stepping ends when on_start finds no input left, or on a crash or timeout.
 */
#include "avr_sim.hpp"

#include "avr_support.hpp"

extern "C" {
#include <sim_avr.h>
#include <sim_io.h>
}

#include <cstdlib>
#include <cstring>
#include <random>

namespace varnel_test {

namespace {

// Data addresses lie 0x20 above the I/O addresses OUT uses, as the 32 registers come first: 0x2A
// becomes 0x4A.
constexpr avr_io_addr_t kStartMark = 0x2A + 0x20; // GPIOR1 as a data address
constexpr avr_io_addr_t kEndMark = 0x2B + 0x20;   // GPIOR2
constexpr int kSramStart = 0x100, kSramEnd = 0x8FF;
constexpr std::uint64_t kCallLimit = 100000; // cycles before a call counts as hung

struct Run {
    const std::vector<std::uint32_t>* xs;
    bool check_interface;
    std::size_t next = 0;
    bool in_call = false;
    std::uint64_t start = 0;
    std::uint8_t regs[32];
    std::vector<std::uint8_t> sram;
    std::uint16_t sp = 0;
    std::mt19937 noise{20121229};
    std::vector<LevelCall> calls;
};

std::uint16_t stack_pointer(const avr_t* avr) { return static_cast<std::uint16_t>(avr->data[0x5D] | avr->data[0x5E] << 8); }

void on_start(avr_t* avr, avr_io_addr_t addr, std::uint8_t v, void* param) {
    Run& run = *static_cast<Run*>(param);
    // simavr calls the callback in place of the plain store, so the byte must be stored here.
    avr->data[addr] = v;
    if (run.next == run.xs->size()) {
        avr->state = cpu_Done;
        return;
    }
    const std::uint32_t x = (*run.xs)[run.next++];
    // Random contents expose a routine that relies on leftover values; the fixed seed keeps runs
    // repeatable.
    for (int r = 0; r < 32; ++r) avr->data[r] = static_cast<std::uint8_t>(run.noise());
    avr->data[1] = 0;
    // The argument goes in r22 to r25, low byte first: 0x12345678 puts 0x78 in r22 and 0x12 in
    // r25.
    for (int b = 0; b < 4; ++b) avr->data[22 + b] = static_cast<std::uint8_t>(x >> (8 * b));
    std::memcpy(run.regs, avr->data, sizeof run.regs);
    if (run.check_interface) run.sram.assign(avr->data + kSramStart, avr->data + kSramEnd + 1);
    run.sp = stack_pointer(avr);
    run.in_call = true;
    run.start = avr->cycle;
    LevelCall call;
    call.x = x;
    run.calls.push_back(call);
}

void on_end(avr_t* avr, avr_io_addr_t addr, std::uint8_t v, void* param) {
    Run& run = *static_cast<Run*>(param);
    avr->data[addr] = v;
    if (!run.in_call) return;
    run.in_call = false;
    LevelCall& call = run.calls.back();
    // avr->cycle is the count at the start of this OUT; the start mark's OUT took one.
    call.cycles = avr->cycle - run.start - 1;
    // The result is a signed word, low byte in r24: 0xFE there and 0xFF in r25 read as -2.
    call.level = static_cast<std::int16_t>(avr->data[24] | avr->data[25] << 8);
    if (!run.check_interface) return;
    if (avr->data[1] != 0) call.fault += "r1 not zero; ";
    for (int r : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 28, 29})
        if (avr->data[r] != run.regs[r]) call.fault += "r" + std::to_string(r) + " changed; ";
    if (stack_pointer(avr) != run.sp) call.fault += "stack pointer changed; ";
    for (int a = kSramStart; a <= kSramEnd; ++a) {
        // The start mark comes before the rcall, which pushes two bytes at SP and SP - 1, for
        // example 0x8FF and 0x8FE. Other changed bytes count as faults, even those of the
        // routine's own pushes.
        const bool return_address = a == run.sp || a == run.sp - 1;
        if (!return_address && avr->data[a] != run.sram[a - kSramStart]) {
            call.fault += "SRAM " + std::to_string(a) + " written; ";
            break;
        }
    }
}

} // namespace

std::vector<LevelCall> simulate_calls(const fs::path& hex, const std::vector<std::uint32_t>& xs,
                                      bool check_interface, std::string& error) {
    error.clear();
    avr_t* avr = avr_make_mcu_by_name("atmega328p");
    if (avr == nullptr) {
        error = "simavr has no atmega328p";
        return {};
    }
    avr_init(avr);
    avr->log = LOG_NONE;
    bool hex_ok = false;
    std::vector<std::uint8_t> code = read_hex(hex, hex_ok);
    if (!hex_ok || code.empty()) {
        error = "cannot read " + hex.string();
        avr_terminate(avr);
        std::free(avr);
        return {};
    }
    avr_loadcode(avr, code.data(), static_cast<std::uint32_t>(code.size()), 0);

    Run run;
    run.xs = &xs;
    run.check_interface = check_interface;
    avr_register_io_write(avr, kStartMark, on_start, &run);
    avr_register_io_write(avr, kEndMark, on_end, &run);
    for (;;) {
        const int state = avr_run(avr);
        if (state == cpu_Done) break;
        if (state == cpu_Crashed) {
            error = "the simulated AVR crashed";
            break;
        }
        if (run.in_call && avr->cycle - run.start > kCallLimit) {
            error = "a call did not return within " + std::to_string(kCallLimit) + " cycles";
            break;
        }
    }
    // simavr also reports cpu_Done when the core sleeps with interrupts off, so the count has to
    // confirm that the inputs were used up.
    if (error.empty() && run.calls.size() != xs.size()) error = "the firmware stopped early";
    avr_terminate(avr);
    std::free(avr); // avr_terminate frees what the core holds, not the core itself
    // After a crash or timeout this holds the calls started so far, the last perhaps without a
    // result.
    return run.calls;
}

} // namespace varnel_test
