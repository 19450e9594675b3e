// SPDX-License-Identifier: MIT
// A simulated part with a HEX file loaded into its flash, for the harness's
// own sources; it needs simavr's headers.
#ifndef VARNEL_SIM_LOADED_AVR_HPP
#define VARNEL_SIM_LOADED_AVR_HPP

#include "avr_build.hpp"

extern "C" {
#include <sim_avr.h>
}

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace varnel_sim {

// A simulated part with the firmware loaded, freed when it goes.
class LoadedAvr {
public:
    // On failure get() is null and error says why.
    LoadedAvr(AvrPart part, const fs::path& hex, std::string& error) {
        const PartInfo& info = part_info(part);
        avr_ = avr_make_mcu_by_name(info.name);
        if (avr_ == nullptr) {
            error = std::string("simavr has no ") + info.name;
            return;
        }
        avr_init(avr_);
        avr_->log = LOG_NONE;
        bool hex_ok = false;
        std::vector<std::uint8_t> code = read_hex(hex, hex_ok);
        if (!hex_ok || code.empty()) {
            error = "cannot read " + hex.string();
        } else if (code.size() > avr_->flashend + 1u) {
            error = hex.string() + " does not fit the flash of the " + info.name;
        } else {
            avr_loadcode(avr_, code.data(), static_cast<std::uint32_t>(code.size()), 0);
            loaded_ = true;
        }
    }
    ~LoadedAvr() {
        if (avr_ == nullptr) return;
        avr_terminate(avr_);
        std::free(avr_); // avr_terminate frees what the core holds, not the core itself
    }
    LoadedAvr(const LoadedAvr&) = delete;
    LoadedAvr& operator=(const LoadedAvr&) = delete;
    avr_t* get() const { return loaded_ ? avr_ : nullptr; }

private:
    avr_t* avr_ = nullptr;
    bool loaded_ = false;
};

} // namespace varnel_sim

#endif
