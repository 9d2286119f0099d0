// The keyboard step's picture: the bytes a terminal sends light their keys and stay lit, the
// seen and unseen keys split the keyboard, codes no key explains are listed once, the silence
// settles a lone ESC, reset starts afresh, a lit key looks different (not by hue alone), and a
// screen reader hears the counts.
#include "core/cp1252.h"
#include "core/keyboard.h"
#include "ui/keyboardview.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// Spaces between the digit pairs are skipped by fromHex. This also carries a zero byte: hex("00")
// is one byte long, while a plain "\0" literal would end at its terminator and give an empty
// array.
QByteArray hex(const char *bytes) {
    return QByteArray::fromHex(bytes);
}

QStringList items(const QListWidget *list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

// A widget with no accessible interface gives an empty string, so the comparison in the caller
// fails instead of crashing on null. Qt owns the returned interface, so it isn't deleted here.
QString accessibleText(QWidget *widget, QAccessible::Text which) {
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(which) : QString();
}

// The key's painted pixels, inside its outline.
QImage keyPixels(const QImage &image, const QRectF &rect, qreal dpr) {
    // The inset is in widget units, so it comes before the scaling; a grabbed image is in device
    // pixels, hence the factor dpr on both corner and size.
    const QRectF r = rect.adjusted(3, 3, -3, -3);
    return image.copy(QRectF(r.topLeft() * dpr, r.size() * dpr).toRect());
}

// qGray weighs red, green and blue into one brightness from 0 to 255. The image must not be empty,
// or the division is 0 by 0; the caller checks first that the key is over 20 units each way.
double meanGrey(const QImage &image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    }
    return sum / (image.width() * image.height());
}

} // namespace

// Qt Test runs each private slot as a test, and feeds the rows of feedLightsKeys_data to
// feedLightsKeys. Each test builds its own widget, so none depends on what another left behind.
class TestKeyboardView : public QObject {
    Q_OBJECT
private slots:
    void feedLightsKeys_data();
    void feedLightsKeys();
    void silenceSettlesEsc();
    void press();
    void changedSignal();
    void stepListsUnknown();
    void reset();
    void litKeyLooksDifferent();
    void accessibility();
};

// Each row is a list of chunks, one feed() call apiece, because a terminal may cut its output
// anywhere. The seen column is in layout order, not arrival order: "ba" expects A, B. The unknown
// column is in order of first arrival.
void TestKeyboardView::feedLightsKeys_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QStringList>("unknown");
    QTest::addRow("letters") << QList<QByteArray>{"ba"} << QStringList{"A", "B"} << QStringList{};
    QTest::addRow("repeated") << QList<QByteArray>{"aAa", "A"} << QStringList{"A"} << QStringList{};
    // The view has to hold "\x1b[" until the next chunk; decoded alone, the "A" would light the
    // letter instead of Up.
    QTest::addRow("arrow split") << QList<QByteArray>{"\x1b[", "A"} << QStringList{"Up"}
                                 << QStringList{};
    QTest::addRow("F5 in three") << QList<QByteArray>{"\x1b", "[1", "5~"} << QStringList{"F5"}
                                 << QStringList{};
    // One byte may light two keys: the accented letter is typed with the accent key and then A.
    QTest::addRow("combined") << QList<QByteArray>{cp1252::encode(QStringLiteral("á"))}
                              << QStringList{QStringLiteral("´"), "A"} << QStringList{};
    // Byte 03 is what Ctrl+C sends, so it lights C rather than landing among the unknown codes.
    QTest::addRow("control codes")
        << QList<QByteArray>{hex("0D 08 09 03")} << QStringList{"Backspace", "Tab", "Enter", "C"}
        << QStringList{};
    // The last two chunks join into the same five bytes as the first one, so the second arrival
    // must be recognised as a repeat even though it came in pieces.
    QTest::addRow("unknown once") << QList<QByteArray>{"\x1b[99~", hex("81"), hex("81"), "\x1b[9",
                                                       "9~"}
                                  << QStringList{} << QStringList{"1B 5B 39 39 7E", "81"};
    QTest::addRow("mixed") << QList<QByteArray>{"x\x1bOP", hex("00"), " \x1b[3~"}
                           << QStringList{"F1", "Delete", "X", "Space"} << QStringList{"00"};
}

