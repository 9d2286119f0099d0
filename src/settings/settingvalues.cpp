/*
 * Holds the fixed lists that pair each settings item's text with its value. Each list is a static
 * built on the first call and returned by reference, so the pointers valueAt() gives into it stay
 * good.
 */
#include "settings/settingvalues.h"

namespace settingvalues {

const Items<int> &baudItems() {
    // Position 4 is 38400; a rate put in before it would change what a stored 4 means.
    static const Items<int> items = {
        {QStringLiteral("1200"), 1200},     {QStringLiteral("2400"), 2400},
        {QStringLiteral("4800"), 4800},     {QStringLiteral("9600"), 9600},
        {QStringLiteral("38400"), 38400},   {QStringLiteral("57600"), 57600},
        {QStringLiteral("115200"), 115200}, {QStringLiteral("Customizado"), line::kCustomRate},
    };
    return items;
}

const Items<line::Parity> &parityItems() {
    static const Items<line::Parity> items = {
        {QStringLiteral("Nenhum"), line::Parity::None},
        {QStringLiteral("Par"), line::Parity::Even},
        {QStringLiteral("Ímpar"), line::Parity::Odd},
    };
    return items;
}

const Items<line::FlowControl> &flowItems() {
    static const Items<line::FlowControl> items = {
        {QStringLiteral("Nenhum"), line::FlowControl::None},
        {QStringLiteral("Rts / Cts (Hardware)"), line::FlowControl::RtsCts},
        {QStringLiteral("Xon / Xoff"), line::FlowControl::XonXoff},
    };
    return items;
}

} // namespace settingvalues
