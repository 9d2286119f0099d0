// Where a window goes beside another: the pure placement, and the traffic monitor beside the
// main window on the screens technicians have (1280x1024, 1024x768).
#include "ui/monitor.h"
#include "ui/placement.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<QRect>)

namespace {
// The main window's outer size with a Windows-like frame around the 560-pixel design.
constexpr QMargins kFrame(8, 31, 8, 8);
const QSize kMainOuter(560, 360 + 20 + 31 + 8);
} // namespace

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void placeBeside_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QRect>>("avoid");
        QTest::addColumn<QPoint>("expected");
        const QRect big(0, 0, 1280, 1024);
        const QRect small(0, 0, 1024, 768);
        QTest::newRow("right of a window at the left edge")
            << big << QRect(0, 0, 560, 411) << QSize(700, 460) << QList<QRect>{} << QPoint(568, 0);
        QTest::newRow("left of a window at the right edge")
            << big << QRect(720, 100, 560, 411) << QSize(700, 460) << QList<QRect>{}
            << QPoint(12, 100);
        QTest::newRow("right, slid up to stay on the screen")
            << big << QRect(0, 800, 560, 200) << QSize(700, 460) << QList<QRect>{}
            << QPoint(568, 564);
        QTest::newRow("below when neither side has room")
            << small << QRect(232, 0, 560, 300) << QSize(1000, 400) << QList<QRect>{}
            << QPoint(24, 308);
        QTest::newRow("above when below has no room")
            << small << QRect(232, 400, 560, 368) << QSize(1000, 380) << QList<QRect>{}
            << QPoint(24, 12);
        QTest::newRow("another window to keep clear too")
            << big << QRect(0, 0, 560, 411) << QSize(500, 400)
            << QList<QRect>{QRect(568, 0, 700, 1024)} << QPoint(0, 419);
        QTest::newRow("nowhere free: covering the least")
            << small << QRect(100, 100, 800, 500) << QSize(600, 400) << QList<QRect>{}
            << QPoint(424, 368);
        QTest::newRow("a screen that does not start at 0")
            << QRect(1280, 0, 1024, 768) << QRect(1280, 0, 560, 411) << QSize(440, 400)
            << QList<QRect>{} << QPoint(1848, 0);
    }
    void placeBeside() {
        QFETCH(QRect, screen);
        QFETCH(QRect, anchor);
        QFETCH(QSize, size);
        QFETCH(QList<QRect>, avoid);
        QFETCH(QPoint, expected);
        const QPoint at = ::placeBeside(screen, anchor, size, avoid);
        QCOMPARE(at, expected);
        QVERIFY(screen.contains(QRect(at, size)));
    }

    // The monitor opened from the main window wherever it stands: beside it without covering
    // it, else under or over it, else covering as little as it can; always on the screen.
    void monitorBesideMainWindow_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("mainAt"); // the main window's outer top-left corner
        QTest::addColumn<QString>("where");
        const QRect big(0, 0, 1280, 1024 - 40); // a taskbar at the bottom
        const QRect small(0, 0, 1024, 768 - 40);
        QTest::newRow("1280x1024, main window at the left edge") << big << QPoint(0, 0) << "right";
        QTest::newRow("1280x1024, main window at the right edge")
            << big << QPoint(1280 - kMainOuter.width(), 200) << "left";
        QTest::newRow("1280x1024, main window in the middle")
            << big << QPoint(360, 280) << "below or above";
        QTest::newRow("1024x768, main window at the left edge") << small << QPoint(0, 0) << "below";
        QTest::newRow("1024x768, main window at the bottom left")
            << small << QPoint(0, 728 - kMainOuter.height()) << "above";
        QTest::newRow("1024x768, main window in the middle")
            << small << QPoint(232, 160) << "least";
    }
    void monitorBesideMainWindow() {
        QFETCH(QRect, screen);
        QFETCH(QPoint, mainAt);
        QFETCH(QString, where);
        const QRect main(mainAt, kMainOuter);
        const QRect place = TrafficMonitor::placeFor(screen, main, kFrame);
        const QRect outer(place.topLeft(), place.size().grownBy(kFrame));
        QVERIFY2(screen.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(outer.x())
                                                        .arg(outer.y())
                                                        .arg(outer.width())
                                                        .arg(outer.height())));
        QVERIFY(place.width() >= 480);
        const bool covers = outer.intersects(main);
        if (where == "right")
            QVERIFY(outer.left() > main.right());
        else if (where == "left")
            QVERIFY(outer.right() < main.left());
        else if (where == "below")
            QVERIFY(outer.top() > main.bottom());
        else if (where == "above")
            QVERIFY(outer.bottom() < main.top());
        else if (where == "below or above")
            QVERIFY(outer.top() > main.bottom() || outer.bottom() < main.top());
        QCOMPARE(covers, where == "least");
        if (where == "least") {
            // At most what the least covering corner of the screen would hide.
            const QRect covered = outer.intersected(main);
            QVERIFY(qint64(covered.width()) * covered.height() <
                    qint64(main.width()) * main.height() / 2);
        }
        // Below or over: a list of some lines at least.
        QVERIFY(place.height() >= 200);
    }
};

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
