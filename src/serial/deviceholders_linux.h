#pragma once
// Who has a device: what the system shows of the programs that have it open or locked. Used
// when a port is in exclusive mode, to tell a live holder from one that ended (killed, crashed)
// and left the mode set behind it.
#include <sys/stat.h>

#include <vector>

// Whether a program that lives has the device whose node is described by node: one that has it
// open (any process whose descriptors this user may see, this one included, except for the
// descriptor exceptFd of this process; -1 for none), or one that holds a lock on its node
// (flock, fcntl). Processes of other users whose descriptors are hidden cannot be seen.
bool deviceHeldByAProgram(const struct stat &node, int exceptFd);

// The processes that have the character device open, in the order /proc lists them (as above:
// as far as this user may see, without the descriptor exceptFd of this process); only the
// first one found when firstOnly.
std::vector<long> processesWithOpen(dev_t device, int exceptFd, bool firstOnly = false);

// A process whose session has the terminal device as its controlling terminal and that leads
// the session (a shell) or runs in its foreground (an editor started from it): the session
// leader when it is found, else the first such process, as /proc lists them; 0 for none. This
// process's own session is left out: its terminal is refused for what it is.
long controllingProcess(dev_t device);
