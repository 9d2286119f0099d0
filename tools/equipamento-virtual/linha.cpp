#include "linha.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

unsigned int velocidadeDaLinha(int fd); // velocidade.cpp

namespace {
QString textoDoErro(const char *onde) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(onde),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

LinhaVirtual::~LinhaVirtual() {
    if (m_escravo >= 0)
        ::close(m_escravo);
    if (m_mestre >= 0)
        ::close(m_mestre);
}

bool LinhaVirtual::abre(QString *erro) {
    termios bruto{};
    ::cfmakeraw(&bruto);
    ::cfsetispeed(&bruto, B9600);
    ::cfsetospeed(&bruto, B9600);
    bruto.c_cflag |= CREAD | CLOCAL;
    char nome[256] = {};
    if (::openpty(&m_mestre, &m_escravo, nome, &bruto, nullptr) != 0) {
        *erro = textoDoErro("openpty");
        m_mestre = m_escravo = -1;
        return false;
    }
    ::fcntl(m_mestre, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_escravo, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_mestre, F_SETFL, ::fcntl(m_mestre, F_GETFL) | O_NONBLOCK);
    m_dispositivo = QString::fromLocal8Bit(nome);
    return true;
}

unsigned int LinhaVirtual::velocidade() const {
    return m_escravo >= 0 ? velocidadeDaLinha(m_escravo) : 0;
}

qsizetype LinhaVirtual::escreve(const QByteArray &bytes) {
    qsizetype feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n =
            ::write(m_mestre, bytes.constData() + feito, size_t(bytes.size() - feito));
        if (n > 0)
            feito += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return feito;
}

QString LinkEstavel::caminhoPadrao(const QString &nome) {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg)))
        return QString::fromLocal8Bit(xdg) + QStringLiteral("/testeserial/") + nome;
    return QStringLiteral("/tmp/testeserial-%1/%2").arg(::getuid()).arg(nome);
}

LinkEstavel::~LinkEstavel() {
    remove();
}

bool LinkEstavel::cria(const QString &caminho, const QString &alvo, QString *erro) {
    const QByteArray link = QFile::encodeName(caminho);
    const QByteArray pasta = QFile::encodeName(QFileInfo(caminho).path());

    // The folder may sit in /tmp, where anyone can create it first: use it only if it is a
    // real folder of ours that nobody else can write to.
    if (::mkdir(pasta.constData(), 0700) != 0 && errno != EEXIST) {
        *erro = textoDoErro(pasta.constData());
        return false;
    }
    struct stat info {};
    if (::lstat(pasta.constData(), &info) != 0) {
        *erro = textoDoErro(pasta.constData());
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 022) != 0) {
        *erro = QStringLiteral("%1: pasta de outro usuário ou aberta a outros; sem link")
                    .arg(QString::fromLocal8Bit(pasta));
        return false;
    }

    const QByteArray trava = link + ".trava";
    const int fd = ::open(trava.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *erro = textoDoErro(trava.constData());
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        *erro = QStringLiteral("%1 já é de outro equipamento virtual em execução; sem link")
                    .arg(caminho);
        return false;
    }

    // Made beside it and renamed over it, so a link left by a killed run is replaced at once.
    const QByteArray temporario = link + ".novo";
    ::unlink(temporario.constData());
    if (::symlink(QFile::encodeName(alvo).constData(), temporario.constData()) != 0 ||
        ::rename(temporario.constData(), link.constData()) != 0) {
        *erro = textoDoErro(link.constData());
        ::unlink(temporario.constData());
        ::close(fd);
        return false;
    }
    m_caminho = caminho;
    m_alvo = alvo;
    m_trava = fd;
    return true;
}

void LinkEstavel::remove() {
    if (m_trava < 0)
        return;
    const QByteArray link = QFile::encodeName(m_caminho);
    char destino[4096] = {};
    const ssize_t n = ::readlink(link.constData(), destino, sizeof destino - 1);
    if (n > 0 && QFile::decodeName(QByteArray(destino, n)) == m_alvo)
        ::unlink(link.constData());
    ::close(m_trava);
    m_trava = -1;
}
