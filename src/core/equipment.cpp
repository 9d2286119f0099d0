/*
 * Holds the fixed table of equipment types and looks rows up by using the type's number as the
 * list index.
 */
#include "core/equipment.h"

namespace equipment {

const QList<Type> &types() {
    using enum Control;
    // Built on the first call and kept until the program ends, so references and row pointers
    // handed out stay valid.
    static const QList<Type> table = {
        {0,
         QStringLiteral("Display Torre"),
         435,
         9600,
         OptionGroup::None,
         {ClearDisplay, Message, Backlight},
         false},
        {1,
         QStringLiteral("Display Multilinhas"),
         560,
         9600,
         OptionGroup::Mode,
         {ClearDisplay, Message, Mode},
         false},
        {2,
         QStringLiteral("Terminal RS-232"),
         435,
         9600,
         OptionGroup::None,
         {ClearDisplay, Message, PrintSerial, PrintParallel},
         true},
        {3,
         QStringLiteral("Conversor VGA"),
         660,
         38400,
         OptionGroup::Vga,
         {ClearDisplay, Message, Vga},
         false},
    };
    return table;
}

const Type *byNumber(int number) {
    const QList<Type> &table = types();
    // Row n must hold number n, since the number field is not compared; with four rows, -1 and 4
    // both give null.
    if (number < 0 || number >= table.size())
        return nullptr;
    return &table.at(number);
}

} // namespace equipment
