#include "linha.h"

#include "sistema.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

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
// A link that an earlier run left behind: one to a pseudo-terminal's device.
bool linkDeixado(int pasta, const QByteArray &nome) {
    char destino[4096] = {};
    const ssize_t n = ::readlinkat(pasta, nome.constData(), destino, sizeof destino - 1);
    if (n <= 0)
        return false;
    const QByteArray alvo(destino, n);
    static const QByteArray pts("/dev/pts/");
    return alvo.startsWith(pts) && alvo.size() > pts.size() && !alvo.mid(pts.size()).contains('/');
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
        *erro = textoDoErro(QStringLiteral("openpty"));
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
    return escreveTudo(m_mestre, bytes);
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
    const QFileInfo info(caminho);
    const QByteArray pasta = QFile::encodeName(info.path());
    m_nome = QFile::encodeName(info.fileName());
    if (m_nome.isEmpty() || m_nome == "." || m_nome == "..") {
        *erro = QStringLiteral("%1: não é um nome para o link").arg(caminho);
        return false;
    }

    // The folder may sit in /tmp, where anyone can create it first: use it only if it is a
    // real folder of ours that nobody else can write to. Everything after works inside it.
    if (::mkdir(pasta.constData(), 0700) != 0 && errno != EEXIST) {
        *erro = textoDoErro(info.path());
        return false;
    }
    m_pasta = ::open(pasta.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat dados {};
    if (m_pasta < 0 || ::fstat(m_pasta, &dados) != 0) {
        *erro = errno == ELOOP || errno == ENOTDIR
                    ? QStringLiteral("%1: não é uma pasta; sem link").arg(info.path())
                    : textoDoErro(info.path());
        solta();
        return false;
    }
    if (dados.st_uid != ::getuid() || (dados.st_mode & 022) != 0) {
        *erro = QStringLiteral("%1: pasta de outro usuário ou aberta a outros; sem link")
                    .arg(info.path());
        solta();
        return false;
    }

    m_trava = trava(caminho, erro);
    if (m_trava < 0) {
        solta();
        return false;
    }

    const QByteArray destino = QFile::encodeName(alvo);
    struct stat atual {};
    if (::fstatat(m_pasta, m_nome.constData(), &atual, AT_SYMLINK_NOFOLLOW) != 0) {
        // Nothing there: made in place, and never over something that comes meanwhile.
        if (errno != ENOENT || ::symlinkat(destino.constData(), m_pasta, m_nome.constData()) != 0) {
            *erro = textoDoErro(caminho);
            solta();
            return false;
        }
    } else if (S_ISLNK(atual.st_mode) && linkDeixado(m_pasta, m_nome)) {
        // Made beside it and renamed over it, so the link of a killed run is replaced at once.
        QByteArray novo;
        int feito = -1;
        for (int tentativa = 0; feito != 0 && tentativa < 100; ++tentativa) {
            novo = '.' + m_nome + '.' +
                   QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".novo";
            feito = ::symlinkat(destino.constData(), m_pasta, novo.constData());
            if (feito != 0 && errno != EEXIST)
                break;
        }
        if (feito != 0 || ::renameat(m_pasta, novo.constData(), m_pasta, m_nome.constData()) != 0) {
            *erro = textoDoErro(caminho);
            if (feito == 0)
                ::unlinkat(m_pasta, novo.constData(), 0);
            solta();
            return false;
        }
    } else {
        *erro = QStringLiteral("%1 já existe e não é um link deixado pelo equipamento virtual; "
                               "sem link")
                    .arg(caminho);
        solta();
        return false;
    }
    m_caminho = caminho;
    m_alvo = alvo;
    return true;
}

int LinkEstavel::trava(const QString &link, QString *erro) {
    const QByteArray nome = m_nome + ".trava";
    const QString caminho = link + QStringLiteral(".trava");
    // The lock of an earlier run that was killed is an empty file of ours; nothing else is
    // taken over (nor removed at the end).
    const auto ehTrava = [](const struct stat &info) {
        return S_ISREG(info.st_mode) && info.st_size == 0 && info.st_uid == ::geteuid();
    };
    for (int tentativa = 0; tentativa < 10; ++tentativa) {
        struct stat antes {};
        if (::fstatat(m_pasta, nome.constData(), &antes, AT_SYMLINK_NOFOLLOW) == 0 &&
            !ehTrava(antes)) {
            *erro = QStringLiteral("%1 existe e não é a trava de um equipamento virtual; sem link")
                        .arg(caminho);
            return -1;
        }
        const int fd = ::openat(m_pasta, nome.constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat aberto {};
        if (fd < 0 || ::fstat(fd, &aberto) != 0) {
            *erro = textoDoErro(caminho);
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        if (!ehTrava(aberto)) {
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            *erro = QStringLiteral("%1 já é de outro equipamento virtual em execução; sem link")
                        .arg(link);
            return -1;
        }
        // The run that held it removes the name before letting go: the lock counts only on
        // the file that still bears the name.
        struct stat agora {};
        if (::fstatat(m_pasta, nome.constData(), &agora, AT_SYMLINK_NOFOLLOW) == 0 &&
            agora.st_dev == aberto.st_dev && agora.st_ino == aberto.st_ino)
            return fd;
        ::close(fd);
    }
    *erro = QStringLiteral("%1: a trava muda sem parar; sem link").arg(caminho);
    return -1;
}

void LinkEstavel::solta() {
    if (m_trava >= 0) {
        // Removed while still held, so that nobody takes a lock on a name that is going.
        ::unlinkat(m_pasta, (m_nome + ".trava").constData(), 0);
        ::close(m_trava);
        m_trava = -1;
    }
    if (m_pasta >= 0) {
        ::close(m_pasta);
        m_pasta = -1;
    }
}

void LinkEstavel::remove() {
    if (m_pasta >= 0 && m_trava >= 0 && !m_caminho.isEmpty()) {
        char destino[4096] = {};
        const ssize_t n = ::readlinkat(m_pasta, m_nome.constData(), destino, sizeof destino - 1);
        if (n > 0 && QFile::decodeName(QByteArray(destino, n)) == m_alvo)
            ::unlinkat(m_pasta, m_nome.constData(), 0);
    }
    solta();
}
