// csvappender <csv> <tag> <count>: appends <count> long lines "<tag>;<n>;<padding>;<tag>",
// one call each, as a bench sharing the file would.
#include "reports/reportwriter.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const QByteArray tag = args.at(2).toUtf8();
    const int count = args.at(3).toInt();
    // Long enough that two writers without the lock would cut into each other's lines.
    const QByteArray padding(8000, 'x');
    for (int n = 0; n < count; ++n) {
        const QByteArray line =
            tag + ';' + QByteArray::number(n) + ';' + padding + ';' + tag + "\r\n";
        QString error;
        if (!reports::appendCsvLine(args.at(1), line, &error)) {
            QTextStream(stderr) << error << '\n';
            return 1;
        }
    }
    return 0;
}
