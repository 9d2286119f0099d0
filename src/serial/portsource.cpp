/*
 * Builds the one-line description of a device from its trimmed parts, leaving out blank and
 * repeated ones.
 */
#include "serial/portsource.h"

#include <algorithm>
#include <vector>

namespace {
std::string trimmed(const std::string &text) {
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    auto begin = std::find_if_not(text.begin(), text.end(), blank);
    // The backward search stops at begin, so a text of blanks alone gives an empty string.
    auto end =
        std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
    return std::string(begin, end);
}
} // namespace

std::string deviceDescription(const std::string &product, const std::string &manufacturer,
                              const std::string &serialNumber) {
    std::vector<std::string> parts;
    for (const std::string &part : {product, manufacturer, serialNumber}) {
        const std::string text = trimmed(part);
        // Compared after trimming: "X1 ", "X1" and "7" give "X1 — 7".
        if (!text.empty() && std::find(parts.begin(), parts.end(), text) == parts.end())
            parts.push_back(text);
    }
    std::string joined;
    for (const std::string &part : parts)
        joined += (joined.empty() ? "" : " — ") + part;
    return joined;
}
