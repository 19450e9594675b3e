// SPDX-License-Identifier: MIT
// Where the routine files (varnel_level.S, varnel_level.inc, varnel_level.c,
// varnel_level_core.h, varnel.h) are installed, found from the running tool
// itself: the folder share/varnel beside the tool's own bin folder, so that an
// install under any prefix, moved later or unpacked anywhere, names the folder
// that is there.
#ifndef VARNEL_APP_ROUTINE_FOLDER_HPP
#define VARNEL_APP_ROUTINE_FOLDER_HPP

#include <cstddef>

namespace varnel {

// Writes the routine folder's path into buffer (size bytes, terminated) and
// returns buffer; where the tool's own path cannot be found or does not fit,
// returns the folder the build installs into instead. Each system has its own
// implementation, chosen by the build.
const char* routine_folder(char* buffer, std::size_t size);

} // namespace varnel

#endif
