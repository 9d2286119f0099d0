/*
 * Finds the processes that have a character device, by walking /proc as folders and text without
 * ever opening the device. One path compares the device number behind each process's descriptors,
 * one searches the kernel's lock list for the node, and deviceHeldByAProgram joins the two.
 * controllingProcess goes by the stat line of each process instead, since it asks about sessions
 * and not descriptors. A process that ends or cannot be read during a walk is skipped, so an empty
 * answer means that none was seen. Nothing is kept between calls.
 */
#include "serial/deviceholders_linux.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Picks the numeric entries of /proc and of an fd folder out from "self", "." and the like; an
// empty name is no number. The cast keeps isdigit defined for bytes above 127.
bool isNumber(const char *name) {
    if (!*name)
        return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    return true;
}

} // namespace

std::vector<long> processesWithOpen(dev_t device, int exceptFd, bool firstOnly) {
    std::vector<long> found;
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return found;
    const long self = long(::getpid());
    while (!(firstOnly && !found.empty())) {
        const dirent *process = ::readdir(processes);
        if (!process)
            break;
        if (!isNumber(process->d_name))
            continue;
        const long pid = std::strtol(process->d_name, nullptr, 10);
        char folder[64];
        std::snprintf(folder, sizeof folder, "/proc/%ld/fd", pid);
        const int fds = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0)
            continue; // gone meanwhile, or another user's
        DIR *entries = ::fdopendir(fds);
        // On success the stream owns fds and closedir closes it; only after a failure is it still
        // ours to close.
        if (!entries) {
            ::close(fds);
            continue;
        }
        while (const dirent *entry = ::readdir(entries)) {
            if (!isNumber(entry->d_name))
                continue;
            // A descriptor number means something only inside its own process, so the pid is
            // compared as well. With exceptFd -1 nothing is left out, as isNumber lets no sign
            // through.
            if (pid == self && std::atoi(entry->d_name) == exceptFd)
                continue;
            // Follows the descriptor's link to what it has open; opens nothing.
            struct stat target {};
            if (::fstatat(::dirfd(entries), entry->d_name, &target, 0) == 0 &&
                S_ISCHR(target.st_mode) && target.st_rdev == device) {
                found.push_back(pid);
                // One match settles this process, so a pid is listed once however many descriptors
                // it has on the device.
                break;
            }
        }
        ::closedir(entries);
    }
    ::closedir(processes);
    return found;
}

namespace {

// A lock on the node in the system's list: "1: FLOCK  ADVISORY  WRITE 1234 00:05:3 0 EOF".
bool lockedSomewhere(const struct stat &node) {
    std::FILE *locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, locks)) {
        // Locks waiting for another ("1: -> FLOCK ...") are no holders.
        if (std::strstr(line, "->"))
            continue;
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned int maj = 0, min = 0;
        unsigned long long inode = 0;
        // The skipped "%*d" does not count, hence 7. The list gives the file system and inode of
        // the node itself, so st_dev and st_ino are compared here, not the st_rdev used for open
        // descriptors.
        if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &maj,
                        &min, &inode) == 7 &&
            pid > 0 && maj == major(node.st_dev) && min == minor(node.st_dev) &&
            inode == static_cast<unsigned long long>(node.st_ino))
            found = true;
    }
    std::fclose(locks);
    return found;
}

} // namespace

long controllingProcess(dev_t device) {
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return 0;
    const long ownSession = long(::getsid(0));
    long found = 0;
    while (const dirent *process = ::readdir(processes)) {
        if (!isNumber(process->d_name))
            continue;
        const long pid = std::strtol(process->d_name, nullptr, 10);
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        std::FILE *file = std::fopen(path, "re");
        if (!file)
            continue; // gone meanwhile
        char text[1024];
        const size_t length = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        // fread adds no terminator, so one byte was kept for it. An empty read leaves no
        // parenthesis to find, and the entry is skipped below.
        text[length] = '\0';
        // "pid (name) state ppid pgrp session tty_nr tpgid ...": the name may hold anything,
        // the fields start after its last parenthesis.
        const char *fields = std::strrchr(text, ')');
        char state = 0;
        long parent = 0, group = 0, session = 0, foreground = 0;
        int terminal = 0;
        if (!fields || std::sscanf(fields + 1, " %c %ld %ld %ld %d %ld", &state, &parent, &group,
                                   &session, &terminal, &foreground) != 6)
            continue;
        // The kernel's packing of a device number into one int.
        const auto number = static_cast<unsigned int>(terminal);
        // The major is in bits 8 to 19, the minor in bits 0 to 7 and 20 to 31: 0x8801 gives major
        // 136, minor 1.
        const dev_t tty =
            makedev((number >> 8) & 0xfff, (number & 0xff) | ((number >> 12) & 0xfff00));
        // A terminal of 0 means the process has none; zombies and dead processes no longer use
        // theirs.
        if (terminal == 0 || tty != device || session == ownSession || state == 'Z' || state == 'X')
            continue;
        // A session leader ends the search at once. A foreground process is only remembered,
        // because its leader may still come later in the walk.
        if (pid == session) {
            found = pid;
            break;
        }
        if (group == foreground && found == 0)
            found = pid;
    }
    ::closedir(processes);
    return found;
}

bool deviceHeldByAProgram(const struct stat &node, int exceptFd) {
    // The lock list is a single file, so it is read first; the walk over all processes runs only
    // when it shows no lock, and stops at the first holder.
    return lockedSomewhere(node) || !processesWithOpen(node.st_rdev, exceptFd, true).empty();
}
