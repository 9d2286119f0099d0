/*
 * Chooses one of three Portuguese messages for a refused device: ask the administrator, start a
 * new session, or join the device's group.
 */
#include "core/deviceaccess.h"

std::string accessDeniedAdvice(const std::string &device, const DeviceAccess &access) {
    const std::string refused = "Sem permissão para abrir " + device;
    // Joining can help only when all four conditions hold; a session that already has the group
    // was refused for some other reason.
    const bool joinable = access.groupMayOpen && !access.group.empty() && access.group != "root" &&
                          !access.sessionHasGroup;
    if (!joinable)
        return refused + ": peça ao administrador do sistema acesso a este dispositivo.";
    // The session is known to lack the group here, so being listed in it means a new login is
    // enough.
    if (access.userInGroup)
        return refused + ": o usuário " + access.user + " já está no grupo " + access.group +
               ", mas esta sessão começou antes disso; saia e entre de novo na sessão.";
    // Without a name the shell fills in the user who types the command.
    const std::string user = access.user.empty() ? "$USER" : access.user;
    const std::string who = access.user.empty() ? "o seu usuário" : "o usuário " + access.user;
    return refused + ": adicione " + who + " ao grupo " + access.group + " com \"sudo adduser " +
           user + " " + access.group + "\" e entre de novo na sessão.";
}
