// SPDX-License-Identifier: MIT
// The name a path finally leads to, found the way the kernel walks symbolic
// links, a name at a time through descriptors: each name opened relative to
// its folder without following, a link's owner and text read from the link
// itself and its target read relative to the folder that holds the link, at
// most kMaxLinks of them in all, and a link that the protected-links rule
// refuses never followed, at the end of the path or on the way to it. A link
// on /proc (a magic link, such as /proc/self/fd/3 or /proc/PID/root, whose
// text need not be a path) is followed by the kernel on the way; at the end
// of the path it is kept for the kernel's own open. POSIX only; it holds no
// global state, so a test can resolve paths without running the tool.
#ifndef VARNEL_APP_FINAL_NAME_HPP
#define VARNEL_APP_FINAL_NAME_HPP

#include <sys/stat.h>
#include <sys/types.h>

#include <climits>

namespace varnel {

// Symbolic links followed by name before giving up, as the kernel does.
constexpr int kMaxLinks = 40;

struct FinalName {
    int folder = -1;             // descriptor of the folder that holds name, or -1
    char name[NAME_MAX + 1] = {}; // the last name in that folder
    bool exists = false;         // something (not a link) stands at name; st describes it
    struct stat st {};           // lstat of name when exists
    int links = 0;               // links at the end of the path followed to reach name
    bool through_proc = false;   // a link at the end lies in /proc (a magic link: its text may be no path)
    int kernel_folder = -1;      // when through_proc: the folder of the first such link, and its name,
    char kernel_name[NAME_MAX + 1] = {}; // which the kernel's own open of the path follows
};

// Whether a link may be followed under the protected-links rule: a link in a
// sticky folder that every user may write is followed only when it belongs to
// the user who follows it (euid) or to the folder's owner.
bool link_may_be_followed(const struct stat& folder, const struct stat& link, uid_t euid);

// Follows the links of path, leaving the folder of the last name open in
// name.folder. Returns 0 (with name.exists false when nothing stands
// there: a new file or a dangling link), EACCES for a link the protected-links
// rule refuses, ELOOP past kMaxLinks, or another errno (no folder is held then).
int resolve_final_name(FinalName& name, const char* path);

// Closes the folders; name may be resolved again afterwards.
void release_final_name(FinalName& name);

} // namespace varnel

#endif
