#pragma once
// Pure text work of the Windows tools, kept apart so that it is tested on every system.
#include <string>

namespace platform {

// The folder of a module's full path: cut after the last backslash or colon, so that the
// folder keeps its backslash ("C:\Programas\Teste\" and "C:\" alike).
inline std::string moduleFolder(const std::string &modulePath) {
    const std::size_t cut = modulePath.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : modulePath.substr(0, cut + 1);
}

// One argument of a command line as Windows programs split it: quoted, and a run of
// backslashes before a quote doubled so that it cannot escape the quote.
inline std::string quoteArgument(const std::string &argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

// The command line that opens Explorer on folder, the folder as its one argument: quoted
// (blanks and commas stay inside it) and without its trailing backslash, so that none stands
// before the closing quote. A drive's root holds nothing to quote and goes as it is.
inline std::string explorerCommandLine(std::string folder) {
    const bool driveRoot = folder.size() >= 2 && folder.size() <= 3 && folder[1] == ':';
    if (driveRoot)
        return "explorer.exe " + folder;
    if (folder.size() > 1 && folder.back() == '\\')
        folder.pop_back();
    return "explorer.exe " + quoteArgument(folder);
}

} // namespace platform
