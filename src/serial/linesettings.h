#pragma once
// The line settings a port applies at open and the texts of the line's failures, shared by
// TComPort and the line of each OS below it.
#include <QString>
#include <QtGlobal>

struct LineSettings {
    enum TBaudRate { brCustom, br1200, br2400, br4800, br9600, br38400, br57600, br115200 };
    enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
    enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
    enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
    enum TDTRFlowControl { dtrDisable, dtrEnable };
    enum TRTSFlowControl { rtsDisable, rtsEnable };

    // Everything the next open applies. The defaults are the window's design values.
    QString port = QStringLiteral("COM1");
    TBaudRate baudRate = br9600;
    qint32 customBaudRate = 9600;
    TDataBits dataBits = dbEight;
    TParityBits parity = prNone;
    TStopBits stopBits = sbOneStopBit;
    TDTRFlowControl controlDTR = dtrDisable;
    TRTSFlowControl controlRTS = rtsDisable;
    bool xonXoffOut = false;
    bool xonXoffIn = false;
    int inputSize = 4096;  // the driver's input queue
    int outputSize = 2048; // the driver's output queue, where the system takes a size

    // The device path that the port name opens on this system.
    QString devicePath() const;
    // The line rate asked for: the named rate, or the custom one.
    qint32 lineRate() const;
};

// The texts of failed writes, reads and purges, with the system's error code.
QString writeErrorText(int code);
QString readErrorText(int code);
QString purgeErrorText(int code);
// The text of a failed open: "Unable to open <path>: <why>".
QString openErrorText(const QString &path, const QString &why);