void TestKeyboardView::feedLightsKeys() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, seen);
    QFETCH(QStringList, unknown);
    KeyboardView view;
    for (const QByteArray &chunk : chunks)
        view.feed(chunk);
    QCOMPARE(view.seen(), seen); // in layout order
    QCOMPARE(view.unknownCodes(), unknown);

    // Seen and not seen split the keyboard, each in layout order.
    const QStringList all = keyboard::allKeyIds();
    const QStringList notSeen = view.notSeen();
    QCOMPARE(notSeen.size() + seen.size(), all.size());
    // With bools, != means exactly one of the two lists holds the id. Together with the size check
    // above, this also rules out duplicates and ids that aren't on the keyboard.
    for (const QString &id : all)
        QVERIFY2(seen.contains(id) != notSeen.contains(id), qPrintable(id));
    QStringList inOrder = notSeen;
    std::sort(inOrder.begin(), inOrder.end(),
              [&](const QString &a, const QString &b) { return all.indexOf(a) < all.indexOf(b); });
    QCOMPARE(notSeen, inOrder);
}

void TestKeyboardView::silenceSettlesEsc() {
    KeyboardView view;
    view.feed(hex("1B"));
    // No events are processed between feed() and this check, so no timer can have settled the ESC
    // yet. QTRY_COMPARE below does run the event loop while it waits.
    QVERIFY(view.seen().isEmpty()); // maybe the start of a sequence
    QTRY_COMPARE(view.seen(), QStringList{"Esc"});

    // An unfinished sequence becomes an unknown code.
    view.feed(hex("1B 5B 32"));
    QTRY_COMPARE(view.unknownCodes(), QStringList{"1B 5B 32"});
    // The held bytes become one code as a whole: the 32 at the end, a "2" in ASCII, must not light
    // its own key.
    QCOMPARE(view.seen(), QStringList{"Esc"});

    // The next chunk arriving first: a sequence after all, no Esc.
    KeyboardView other;
    other.feed(hex("1B"));
    other.feed(hex("5B 42"));
    QCOMPARE(other.seen(), QStringList{"Down"});
    // Nothing is held once the arrow is complete, so flushing must add neither a key nor a code.
    other.flushPending();
    QCOMPARE(other.seen(), QStringList{"Down"});
    QVERIFY(other.unknownCodes().isEmpty());
}

void TestKeyboardView::press() {
    KeyboardView view;
    view.press("Enter");
    view.press("F12");
    view.press("Enter");
    // Enter was pressed twice and before F12, yet it appears once and after it: press() follows
    // the same layout order and no-repeat rule as feed().
    QCOMPARE(view.seen(), (QStringList{"F12", "Enter"}));
    // Not keys of the test: ignored, the partition holds.
    view.press("ShiftL");
    view.press("Nada");
    view.press("");
    QCOMPARE(view.seen(), (QStringList{"F12", "Enter"}));
    QCOMPARE(view.notSeen().size(), keyboard::allKeyIds().size() - 2);
}

void TestKeyboardView::changedSignal() {
    KeyboardView view;
    // The signal is delivered directly, so the count is up to date as soon as each call returns.
    // It rises once for a call that adds a key or code, and not at all for a repeat.
    QSignalSpy spy(&view, &KeyboardView::changed);
    view.feed("a");
    QCOMPARE(spy.count(), 1);
    view.feed("a"); // nothing new
    QCOMPARE(spy.count(), 1);
    view.feed(hex("81"));
    QCOMPARE(spy.count(), 2);
    view.feed(hex("81"));
    QCOMPARE(spy.count(), 2);
    view.press("B");
    QCOMPARE(spy.count(), 3);
    view.reset();
    QCOMPARE(spy.count(), 4);
}

void TestKeyboardView::stepListsUnknown() {
    KeyboardStep step;
    QListWidget *list = step.unknownList();
    QCOMPARE(list->accessibleName(), QStringLiteral("Códigos não reconhecidos"));
    // findChildren searches nested children too, so this also proves the step has no other label.
    const QList<QLabel *> labels = step.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.front()->text(), QStringLiteral("Códigos não reconhecidos:"));
    QCOMPARE(labels.front()->buddy(), list);

    step.feed("\x1b[99~a");
    step.feed(hex("81 81"));
    // One chunk holds two sequences, a new one and a repeat of the first. Only the new one is
    // appended, after 81.
    step.feed(hex("1B 5B 32 35 7E 1B 5B 39 39 7E"));
    QCOMPARE(items(list), (QStringList{"1B 5B 39 39 7E", "81", "1B 5B 32 35 7E"}));
    QCOMPARE(step.view()->seen(), QStringList{"A"});

    step.reset();
    QCOMPARE(list->count(), 0);
    step.feed(hex("9D"));
    QCOMPARE(items(list), QStringList{"9D"});
}

