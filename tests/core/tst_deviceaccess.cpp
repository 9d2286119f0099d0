// The advice the open error adds when the system refused the device.
#include "core/deviceaccess.h"

#include <QTest>

// Lets the struct be used as a column type in the test data.
Q_DECLARE_METATYPE(DeviceAccess)

class TstDeviceAccess : public QObject {
    Q_OBJECT
private slots:
    // The advice to change groups is given only if the group is known, is not root, may open the
    // device and is not yet among the session's groups. The remaining rows fall back to asking the
    // administrator.
    void advice_data() {
        QTest::addColumn<DeviceAccess>("access");
        QTest::addColumn<QString>("advice");
        const QString prefix = QStringLiteral("Sem permissão para abrir /dev/ttyUSB0: ");
        const QString admin =
            prefix + "peça ao administrador do sistema acesso a este dispositivo.";
        // user, group, group may open, user in group, session has group
        QTest::newRow("the common first problem: not in dialout")
            << DeviceAccess{"ana", "dialout", true, false, false}
            << prefix + "adicione o usuário ana ao grupo dialout com \"sudo adduser ana dialout\" "
                        "e entre de novo na sessão.";
        // Adding the user again would change nothing here: a session keeps the groups it got at
        // login, so only a new login helps.
        QTest::newRow("joined the group since logging in")
            << DeviceAccess{"ana", "dialout", true, true, false}
            << prefix + "o usuário ana já está no grupo dialout, mas esta sessão começou antes "
                        "disso; saia e entre de novo na sessão.";
        // With no name to put in, the sentence says "o seu usuário" and the command carries a
        // literal $USER for the shell to fill in.
        QTest::newRow("user without a name in the user database")
            << DeviceAccess{"", "uucp", true, false, false}
            << prefix + "adicione o seu usuário ao grupo uucp com \"sudo adduser $USER uucp\" e "
                        "entre de novo na sessão.";
        QTest::newRow("the group may not open it")
            << DeviceAccess{"ana", "tty", false, false, false} << admin;
        QTest::newRow("already with the group's rights")
            << DeviceAccess{"ana", "dialout", true, true, true} << admin;
        QTest::newRow("the superuser's group is never advised")
            << DeviceAccess{"ana", "root", true, false, false} << admin;
        QTest::newRow("group not known") << DeviceAccess{"ana", "", true, false, false} << admin;
        // A default-made value must count as nothing known and still give usable advice.
        QTest::newRow("nothing known") << DeviceAccess{} << admin;
    }
    void advice() {
        QFETCH(DeviceAccess, access);
        QFETCH(QString, advice);
        // fromStdString reads UTF-8, which the accented Portuguese text depends on.
        QCOMPARE(QString::fromStdString(accessDeniedAdvice("/dev/ttyUSB0", access)), advice);
    }
};

QTEST_APPLESS_MAIN(TstDeviceAccess)
#include "tst_deviceaccess.moc"
