// SPDX-License-Identifier: MIT
// The tool's exit statuses, one for each check that can fail.
#ifndef VARNEL_APP_RUN_STATUS_HPP
#define VARNEL_APP_RUN_STATUS_HPP

namespace varnel {

enum RunStatus {
    status_done = 0,
    status_bad_count = 1,
    status_db0_unreadable = 2,
    status_db0_out_of_range = 3,
    status_dbmax_unreadable = 4,
    status_dbmax_out_of_range = 5,
    status_cannot_create = 6,
    status_cannot_write = 7,
    status_console_lost = 8,
    status_bad_option = 9,
};

} // namespace varnel

#endif
