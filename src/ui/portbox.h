#pragma once
// The port box: its list refilled from the system's port source at start and whenever it opens,
// and while it is open whenever the system's ports change (an adapter plugged in or pulled
// out). Each item's text is the port's name (what the box shows, opens and stores); the open
// list shows beside it what the system says about the device.
#include <QObject>
#include <QString>

#include <memory>

class PortSource;
class QTimer;
class TComboBox;
struct ListedPort;

class PortBox : public QObject {
public:
    PortBox(TComboBox &box, std::unique_ptr<PortSource> source, QObject *parent = nullptr);
    ~PortBox() override;

    // A fresh listing, no item selected and no text. Ports appended before a failure stay; the
    // error ends the caller.
    void refill();
    // The list is about to open: refilled, then followed while it stays open. The text typed
    // stays until an item is chosen.
    void dropDown();
    // What the system says about a port of the list (an adapter's product, maker and serial
    // number); empty for a port the list does not have.
    QString description(const QString &port) const;

private:
    void append(const ListedPort &port);
    void follow();
    void refreshOpenList();
    void fit();
    void showWholeName();

    TComboBox &m_box;
    std::unique_ptr<PortSource> m_source;
    QTimer *m_watch = nullptr;
};
