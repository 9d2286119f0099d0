// What the Linux line asks of the terminal driver, field by field: a pseudo-terminal keeps 8N
// whatever is asked, so parity, data bits and stop bits show here and not on a line. Every row
// starts from a driver termios of all zeros or all ones, so a field the settings say nothing
// about shows whether it kept what the driver had.
#include "serial/termios_linux.h"

#include <QTest>

#include <cstring>

namespace {
termios filled(int fill) {
    termios t;
    std::memset(&t, fill, sizeof t);
    return t;
}

// The driver's termios with a rate of its own, the one a rate without a name leaves in place.
termios driverTermios(int fill) {
    termios t = filled(fill);
    ::cfsetispeed(&t, B300);
    ::cfsetospeed(&t, B300);
    return t;
}
} // namespace

class TstTermios : public QObject {
    Q_OBJECT
private slots:
    void termiosFor_data();
    void termiosFor();
    void namedSpeed_data();
    void namedSpeed();
};

void TstTermios::termiosFor_data() {
    QTest::addColumn<int>("fill");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("custom");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<bool>("linesOn");
    QTest::addColumn<bool>("xonOut");
    QTest::addColumn<bool>("xonIn");
    QTest::addColumn<uint>("wantSpeed"); // B0: the driver's own rate stays
    QTest::addColumn<uint>("wantSize");
    QTest::addColumn<uint>("wantParity"); // the bits of PARENB | PARODD | CMSPAR
    QTest::addColumn<bool>("wantTwoStops");

    using S = LineSettings;
    const uint none = 0;
    QTest::newRow("design values: 9600 8N1, no flow control")
        << 0xFF << int(S::br9600) << 9600 << int(S::dbEight) << int(S::prNone)
        << int(S::sbOneStopBit) << false << false << false << uint(B9600) << uint(CS8) << none
        << false;
    QTest::newRow("1200 7E1") << 0x00 << int(S::br1200) << 0 << int(S::dbSeven) << int(S::prEven)
                              << int(S::sbOneStopBit) << false << false << false << uint(B1200)
                              << uint(CS7) << uint(PARENB) << false;
    QTest::newRow("2400 7O2, DTR and RTS held on")
        << 0xFF << int(S::br2400) << 0 << int(S::dbSeven) << int(S::prOdd) << int(S::sbTwoStopBits)
        << true << false << false << uint(B2400) << uint(CS7) << uint(PARENB | PARODD) << true;
    QTest::newRow("4800 6E1") << 0x00 << int(S::br4800) << 0 << int(S::dbSix) << int(S::prEven)
                              << int(S::sbOneStopBit) << true << false << false << uint(B4800)
                              << uint(CS6) << uint(PARENB) << false;
    QTest::newRow("38400 8 mark") << 0x00 << int(S::br38400) << 0 << int(S::dbEight)
                                  << int(S::prMark) << int(S::sbOneStopBit) << false << false
                                  << false << uint(B38400) << uint(CS8)
                                  << uint(PARENB | PARODD | CMSPAR) << false;
    QTest::newRow("57600 8 space, XON/XOFF output only")
        << 0xFF << int(S::br57600) << 0 << int(S::dbEight) << int(S::prSpace)
        << int(S::sbOneStopBit) << false << true << false << uint(B57600) << uint(CS8)
        << uint(PARENB | CMSPAR) << false;
    QTest::newRow("115200 8N1, XON/XOFF input only")
        << 0x00 << int(S::br115200) << 0 << int(S::dbEight) << int(S::prNone)
        << int(S::sbOneStopBit) << false << false << true << uint(B115200) << uint(CS8) << none
        << false;
    QTest::newRow("5 bits, 1.5 stop bits: the UART's two") // with 5 bits CSTOPB is 1.5
        << 0x00 << int(S::br9600) << 0 << int(S::dbFive) << int(S::prNone) << int(S::sbOne5StopBits)
        << false << false << false << uint(B9600) << uint(CS5) << none << true;
    QTest::newRow("custom 19200, a rate termios names, XON/XOFF both ways")
        << 0x00 << int(S::brCustom) << 19200 << int(S::dbEight) << int(S::prNone)
        << int(S::sbOneStopBit) << false << true << true << uint(B19200) << uint(CS8) << none
        << false;
    QTest::newRow("custom 250000: no name, the driver's rate stays for termios2")
        << 0xFF << int(S::brCustom) << 250000 << int(S::dbEight) << int(S::prEven)
        << int(S::sbOneStopBit) << false << false << false << uint(B0) << uint(CS8) << uint(PARENB)
        << false;
    QTest::newRow("custom rate ignored for a named rate")
        << 0xFF << int(S::br4800) << 28800 << int(S::dbEight) << int(S::prNone)
        << int(S::sbOneStopBit) << false << false << false << uint(B4800) << uint(CS8) << none
        << false;
}

