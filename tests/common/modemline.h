#pragma once
// A stand-in line with modem lines, for what a pseudo-terminal cannot carry: its outputs are
// wired like a loopback plug (RTS to CTS, DTR to DSR and DCD) unless the test holds the inputs
// itself, RI and the error counts are the test's, and written bytes may come back.
#include "serial/comport.h"
#include "serial/serialline.h"

#include <functional>
#include <memory>
#include <optional>

class ModemLine : public SerialLine {
public:
    // What the line is, set by the test.
    bool hasModemLines = true;
    bool wired = true; // the inputs follow the outputs as through a loopback plug
    ModemStatus held;  // the inputs when not wired (ri also when wired)
    LineErrors errors;
    bool canBreak = true;
    bool loopsBytes = false;
    bool riFollowsDtr = false; // the plug joins RI to DTR too
    bool riFollowsRts = false; // ... or to RTS
    QString brokenInput;       // an input whose wire is cut: "CTS", "DSR", "DCD"
    ModemLine *peer = nullptr; // a null-modem cable to this line: bytes and outputs cross

    // What was done to it.
    bool dtr = false;
    bool rts = false;
    int breaks = 0;
    QByteArray written;
    QByteArray input;
    // Called as the port lets the line go, for what the test reads after that.
    std::function<void(const ModemLine &)> onDestroyed;

    ~ModemLine() override {
        if (peer && peer->peer == this)
            peer->peer = nullptr;
        if (onDestroyed)
            onDestroyed(*this);
    }

    Frame frame() const override { return {}; }
    qint64 bytesAvailable() const override { return input.size(); }
    QByteArray read(int count) override {
        const QByteArray out = input.left(count);
        input.remove(0, out.size());
        return out;
    }
    int write(const QByteArray &bytes, int) override {
        written += bytes;
        if (peer) {
            peer->input += bytes;
            emit peer->readyRead();
        } else if (loopsBytes) {
            input += bytes;
            emit readyRead();
        }
        return int(bytes.size());
    }
    void close() override {}

    std::optional<ModemStatus> modemStatus() const override {
        if (!hasModemLines)
            return std::nullopt;
        if (!wired)
            return held;
        const bool farRts = peer ? peer->rts : rts;
        const bool farDtr = peer ? peer->dtr : dtr;
        ModemStatus status;
        status.cts = farRts && brokenInput != u"CTS";
        status.dsr = farDtr && brokenInput != u"DSR";
        status.dcd = farDtr && brokenInput != u"DCD";
        status.ri = riFollowsDtr ? farDtr : riFollowsRts ? farRts : held.ri;
        return status;
    }
    bool setDTR(bool on) override {
        if (!hasModemLines)
            return false;
        dtr = on;
        return true;
    }
    bool setRTS(bool on) override {
        if (!hasModemLines)
            return false;
        rts = on;
        return true;
    }
    bool sendBreak() override {
        if (!canBreak)
            return false;
        ++breaks;
        return true;
    }
    LineErrors lineErrors() const override { return errors; }
};

// Makes the port open stand-in lines, the last one kept for the test; the settings the
// device was opened with pass to the line as the system's line takes them.
inline void useModemLines(TComPort &port, ModemLine *&last,
                          std::function<void(ModemLine &)> prepare = {}) {
    port.openLine = [&last, prepare](const TComPort::Settings &settings) {
        auto line = std::make_unique<ModemLine>();
        if (prepare)
            prepare(*line);
        if (line->hasModemLines) {
            line->dtr = settings.controlDTR == LineSettings::dtrEnable;
            line->rts = settings.controlRTS == LineSettings::rtsEnable;
        }
        last = line.get();
        return std::unique_ptr<SerialLine>(std::move(line));
    };
}
