// SPDX-License-Identifier: MIT
#include "firmware_sim.hpp"

#include "avr_gcc.hpp"
#include "loaded_avr.hpp"

extern "C" {
#include <avr_adc.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_io.h>
#include <sim_irq.h>
}


namespace varnel_sim {

namespace {

// Steps compiled firmware through simavr and collects what it leaves in memory or sends over the
// UART. The run loops share one shape: call avr_run until it reports cpu_Done, and stop early with
// an error on a crash or a spent cycle budget. The probe and analog runs add callbacks, which get
// a local run struct through param and can end the run by setting cpu_Done. The level meter run
// decodes the memory copy that run_to_end returns.
constexpr std::uint64_t kCallLimit = 100000; // cycles between two marks before a call counts as hung

// Shared by both mark callbacks and the loop in simulate_probe_calls, which watches next for
// progress. in_call is true from a start mark to the end mark after it.
struct ProbeRun {
    const std::vector<std::uint32_t>* xs;
    std::uint32_t probe;
    std::size_t next = 0;
    bool in_call = false;
    std::uint64_t start = 0;
    std::vector<ProbeCall> calls;
};

void on_probe_start(avr_t* avr, avr_io_addr_t addr, std::uint8_t v, void* param) {
    ProbeRun& run = *static_cast<ProbeRun*>(param);
    // simavr hands the write to this callback instead of storing it, so the register gets its
    // value here.
    avr->data[addr] = v;
    if (run.next == run.xs->size()) {
        avr->state = cpu_Done;
        return;
    }
    ProbeCall call;
    call.x = (*run.xs)[run.next++];
    // Lowest byte first, as the AVR reads a uint32_t: x = 0x00012345 is stored as 45 23 01 00.
    for (int b = 0; b < 4; ++b) avr->data[run.probe + b] = static_cast<std::uint8_t>(call.x >> (8 * b));
    // The entry goes in before its result is known, so a run that crashes or hangs here still
    // returns this x, with level and cycles at 0.
    run.calls.push_back(call);
    run.in_call = true;
    run.start = avr->cycle;
}

void on_probe_end(avr_t* avr, avr_io_addr_t addr, std::uint8_t v, void* param) {
    ProbeRun& run = *static_cast<ProbeRun*>(param);
    avr->data[addr] = v;
    if (!run.in_call) return;
    run.in_call = false;
    ProbeCall& call = run.calls.back();
    call.cycles = avr->cycle - run.start;
    // level and fault follow the 4-byte x without padding. Bytes 9C FF join to 0xFF9C, which the
    // cast turns into -100.
    call.level = static_cast<std::int16_t>(avr->data[run.probe + 4] | avr->data[run.probe + 5] << 8);
    call.fault = avr->data[run.probe + 6];
}

} // namespace

std::vector<ProbeCall> simulate_probe_calls(AvrPart part, const fs::path& hex, std::uint32_t probe,
                                            const std::vector<std::uint32_t>& xs, std::string& error) {
    error.clear();
    LoadedAvr loaded(part, hex, error);
    avr_t* avr = loaded.get();
    if (avr == nullptr) return {};
    const PartInfo& info = part_info(part);
    // The callbacks index avr->data from probe with no check of their own, so the address is
    // tested before they are registered.
    if (probe < static_cast<std::uint32_t>(info.sram_start) || probe + 7 > static_cast<std::uint32_t>(info.sram_end)) {
        error = "varnel_probe is not in SRAM";
        return {};
    }
    ProbeRun run;
    run.xs = &xs;
    run.probe = probe;
    run.calls.reserve(xs.size());
    avr_register_io_write(avr, static_cast<avr_io_addr_t>(info.start_mark), on_probe_start, &run);
    avr_register_io_write(avr, static_cast<avr_io_addr_t>(info.end_mark), on_probe_end, &run);
    std::uint64_t last_mark = avr->cycle;
    std::size_t marks = 0;
    for (;;) {
        const int state = avr_run(avr);
        if (state == cpu_Done) break;
        if (state == cpu_Crashed) {
            error = "the simulated AVR crashed";
            break;
        }
        // next moves on only at a start mark, which restarts the budget. The limit thus also
        // covers the start-up code before the first mark and the code after an end mark.
        if (run.next != marks) {
            marks = run.next;
            last_mark = avr->cycle;
        } else if (avr->cycle - last_mark > kCallLimit) {
            error = "no mark within " + std::to_string(kCallLimit) + " cycles";
            break;
        }
    }
    // A program that goes to sleep inside its last call has a full calls list; in_call is what
    // gives it away.
    if (error.empty() && (run.calls.size() != xs.size() || run.in_call)) error = "the firmware stopped early";
    return run.calls;
}

FirmwareEnd run_to_end(AvrPart part, const fs::path& hex, std::uint64_t cycle_limit) {
    FirmwareEnd end;
    LoadedAvr loaded(part, hex, end.error);
    avr_t* avr = loaded.get();
    if (avr == nullptr) return end;
    const std::uint64_t start = avr->cycle;
    for (;;) {
        const int state = avr_run(avr);
        if (state == cpu_Done) break;
        if (state == cpu_Crashed) {
            end.error = "the simulated AVR crashed";
            break;
        }
        if (avr->cycle - start > cycle_limit) {
            end.error = "the firmware did not finish within " + std::to_string(cycle_limit) + " cycles";
            break;
        }
    }
    end.cycles = avr->cycle - start;
    // ramend is the last valid address, hence the + 1. The bytes are copied because loaded frees
    // the core on return.
    end.data.assign(avr->data, avr->data + avr->ramend + 1);
    return end;
}

namespace {

struct AnalogRun {
    avr_t* avr;
    AnalogSquareWave wave;
    bool high = false;
    SerialText out;
    int lines_left;
};

// A conversion starts: the next level of the wave stands on ADC0.
void on_conversion(avr_irq_t*, std::uint32_t, void* param) {
    AnalogRun& run = *static_cast<AnalogRun*>(param);
    // Flipped before use, so the first conversion reads the high level: 2500 and 100 give 2600,
    // 2400, 2600. The subtraction below is unsigned and needs an amplitude no larger than the
    // centre.
    run.high = !run.high;
    const std::uint32_t mv = run.high ? run.wave.centre_mv + run.wave.amplitude_mv
                                      : run.wave.centre_mv - run.wave.amplitude_mv;
    avr_raise_irq(avr_io_getirq(run.avr, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC0), mv);
}

void on_serial_byte(avr_irq_t*, std::uint32_t value, void* param) {
    AnalogRun& run = *static_cast<AnalogRun*>(param);
    run.out.text += static_cast<char>(value);
    // The run ends on the exact step to 0, so lines must start at 1 or more.
    if (value == '\n' && --run.lines_left == 0) run.avr->state = cpu_Done;
}

} // namespace

SerialText run_with_analog_input(AvrPart part, const fs::path& hex, AnalogSquareWave wave, int lines,
                                 std::uint64_t cycle_limit) {
    SerialText failed;
    LoadedAvr loaded(part, hex, failed.error);
    avr_t* avr = loaded.get();
    if (avr == nullptr) return failed;
    avr->vcc = avr->avcc = avr->aref = 5000;
    AnalogRun run{avr, wave, false, {}, lines};
    // The UART's bytes come to the callback alone, not to the console.
    std::uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_OUT_TRIGGER), on_conversion, &run);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), on_serial_byte, &run);
    const std::uint64_t start = avr->cycle;
    for (;;) {
        const int state = avr_run(avr);
        if (state == cpu_Done) break;
        if (state == cpu_Crashed) {
            run.out.error = "the simulated AVR crashed";
            break;
        }
        if (avr->cycle - start > cycle_limit) {
            run.out.error = "the firmware sent no " + std::to_string(lines) + " lines within " +
                            std::to_string(cycle_limit) + " cycles";
            break;
        }
    }
    return run.out;
}

