#pragma once
// What each equipment type has: one row per type. The window, the guided test, the simulator's
// tests and the settings read this table; nothing else tests for a type's number.
//
// Rows are only ever appended: Config.ini stores a type by its number, so a row never moves or
// goes. A new type touches, besides its row here and its commands in core/commands:
//   - the window's "Tipo de Equipamento" group takes its items from this table (nothing to do),
//     but a new option group or test control needs its widget in ui/form_design.cpp and a case
//     in TForm1::testControl() and TForm1::sendTestControl() (ui/form_window.cpp,
//     ui/form_commands.cpp);
//   - the guided test's built-in steps and their instructions (core/guided.cpp);
//   - equipamento-virtual (tools/equipamento-virtual), which decodes the bytes on its own;
//   - the tests that walk the table pick the row up by themselves (tests/ui/tst_window.cpp,
//     tests/ui/tst_guidedtest.cpp, tests/core/tst_guided.cpp); its bytes get rows in
//     tests/core/tst_commands.cpp.
#include <QList>
#include <QString>

namespace equipment {

// The window's test controls, each of which sends one command.
enum class Control {
    Message,       // btMsg: "Envia Mensagem"
    ClearDisplay,  // btApagaTela: "Limpa Display"
    Backlight,     // btBackLight: "Apaga" / "Acende"
    PrintSerial,   // btSerial: "Imprime na Serial"
    PrintParallel, // btParalela: "Imprime na Paralela"
    Mode,          // rgModo: "Multilinhas", a display mode per item
    Vga,           // rgVGA: "Fonte/Fundo", a colour scheme per item
};

// The option group shown beside the settings for the type.
enum class OptionGroup { None, Mode, Vga };

struct Type {
    int number;      // the group's item and "Tipo" in Config.ini
    QString name;    // as the window shows it
    int windowWidth; // the window's outer width, frame included
    qint32 baudRate; // the rate selected when the type is chosen
    OptionGroup group;
    QList<Control> controls; // enabled while connected, in the window's order
    bool echo;               // received bytes go back to the equipment (a terminal's keys)
};

const QList<Type> &types();
// Null for -1 (nothing selected) and for numbers no row has.
const Type *byNumber(int number);
// The window's narrowest width, before any type is chosen.
constexpr int kNarrowWidth = 435;

} // namespace equipment
