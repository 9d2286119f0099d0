#pragma once
// The bench's production flow in "Teste Guiado": a scanner types the unit's number and Enter,
// which starts the test; the same scan read again starts nothing; the verdict stands large, with
// the attempt and the bench's day counted, until the next unit starts.
#include "core/guided.h"
#include "history/query.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;

// Enter in "Nº de série" starts the test (`scanned`); Enter in the fields read from badges or
// labels ("Operador", "Modelo", "Bancada") only moves on to "Nº de série": a badge read at the
// start of a shift must not start a test with the number of the unit before. The Enter is taken
// here, so it never reaches the window (where it would press a focused button).
// After a test started from a scan, the same number and Enter read again within `repeatMs`
// (a scanner's double read, or the trigger pressed twice) are swallowed, so they neither start a
// second test nor answer the first with its letters (P, F, R, U, C). Keys are held back while
// they match; the first that does not hands them all on, so another number is never cut.
class ScanStart : public QObject {
    Q_OBJECT
public:
    ScanStart(QWidget *window, QLineEdit *serie, const QList<QLineEdit *> &onToSerie,
              int repeatMs = 2000);
    ~ScanStart() override;

    // A test started from the scan of `number`: the same scan is swallowed for a while.
    void startedBy(const QString &number);
    // Scans read again and swallowed so far.
    int repeatsSwallowed() const { return m_swallowed; }

signals:
    void scanned();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool swallows(QObject *watched, QEvent *event);
    // The keys held back while they looked like the scan again, handed on as typed.
    void replay();

    struct HeldKey {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };

    QWidget *m_window;
    QLineEdit *m_serie;
    QList<QLineEdit *> m_onToSerie;
    int m_repeatMs;
    QString m_repeat; // the number and Enter ('\r') of the last scan
    int m_position = 0;
    QElapsedTimer m_since;
    int m_swallowed = 0;
    QList<HeldKey> m_held;
    bool m_replaying = false;
};

// The verdict at a glance: the word large on its colour, the attempt under it, and the bench's
// day. A screen reader gets the word as the name and the attempt as the description, told when
// they change.
class VerdictPanel : public QFrame {
    Q_OBJECT
public:
    explicit VerdictPanel(QWidget *parent = nullptr);

    QLabel *lbVeredito;
    QLabel *lbTentativa;
    QLabel *lbContagem;

    void showResult(guided::Result result);
    // 0: the test is not (yet) in the history.
    void showAttempt(int attempt);
    void showDay(const history::BenchDay &day);
    // The next unit starts: the verdict goes, the day's counts stay.
    void clearVerdict();

    // "APROVADO", "REPROVADO", "INCOMPLETO", "INTERROMPIDO".
    static QString word(guided::Result result);
    // "2ª tentativa".
    static QString attemptText(int attempt);
    // "Hoje nesta bancada: 20 unidades testadas, 15 aprovadas; primeira passagem: 14 de 20 (70%)"
    static QString dayText(const history::BenchDay &day);

private:
    void tell(QLabel *label, const QString &text, const QString &description);
};
