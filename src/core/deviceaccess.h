#pragma once
// What the system says about a device the user was refused, and the advice the window gives.
// Plain C++: the platform layer fills it.
#include <string>

struct DeviceAccess {
    std::string user;             // who runs the program; empty when the system does not say
    std::string group;            // the device's group; empty when it cannot be looked up
    bool groupMayOpen = false;    // the group may read and write the device
    bool userInGroup = false;     // the user database lists the user in that group
    bool sessionHasGroup = false; // this process already has the group's rights
};

// One line, UTF-8, for the "Erro de abertura" box when the open was refused: how to join the
// device's group, or that a new session is needed when the user has joined it since logging
// in. Joining the superuser's group is never advised.
std::string accessDeniedAdvice(const std::string &device, const DeviceAccess &access);
