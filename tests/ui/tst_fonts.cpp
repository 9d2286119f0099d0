// The fonts by names the system has: the monitor's columns line up (every character as wide
// as any other), and the window's text is drawn in a sans serif family that is installed.
#include "ui/fonts.h"
#include "ui/trafficview.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTest>

class TestFonts : public QObject {
    Q_OBJECT
private slots:
    void monitorColumnsLineUp() {
        TrafficView view;
        const QFontMetrics metrics(view.font());
        QVERIFY(QFontInfo(view.font()).fixedPitch());
        const int width = metrics.horizontalAdvance(u'0');
        for (const QChar c : QStringLiteral("iWM.<>AB01 "))
            QCOMPARE(metrics.horizontalAdvance(c), width);
        QCOMPARE(metrics.horizontalAdvance(QStringLiteral("1B 41 <ESC>A")),
                 metrics.horizontalAdvance(QString(12, u'0')));
    }

    void sansSerifIsInstalled() {
        const QStringList families = sansSerifFamilies();
        QVERIFY(!families.isEmpty());
        QFont font;
        font.setFamilies(families);
        font.setStyleHint(QFont::SansSerif);
        const QFontInfo info(font);
        QVERIFY2(QFontDatabase::families().contains(info.family()), qPrintable(info.family()));
        // One of the families asked for, not a stand-in Qt picked when none was installed.
        QVERIFY2(families.contains(info.family(), Qt::CaseInsensitive) ||
                     families == QStringList{QStringLiteral("Sans Serif")},
                 qPrintable(info.family() + QStringLiteral(" for ") +
                            families.join(QStringLiteral(", "))));
        QVERIFY(!info.fixedPitch());
        // A bold face is there (the labels are bold).
        font.setBold(true);
        QVERIFY(QFontInfo(font).bold());
    }

    void applicationFontIsAnInstalledSansSerif() {
#ifdef Q_OS_WIN
        useInstalledApplicationFont();
        const QFontInfo info(QApplication::font());
        QVERIFY2(sansSerifFamilies().contains(info.family(), Qt::CaseInsensitive),
                 qPrintable(info.family()));
        QVERIFY(!info.fixedPitch());
#else
        QSKIP("Elsewhere the application's font is the desktop's choice");
#endif
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
