/*
 * Checks two pure text functions: one decides whether an error message gets a closing period, the
 * other derives a title from a program's path. Each is driven by a table of inputs and exact
 * results, and neither needs a window.
 */
#include "core/errorbox.h"

#include <QTest>

class TestErrorBox : public QObject {
    Q_OBJECT
private slots:
    void periodRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ends in a letter") << "'abc' is not a valid integer value"
                                          << "'abc' is not a valid integer value.";
        QTest::newRow("ends in a digit") << "code 6"
                                         << "code 6.";
        // A closing parenthesis gets no period, so a message ending in an error code in brackets
        // stays as it is.
        QTest::newRow("ends in a parenthesis") << "WriteFile function failed (win error code: 6)"
                                               << "WriteFile function failed (win error code: 6)";
        QTest::newRow("ends in a period") << "Done."
                                          << "Done.";
        QTest::newRow("ends in a quote") << "Failed to set data for 'ComDB'"
                                         << "Failed to set data for 'ComDB'";
        // A slash does get the period, unlike the quote and the parenthesis above.
        QTest::newRow("ends in a slash") << "Unable to write to /a/"
                                         << "Unable to write to /a/.";
        // The last character itself decides; the blank is neither trimmed nor looked past.
        QTest::newRow("ends in a blank") << "x "
                                         << "x ";
        // Letters beyond ASCII must count as letters too, or "inválido" would still pass but a
        // word ending in "á" is not covered by this row.
        QTest::newRow("ends in an accented letter") << "inválido"
                                                    << "inválido.";
        // An empty message has no last character to look at and must stay empty.
        QTest::newRow("empty") << ""
                               << "";
    }
    void periodRule() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }

    void title_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("linux executable") << "/usr/local/bin/testeserial"
                                          << "testeserial";
        // Backslashes separate folders on any platform. The first letter is kept and the rest made
        // lower case, so "TesteSerial" gives "Testeserial".
        QTest::newRow("windows executable") << "C:\\Programas\\TesteSerial.exe"
                                            << "Testeserial";
        // The name ends at its first period, not the last: "My.Tool.v2" leaves "My".
        QTest::newRow("first period cuts") << "/opt/My.Tool.v2"
                                           << "My";
        QTest::newRow("upper case after the first") << "/x/ABC"
                                                    << "Abc";
        QTest::newRow("no folder") << "serial"
                                   << "serial";
        // A drive colon ends the folder part just as a slash does.
        QTest::newRow("drive colon") << "D:tool.exe"
                                     << "tool";
        // Cutting at the first period leaves nothing here, and the empty title must come back
        // without reading a first letter.
        QTest::newRow("name starts with a period") << "/x/.hidden"
                                                   << "";
    }
    void title() {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(applicationTitle(path), title);
    }
};

QTEST_GUILESS_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
