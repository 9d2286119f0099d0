#pragma once
// A pseudo-terminal for tests: the program under test opens the slave by its path, the test
// reads and writes the master and sees the exact bytes on the line.
#include <QByteArray>
#include <QString>
#include <termios.h>

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Sends bytes as if the equipment had sent them.
    void write(const QByteArray &bytes);
    // Everything that arrives within waitMs after the last byte (quiet period).
    QByteArray read(int quietMs = 100, int maxWaitMs = 3000);
    // Reads until exactly count bytes have come or maxWaitMs has passed.
    QByteArray readExactly(int count, int maxWaitMs = 3000);
    // The line settings in force on the slave side.
    termios attributes() const;
    // Line rate as the terminal reports it (custom rates included).
    unsigned int lineRate() const;
    // Closes the master: the device is gone for whoever holds the slave.
    void hangUp();
    // Lets go of the slave this object keeps open, so that only the program under test has it
    // (attributes() and lineRate() then read nothing).
    void releaseSlave();

private:
    int m_master = -1;
    int m_slaveKeep = -1; // keeps the slave alive between opens by the program under test
    QString m_slavePath;
};

// Runs the Qt event loop for ms milliseconds.
void pumpEvents(int ms);
