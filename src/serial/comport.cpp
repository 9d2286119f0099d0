#include "serial/comport.h"

#include "serial/portnames.h"

#include <QSerialPort>
#include <QTimer>

namespace {
constexpr int kNotOpenCode = 6; // the system's "invalid handle"
constexpr int kDeviceGoneCode = 5;

QString readErrorText(int code) {
    return QStringLiteral("ReadFile function failed (win error code: %1)").arg(code);
}

QSerialPort::DataBits qtDataBits(TComPort::TDataBits bits) {
    switch (bits) {
    case TComPort::dbFive:
        return QSerialPort::Data5;
    case TComPort::dbSix:
        return QSerialPort::Data6;
    case TComPort::dbSeven:
        return QSerialPort::Data7;
    case TComPort::dbEight:
        break;
    }
    return QSerialPort::Data8;
}

QSerialPort::Parity qtParity(TComPort::TParityBits parity) {
    switch (parity) {
    case TComPort::prOdd:
        return QSerialPort::OddParity;
    case TComPort::prEven:
        return QSerialPort::EvenParity;
    case TComPort::prMark:
        return QSerialPort::MarkParity;
    case TComPort::prSpace:
        return QSerialPort::SpaceParity;
    case TComPort::prNone:
        break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits qtStopBits(TComPort::TStopBits bits) {
    switch (bits) {
    case TComPort::sbOne5StopBits:
        return QSerialPort::OneAndHalfStop;
    case TComPort::sbTwoStopBits:
        return QSerialPort::TwoStop;
    case TComPort::sbOneStopBit:
        break;
    }
    return QSerialPort::OneStop;
}
} // namespace

QString writeErrorText(int code) {
    return QStringLiteral("WriteFile function failed (win error code: %1)").arg(code);
}

TComPort::TComPort(QObject *parent) : QObject(parent) {}

TComPort::~TComPort() {
    close();
}

QString TComPort::devicePath() const {
    return devicePathForPortName(m_settings.port);
}

qint32 TComPort::lineRate() const {
    switch (m_settings.baudRate) {
    case br1200:
        return 1200;
    case br2400:
        return 2400;
    case br4800:
        return 4800;
    case br9600:
        return 9600;
    case br38400:
        return 38400;
    case br57600:
        return 57600;
    case br115200:
        return 115200;
    case brCustom:
        break;
    }
    return m_settings.customBaudRate;
}

bool TComPort::connected() const {
    return m_device != nullptr;
}

void TComPort::open() {
    if (connected())
        close();
    const QString path = devicePath();
    comport_os::checkDevice(path);

    auto *device = new QSerialPort(this);
    device->setPortName(path);
    // Qt takes a rate it cannot run as a failed open; zero and negative rates never reach it.
    const qint32 rate = lineRate();
    if (rate <= 0 || !device->setBaudRate(rate) ||
        !device->setDataBits(qtDataBits(m_settings.dataBits)) ||
        !device->setParity(qtParity(m_settings.parity)) ||
        !device->setStopBits(qtStopBits(m_settings.stopBits)) ||
        !device->setFlowControl(QSerialPort::NoFlowControl) ||
        !device->open(QIODevice::ReadWrite)) {
        const QString reason = device->errorString();
        delete device;
        throw EComPort(QStringLiteral("Unable to open %1: %2").arg(path, reason).toStdString());
    }
    // Qt keeps what it reads in its own buffer; bounding it leaves the rest in the system's
    // input queue, as a driver buffer of that size would.
    device->setReadBufferSize(m_settings.inputSize);
    try {
        comport_os::afterOpen(*device, m_settings);
    } catch (...) {
        device->close();
        delete device;
        throw;
    }
    m_device = device;
    m_eventsOn = true;
    m_inEvent = false;
    m_lost = false;
    m_reported = false;
    connect(device, &QSerialPort::readyRead, this, &TComPort::deliverReceived);
    connect(device, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
            deviceLost();
    });
    if (device->bytesAvailable() > 0)
        scheduleDelivery();
}

void TComPort::close() {
    if (!m_device)
        return;
    m_eventsOn = false;
    QSerialPort *device = m_device;
    m_device = nullptr;
    device->disconnect(this);
    device->close();
    device->deleteLater();
    m_lost = false;
}

void TComPort::deviceLost() {
    // Qt would otherwise be woken again and again by a device that only answers with errors.
    if (!m_device || m_lost)
        return;
    m_lost = true;
    m_eventsOn = false;
    m_device->disconnect(this);
    // Not inside Qt's own notification: close once it has returned.
    QTimer::singleShot(0, this, [this] {
        if (!m_lost)
            return;
        m_device->close();
        reportOnce(EComPort(readErrorText(kDeviceGoneCode).toStdString()));
    });
}

void TComPort::reportOnce(const EError &error) {
    if (m_reported)
        return;
    m_reported = true;
    if (onEventError)
        onEventError(error);
}

int TComPort::writeStr(const QByteArray &bytes) {
    if (m_lost)
        throw EComPort(writeErrorText(kDeviceGoneCode).toStdString());
    if (!m_device || !m_device->isOpen())
        throw EComPort(writeErrorText(kNotOpenCode).toStdString());
    if (bytes.isEmpty())
        return 0;
    return comport_os::writeAll(*m_device, bytes, 1000 + 100 * int(bytes.size()));
}

QByteArray TComPort::readStr(int count) {
    if (m_lost)
        throw EComPort(readErrorText(kDeviceGoneCode).toStdString());
    if (!m_device || !m_device->isOpen())
        throw EComPort(readErrorText(kNotOpenCode).toStdString());
    if (count <= 0)
        return {};
    return m_device->read(count);
}

void TComPort::scheduleDelivery() {
    if (m_deliveryQueued)
        return;
    m_deliveryQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_deliveryQueued = false;
        deliverReceived();
    });
}

void TComPort::deliverReceived() {
    if (!m_eventsOn || !m_device)
        return;
    // A notification during a handler (a nested event loop) waits: what it brought is
    // delivered once the handler has returned, below.
    if (m_inEvent)
        return;
    const qint64 available = m_device->bytesAvailable();
    if (available <= 0)
        return;
    QSerialPort *device = m_device;
    m_inEvent = true;
    try {
        if (onRxChar)
            onRxChar(int(qMin<qint64>(available, INT_MAX)));
    } catch (const EError &error) {
        m_inEvent = false;
        m_eventsOn = false;
        reportOnce(error);
        return;
    }
    m_inEvent = false;
    // Bytes taken in while the handler ran get an event of their own.
    if (m_device == device && m_eventsOn && device->bytesAvailable() > 0)
        scheduleDelivery();
}