void TestKeyboardView::reset() {
    KeyboardView view;
    view.feed("abc");
    view.feed(hex("81"));
    view.feed(hex("1B 5B")); // pending when reset
    view.reset();
    QVERIFY(view.seen().isEmpty());
    QVERIFY(view.unknownCodes().isEmpty());
    QCOMPARE(view.notSeen(), keyboard::allKeyIds());
    // What was pending is gone: "A" now is a letter, not the end of an arrow.
    view.feed("A");
    QCOMPARE(view.seen(), QStringList{"A"});
    // Had the 1B 5B survived the reset, flushing would bring it out as an unknown code.
    view.flushPending();
    QVERIFY(view.unknownCodes().isEmpty());
}

void TestKeyboardView::litKeyLooksDifferent() {
    KeyboardView view;
    QVERIFY(view.minimumSizeHint().width() >= 600);
    QVERIFY(view.minimumSizeHint().height() >= 200);
    // The smallest allowed size is the hardest case for the key size and contrast checks below.
    view.resize(view.minimumSizeHint());
    const qreal dpr = view.devicePixelRatioF();

    const QStringList keys{"A", "Enter", "Space", "F1", "Up", QStringLiteral("Ç")};
    for (const QString &key : keys) {
        // Without this, the previous key would still be lit in the "before" picture.
        view.reset();
        const QRectF rect = view.keyRect(key);
        QVERIFY2(rect.width() > 20 && rect.height() > 20, qPrintable(key));
        QVERIFY(view.rect().contains(rect.toRect()));
        const QImage before = view.grab().toImage();
        view.press(key);
        // grab() paints the widget on the spot, so the test needs neither a shown window nor a
        // wait for a repaint.
        const QImage after = view.grab().toImage();

        const QImage unlit = keyPixels(before, rect, dpr);
        const QImage lit = keyPixels(after, rect, dpr);
        // Counts pixels whose colour isn't identical. For a 40 by 30 picture, more than 600 of the
        // 1200 must change.
        int differing = 0;
        for (int y = 0; y < lit.height(); ++y) {
            for (int x = 0; x < lit.width(); ++x)
                differing += lit.pixel(x, y) != unlit.pixel(x, y);
        }
        // The whole key changes, not its outline or a mark only.
        QVERIFY2(differing > lit.width() * lit.height() / 2, qPrintable(key));
        // Told apart in grey too, not by hue alone.
        QVERIFY2(qAbs(meanGrey(lit) - meanGrey(unlit)) > 60, qPrintable(key));
        // Lighting one key leaves the others as they were.
        const QRectF other = view.keyRect(key == "F1" ? "F2" : "F1");
        QCOMPARE(keyPixels(after, other, dpr), keyPixels(before, other, dpr));
    }
}

void TestKeyboardView::accessibility() {
    KeyboardView view;
    // Taken from the layout rather than written as a number, so adding a key doesn't break this
    // test.
    const int total = int(keyboard::allKeyIds().size());
    QCOMPARE(accessibleText(&view, QAccessible::Name), QStringLiteral("Teclado"));
    QCOMPARE(accessibleText(&view, QAccessible::Description),
             QStringLiteral("0 de %1 teclas vistas").arg(total));
    // Three keys: A, B and Up. The escape sequence counts as one key, not three.
    view.feed("ab\x1b[A");
    QCOMPARE(accessibleText(&view, QAccessible::Description),
             QStringLiteral("3 de %1 teclas vistas").arg(total));
    view.reset();
    QCOMPARE(accessibleText(&view, QAccessible::Description),
             QStringLiteral("0 de %1 teclas vistas").arg(total));
}

// Creates the QApplication that widgets need before running the tests. The moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestKeyboardView)
#include "tst_keyboardview.moc"
