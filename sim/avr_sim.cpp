// SPDX-License-Identifier: MIT
#include "avr_sim.hpp"

#include "loaded_avr.hpp"

extern "C" {
#include <sim_avr.h>
#include <sim_io.h>
}

#include <cstring>
#include <random>

namespace varnel_sim {

namespace {

// Feeds a list of x values to a routine running in simavr and collects level, cycle count and
// broken interface rules for each. The firmware itself knows nothing of the values: its writes to
// the two mark registers trigger on_start, which plants x in the registers, and on_end, which
// reads the result. Both callbacks share one Run, which simulate_calls owns and keeps alive while
// it steps the processor. The start mark must precede the call and the end mark must follow it,
// and the loop must repeat until the list is used up.
constexpr std::uint64_t kCallLimit = 100000; // cycles before a call counts as hung
constexpr int kStackPointer = 0x5D;          // SPL; SPH follows, on every part here

struct Run {
    const PartInfo* part;
    const std::vector<std::uint32_t>* xs;
    bool check_interface;
    std::vector<int> kept; // the registers a call must keep
    // Index of the next x, and so also the number of calls started.
    std::size_t next = 0;
    bool in_call = false;
    std::uint64_t start = 0;
    std::uint8_t regs[32];
    std::uint8_t rampz = 0;
    std::vector<std::uint8_t> sram;
    std::uint16_t sp = 0;
    // A fixed seed, so that a failing call meets the same noise when the run is repeated.
    std::mt19937 noise{20121229};
    std::vector<LevelCall> calls;
};

std::uint16_t stack_pointer(const avr_t* avr) {
    return static_cast<std::uint16_t>(avr->data[kStackPointer] | avr->data[kStackPointer + 1] << 8);
}

void on_start(avr_t* avr, avr_io_addr_t addr, std::uint8_t v, void* param) {
    Run& run = *static_cast<Run*>(param);
    // A registered write callback takes the place of simavr's own store, so the handler has to
    // keep the value itself.
    avr->data[addr] = v;
    // The firmware loops forever; the first start mark after the last x ends the run.
    if (run.next == run.xs->size()) {
        avr->state = cpu_Done;
        return;
    }
    const std::uint32_t x = (*run.xs)[run.next++];
    // The order matters: noise goes into all 32 registers first, then the zero in r1 and the bytes
    // of x replace part of it, and the snapshot comes last. simavr keeps the registers at data
    // addresses 0 to 31.
    for (int r = 0; r < 32; ++r) avr->data[r] = static_cast<std::uint8_t>(run.noise());
    avr->data[1] = 0;
    // Low byte first: 0x12345678 puts 0x78 in r22 and 0x12 in r25.
    for (int b = 0; b < 4; ++b) avr->data[22 + b] = static_cast<std::uint8_t>(x >> (8 * b));
    std::memcpy(run.regs, avr->data, sizeof run.regs);
    if (run.part->rampz != 0) {
        // Whatever the caller left in RAMPZ: the routine may not rely on it.
        avr->data[run.part->rampz] = static_cast<std::uint8_t>(run.noise());
        run.rampz = avr->data[run.part->rampz];
    }
    // memcpy into the buffer sized once for the run: a copy by assign is a
    // byte loop under AddressSanitizer, and half of a run's time.
    if (run.check_interface) std::memcpy(run.sram.data(), avr->data + run.part->sram_start, run.sram.size());
    // Taken before the RCALL, so it points at the byte where the return address will begin.
    run.sp = stack_pointer(avr);
    run.in_call = true;
    run.start = avr->cycle;
    LevelCall call;
    call.x = x;
    run.calls.push_back(call);
}

void check_interface(const avr_t* avr, const Run& run, LevelCall& call) {
    if (avr->data[1] != 0) call.fault += "r1 not zero; ";
    for (int r : run.kept)
        if (avr->data[r] != run.regs[r]) call.fault += "r" + std::to_string(r) + " changed; ";
    if (stack_pointer(avr) != run.sp) call.fault += "stack pointer changed; ";
    if (run.part->rampz != 0 && avr->data[run.part->rampz] != run.rampz) call.fault += "RAMPZ changed; ";
    const std::uint8_t* now = avr->data + run.part->sram_start;
    if (std::memcmp(now, run.sram.data(), run.sram.size()) == 0) return;
    for (std::size_t i = 0; i < run.sram.size(); ++i) {
        const int a = run.part->sram_start + static_cast<int>(i);
        // The call pushed the return address at sp, sp-1 (and sp-2 with a 22-bit PC).
        const bool return_address = a <= run.sp && a > run.sp - run.part->return_address_bytes;
        if (!return_address && now[i] != run.sram[i]) {
            call.fault += "SRAM " + std::to_string(a) + " written; ";
            break;
        }
    }
}

void on_end(avr_t* avr, avr_io_addr_t addr, std::uint8_t v, void* param) {
    Run& run = *static_cast<Run*>(param);
    avr->data[addr] = v;
    // An end mark with no start before it has no call to complete.
    if (!run.in_call) return;
    run.in_call = false;
    LevelCall& call = run.calls.back();
    // avr->cycle is the count at the start of this OUT; the start mark's OUT took one.
    call.cycles = avr->cycle - run.start - 1;
    // r25 is the high byte, and the cast restores the sign: 0xFF in r25 and 0x80 in r24 give -128.
    call.level = static_cast<std::int16_t>(avr->data[24] | avr->data[25] << 8);
    if (run.check_interface) check_interface(avr, run, call);
}

} // namespace

std::vector<int> fast_form_also_kept(AvrPart part) {
    // r26 and r27 hold the third byte of the table address only where ELPM reads it.
    if (part_info(part).rampz != 0) return {18, 19};
    return {18, 19, 26, 27};
}

std::vector<LevelCall> simulate_calls(AvrPart part, const fs::path& hex, const std::vector<std::uint32_t>& xs,
                                      bool check_interface, std::string& error, const std::vector<int>& also_kept) {
    error.clear();
    LoadedAvr loaded(part, hex, error);
    avr_t* avr = loaded.get();
    if (avr == nullptr) return {};
    const PartInfo& info = part_info(part);

    Run run;
    run.part = &info;
    run.xs = &xs;
    run.check_interface = check_interface;
    run.kept = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 28, 29};
    run.kept.insert(run.kept.end(), also_kept.begin(), also_kept.end());
    if (check_interface) run.sram.resize(static_cast<std::size_t>(info.sram_end - info.sram_start + 1));
    run.calls.reserve(xs.size());
    avr_register_io_write(avr, static_cast<avr_io_addr_t>(info.start_mark), on_start, &run);
    avr_register_io_write(avr, static_cast<avr_io_addr_t>(info.end_mark), on_end, &run);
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
    if (error.empty() && run.calls.size() != xs.size()) error = "the firmware stopped early";
    return run.calls;
}

} // namespace varnel_sim
