#include "core/equipment.h"

namespace equipment {

const QList<Type> &types() {
    using enum Control;
    static const QList<Type> table = {
        {0,
         QStringLiteral("Display Torre"),
         435,
         9600,
         OptionGroup::None,
         {LimpaDisplay, Mensagem, BackLight},
         false},
        {1,
         QStringLiteral("Display Multilinhas"),
         560,
         9600,
         OptionGroup::Modo,
         {LimpaDisplay, Mensagem, Modo},
         false},
        {2,
         QStringLiteral("Terminal RS-232"),
         435,
         9600,
         OptionGroup::None,
         {LimpaDisplay, Mensagem, ImprimeSerial, ImprimeParalela},
         true},
        {3,
         QStringLiteral("Conversor VGA"),
         660,
         38400,
         OptionGroup::Vga,
         {LimpaDisplay, Mensagem, Vga},
         false},
    };
    return table;
}

const Type *byNumber(int number) {
    const QList<Type> &table = types();
    if (number < 0 || number >= table.size())
        return nullptr;
    return &table.at(number);
}

} // namespace equipment
