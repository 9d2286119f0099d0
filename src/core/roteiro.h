#pragma once
// Test scripts of one's own: plain-text files in the folder "Roteiros" beside Config.ini.
//
//   # comment (a line whose first non-blank character is #)
//   nome: Display XYZ-200            the script's name, once
//   tipo: Display Torre              the equipment type by its name or its number, once
//   passo: Limpar a tela             starts a step; the lines below belong to it
//   envia hex: 1B 41                 bytes in hexadecimal, pairs apart or together
//   envia texto: V?\r                text (Windows-1252), escapes \r \n \t \\ \" \xHH
//   espera: 200                      a pause in ms
//   aguarda texto: OK 2000           wait up to 2000 ms for the text; the last word is the
//   aguarda texto: "O K " 2000         time-out, the text may be quoted (escapes as above)
//   aguarda hex: 06 1000             wait up to 1000 ms for the bytes
//   pergunta: O display apagou?      the technician answers; without it the step decides
//                                    by itself (every "aguarda" met passes it)
//   autoteste do cabo: 9600 115200   the cable's loopback self-test at these rates (none: the
//                                    port's own; "todas": every standard one), alone in its
//                                    step; its verdict is the step's
//
// UTF-8 with or without BOM; keywords in any letter case, accents optional; blank lines and
// spaces around keys and values do not count. A file with an error gives its line and what is
// wrong, in Portuguese, and no script.
#include "core/guided.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace roteiro {

struct ScriptError {
    QString file;
    int line = 0; // from 1; 0 for the file as a whole
    QString reason;
    // The file's further errors, after this first one: every line that is wrong is told.
    struct Other {
        int line = 0;
        QString reason;
    };
    QList<Other> others = {};
};

using ScriptOrError = std::variant<guided::Script, ScriptError>;

// The longest pause or time-out a script may ask for.
constexpr int kMaxMs = 600000;
// The rates a cable self-test may ask for.
constexpr int kMinRate = 50;
constexpr int kMaxRate = 4000000;

ScriptOrError parseScript(const QByteArray &content, const QString &fileName);

// "arquivo.txt, linha 3: diretiva desconhecida \"enviar\"".
QString errorText(const ScriptError &error);
// Every error of the file, one text each, for a list that shows them all. The file's
// control characters are shown as \xHH, never written out.
QStringList errorTexts(const ScriptError &error);

} // namespace roteiro