LevelMeterEnd run_level_meter(const fs::path& hex, const fs::path& elf) {
    LevelMeterEnd meter;
    const FirmwareEnd end = run_to_end(AvrPart::atmega328p, hex, 10000000);
    if (!end.error.empty()) {
        meter.error = end.error;
        return meter;
    }
    const auto symbols = read_elf_symbols(elf);
    const auto sums = symbols.find("sums"), levels = symbols.find("levels");
    // 32 is eight 4-byte sums and 16 is eight 2-byte levels; the size test keeps the reads below
    // inside the arrays.
    if (sums == symbols.end() || levels == symbols.end() || sums->second.size != 32 || levels->second.size != 16) {
        meter.error = "no uint32_t sums[8] and int16_t levels[8] in " + elf.string();
        return meter;
    }
    const std::uint8_t* s = end.data.data() + data_address(sums->second);
    const std::uint8_t* l = end.data.data() + data_address(levels->second);
    for (int b = 0; b < 8; ++b) {
        // The top byte is widened to unsigned before its shift, since as an int a value of 0x80 or
        // more would reach the sign bit.
        meter.sums.push_back(static_cast<std::uint32_t>(s[4 * b] | s[4 * b + 1] << 8 | s[4 * b + 2] << 16) |
                             static_cast<std::uint32_t>(s[4 * b + 3]) << 24);
        meter.levels.push_back(static_cast<std::int16_t>(l[2 * b] | l[2 * b + 1] << 8));
    }
    return meter;
}

} // namespace varnel_sim