void TstTermios::termiosFor() {
    QFETCH(int, fill);
    QFETCH(int, baudRate);
    QFETCH(int, custom);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(bool, linesOn);
    QFETCH(bool, xonOut);
    QFETCH(bool, xonIn);
    QFETCH(uint, wantSpeed);
    QFETCH(uint, wantSize);
    QFETCH(uint, wantParity);
    QFETCH(bool, wantTwoStops);

    LineSettings settings;
    settings.baudRate = LineSettings::TBaudRate(baudRate);
    settings.customBaudRate = custom;
    settings.dataBits = LineSettings::TDataBits(dataBits);
    settings.parity = LineSettings::TParityBits(parity);
    settings.stopBits = LineSettings::TStopBits(stopBits);
    settings.controlDTR = linesOn ? LineSettings::dtrEnable : LineSettings::dtrDisable;
    settings.controlRTS = linesOn ? LineSettings::rtsEnable : LineSettings::rtsDisable;
    settings.xonXoffOut = xonOut;
    settings.xonXoffIn = xonIn;
    const termios driver = driverTermios(fill);

    const termios t = termiosline::termiosFor(driver, settings);
    // The rate, both ways.
    const speed_t speed = wantSpeed == B0 ? ::cfgetospeed(&driver) : speed_t(wantSpeed);
    QCOMPARE(uint(::cfgetospeed(&t)), uint(speed));
    QCOMPARE(uint(::cfgetispeed(&t)), uint(speed));
    // The frame.
    QCOMPARE(uint(t.c_cflag & CSIZE), wantSize);
    QCOMPARE(uint(t.c_cflag & (PARENB | PARODD | CMSPAR)), wantParity);
    QCOMPARE(bool(t.c_cflag & CSTOPB), wantTwoStops);
    // No RTS/CTS handshake whatever the modem lines are held at (they are set apart, by ioctl),
    // the receiver on, the modem's carrier not needed.
    QCOMPARE(uint(t.c_cflag & CRTSCTS), 0u);
    QCOMPARE(uint(t.c_cflag & (CREAD | CLOCAL)), uint(CREAD | CLOCAL));
    // Xon/Xoff as asked, with the usual characters, and no other byte restarting output.
    QCOMPARE(bool(t.c_iflag & IXON), xonOut);
    QCOMPARE(bool(t.c_iflag & IXOFF), xonIn);
    QCOMPARE(uint(t.c_iflag & IXANY), 0u);
    QCOMPARE(int(t.c_cc[VSTART]), 0x11);
    QCOMPARE(int(t.c_cc[VSTOP]), 0x13);
    // Every byte passes as it came both ways: bytes with parity errors are neither dropped,
    // marked nor checked, nothing is translated, echoed or taken as a signal or a line.
    QCOMPARE(uint(t.c_iflag & (INPCK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL)), 0u);
    QCOMPARE(uint(t.c_iflag & (IGNBRK | BRKINT)), 0u);
    QCOMPARE(uint(t.c_iflag & IGNPAR), uint(IGNPAR));
    QCOMPARE(uint(t.c_oflag & OPOST), 0u);
    QCOMPARE(uint(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN)), 0u);
    // A read waits for no count and no time (the descriptor never blocks).
    QCOMPARE(int(t.c_cc[VMIN]), 1);
    QCOMPARE(int(t.c_cc[VTIME]), 0);

    // What the settings say nothing about keeps the driver's value.
    QCOMPARE(bool(t.c_cflag & HUPCL), bool(driver.c_cflag & HUPCL));
    QCOMPARE(bool(t.c_iflag & IMAXBEL), bool(driver.c_iflag & IMAXBEL));
    QCOMPARE(bool(t.c_iflag & IUTF8), bool(driver.c_iflag & IUTF8));
    QCOMPARE(uint(t.c_oflag & ~tcflag_t(OPOST)), uint(driver.c_oflag & ~tcflag_t(OPOST)));
    QCOMPARE(bool(t.c_lflag & NOFLSH), bool(driver.c_lflag & NOFLSH));
    QCOMPARE(bool(t.c_lflag & TOSTOP), bool(driver.c_lflag & TOSTOP));
    for (const int cc : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP, VEOL})
        QCOMPARE(int(t.c_cc[cc]), int(driver.c_cc[cc]));
}

void TstTermios::namedSpeed_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<uint>("speed");
    QTest::newRow("50") << 50 << uint(B50);
    QTest::newRow("1200") << 1200 << uint(B1200);
    QTest::newRow("9600") << 9600 << uint(B9600);
    QTest::newRow("19200") << 19200 << uint(B19200);
    QTest::newRow("115200") << 115200 << uint(B115200);
    QTest::newRow("4000000") << 4000000 << uint(B4000000);
    QTest::newRow("28800: none") << 28800 << uint(B0);
    QTest::newRow("250000: none") << 250000 << uint(B0);
    QTest::newRow("0: none") << 0 << uint(B0);
    QTest::newRow("negative: none") << -9600 << uint(B0);
}

void TstTermios::namedSpeed() {
    QFETCH(int, rate);
    QFETCH(uint, speed);
    QCOMPARE(uint(termiosline::namedSpeed(rate)), speed);
}

QTEST_GUILESS_MAIN(TstTermios)
#include "tst_termios.moc"
