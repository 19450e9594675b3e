// SPDX-License-Identifier: MIT
// The tables of the file varnel writes for db0, in memory, for the reference routine.
#ifndef VARNEL_REFERENCE_LEVEL_TABLES_HPP
#define VARNEL_REFERENCE_LEVEL_TABLES_HPP

#include "level_reference.h"

#include <cstdint>

namespace varnel {

// Returns the words and byte-shift constants the tables file for db0 holds,
// computed by the generator's own level arithmetic.
varnel_level_tables level_tables_for(std::int32_t db0);

} // namespace varnel

#endif
