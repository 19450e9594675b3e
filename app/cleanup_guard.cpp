// SPDX-License-Identifier: MIT
#include "cleanup_guard.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace varnel {

namespace {

// Everything the handler reads. armed is set only once the name and the
// identity are complete.
struct Guard {
    int folder = -1;
    char temporary[NAME_MAX + 1] = {};
    dev_t device = 0;
    ino_t inode = 0;
    volatile std::sig_atomic_t armed = 0;
    volatile std::sig_atomic_t in_place = -1;
    bool handlers_installed = false;
    sigset_t caught;
    struct sigaction previous[NSIG];
};
Guard g_guard;

// Cleans up, then ends the process as the signal would have.
extern "C" void undo_and_reraise(int sig) {
    undo_armed();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig); // delivered once the handler returns and the signal is unblocked
}

// Whether a signal's default action ends the process: all but those ignored,
// stopping or continuing by default, and SIGKILL and SIGSTOP, which cannot be caught.
bool ends_the_process(int sig) {
    switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
        return false;
    default: return true;
    }
}

} // namespace

void install_cleanup_handlers() {
    if (g_guard.handlers_installed) return;
    sigemptyset(&g_guard.caught);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = undo_and_reraise;
    sigfillset(&action.sa_mask); // no other handler runs during the clean-up
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!ends_the_process(sig) || sigaction(sig, nullptr, &g_guard.previous[sig]) != 0) continue;
        if (g_guard.previous[sig].sa_handler != SIG_DFL || (g_guard.previous[sig].sa_flags & SA_SIGINFO) != 0)
            continue;
        if (sigaction(sig, &action, nullptr) == 0) sigaddset(&g_guard.caught, sig);
    }
    g_guard.handlers_installed = true;
}

void restore_signal_actions() {
    if (!g_guard.handlers_installed) return;
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&g_guard.caught, sig) == 1) sigaction(sig, &g_guard.previous[sig], nullptr);
    sigemptyset(&g_guard.caught);
    g_guard.handlers_installed = false;
}

SignalBlock::SignalBlock() { sigprocmask(SIG_BLOCK, &g_guard.caught, &previous_); }
SignalBlock::~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void arm_temporary(int folder, const char* name, dev_t device, ino_t inode) {
    g_guard.folder = folder;
    std::strncpy(g_guard.temporary, name, NAME_MAX);
    g_guard.temporary[NAME_MAX] = '\0';
    g_guard.device = device;
    g_guard.inode = inode;
    g_guard.armed = 1;
}

void disarm_temporary() { g_guard.armed = 0; }

void arm_in_place(int fd) { g_guard.in_place = fd; }

void disarm_in_place() {
    if (g_guard.in_place >= 0) close(g_guard.in_place);
    g_guard.in_place = -1;
}

int remove_armed_temporary() {
    if (!g_guard.armed) return 0;
    struct stat st;
    int err = 0;
    if (fstatat(g_guard.folder, g_guard.temporary, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == g_guard.device &&
        st.st_ino == g_guard.inode && unlinkat(g_guard.folder, g_guard.temporary, 0) != 0)
        err = errno;
    g_guard.armed = 0;
    return err;
}

void undo_armed() {
    const int saved = errno;
    remove_armed_temporary();
    errno = saved;
    if (g_guard.in_place >= 0) {
        const int ignored = ftruncate(g_guard.in_place, 0);
        (void)ignored;
        disarm_in_place();
    }
}

} // namespace varnel
