#pragma once
// The equipment's end of the serial line: a pseudo-terminal whose other end TesteSerial opens
// as its port, and a stable name for it in the user's runtime folder.
#include <QByteArray>
#include <QString>

class LinhaVirtual {
public:
    LinhaVirtual() = default;
    ~LinhaVirtual();
    LinhaVirtual(const LinhaVirtual &) = delete;
    LinhaVirtual &operator=(const LinhaVirtual &) = delete;

    // Raw mode from the start, so nothing is echoed or translated before TesteSerial opens it.
    bool abre(QString *erro);
    int mestre() const { return m_mestre; }
    QString dispositivo() const { return m_dispositivo; }
    // The line rate TesteSerial set on its end, 0 if unknown.
    unsigned int velocidade() const;

    // Everything, or as much as the line takes now: with nobody reading, a real line drops
    // what is sent, and so do we instead of blocking. Returns the number of bytes taken.
    qsizetype escreve(const QByteArray &bytes);

private:
    int m_mestre = -1;
    int m_escravo = -1; // held so that the line survives TesteSerial closing and reopening it
    QString m_dispositivo;
};

// A symbolic link to the device that outlives the /dev/pts number, removed at exit. One per
// equipment type: a lock beside it (<link>.trava, removed at exit too) tells a second instance
// of the same type to go without. The link takes the place of nothing but a link that an
// earlier run left behind (one to a pseudo-terminal); whatever else has the name stays.
class LinkEstavel {
public:
    LinkEstavel() = default;
    ~LinkEstavel();
    LinkEstavel(const LinkEstavel &) = delete;
    LinkEstavel &operator=(const LinkEstavel &) = delete;

    // $XDG_RUNTIME_DIR/testeserial/<nome>, else /tmp/testeserial-<uid>/<nome>.
    static QString caminhoPadrao(const QString &nome);

    bool cria(const QString &caminho, const QString &alvo, QString *erro);
    void remove();
    QString caminho() const { return m_caminho; }

private:
    // The lock on <link>.trava, or -1 with the reason.
    int trava(const QString &link, QString *erro);
    void solta();

    QString m_caminho;
    QString m_alvo;
    QByteArray m_nome; // in the folder
    int m_pasta = -1;
    int m_trava = -1;
};
