/*
 * Replaces a file through a descriptor of its folder: abre splits the path, opens the folder and
 * checks the name, and grava later works relative to that descriptor. abre has to succeed first,
 * since m_pasta and m_nome come from it. Both use lugarLivre, which grava runs twice: before it
 * makes the temporary file and again before the rename. Each failure returns false with a message
 * in *erro.
 */
#include "arquivo.h"

#include "sistema.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ArquivoDeEstado::~ArquivoDeEstado() {
    if (m_pasta >= 0)
        ::close(m_pasta);
}

bool ArquivoDeEstado::abre(const QString &caminho, QString *erro) {
    const QFileInfo info(caminho);
    m_caminho = caminho;
    m_nome = QFile::encodeName(info.fileName());
    // "dados/" ends here, as its file name is empty; "dados/x.json" gives folder "dados" and name
    // "x.json".
    if (m_nome.isEmpty() || m_nome == "." || m_nome == "..") {
        *erro = QStringLiteral("%1: não é o nome de um arquivo").arg(caminho);
        return false;
    }
    m_pasta =
        ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_pasta < 0) {
        *erro = textoDoErro(info.path());
        return false;
    }
    bool existe = false;
    struct stat atual {};
    if (!lugarLivre(&existe, &atual, erro)) {
        ::close(m_pasta);
        // Back to -1, so aberto() reports false and the destructor does not close the descriptor
        // again.
        m_pasta = -1;
        return false;
    }
    return true;
}

bool ArquivoDeEstado::lugarLivre(bool *existe, struct stat *info, QString *erro) const {
    *existe = ::fstatat(m_pasta, m_nome.constData(), info, AT_SYMLINK_NOFOLLOW) == 0;
    // ENOENT alone means a free name; another error leaves the question open, so it fails.
    if (!*existe && errno != ENOENT) {
        *erro = textoDoErro(m_caminho);
        return false;
    }
    if (*existe && !S_ISREG(info->st_mode)) {
        *erro = QStringLiteral("%1 existe e não é um arquivo comum; nada foi gravado nele")
                    .arg(m_caminho);
        return false;
    }
    return true;
}

bool ArquivoDeEstado::grava(const QByteArray &conteudo, QString *erro) {
    bool existe = false;
    struct stat antigo {};
    if (!lugarLivre(&existe, &antigo, erro))
        return false;

    QByteArray temporario;
    int fd = -1;
    for (int tentativa = 0; fd < 0 && tentativa < 100; ++tentativa) {
        temporario = '.' + m_nome + '.' +
                     QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".novo";
        fd = ::openat(m_pasta, temporario.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another random try.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *erro = textoDoErro(m_caminho);
        return false;
    }
    bool gravado = escreveTudo(fd, conteudo) == conteudo.size();
    // Owner before mode, because a change of owner can clear the set-user-ID and set-group-ID
    // bits.
    if (gravado && existe) {
        // Given back as it was found, also when root replaces a user's file.
        [[maybe_unused]] const int dono = ::fchown(fd, antigo.st_uid, antigo.st_gid);
        ::fchmod(fd, antigo.st_mode & 07777);
    }
    // Flushed before the rename, so the name does not pass to data still unwritten.
    gravado = gravado && ::fsync(fd) == 0;
    // close comes first in the expression, so the descriptor is released even after a failed
    // write.
    gravado = ::close(fd) == 0 && gravado;
    if (!gravado) {
        *erro = textoDoErro(m_caminho);
        ::unlinkat(m_pasta, temporario.constData(), 0);
        return false;
    }
    // Something else may have taken the name while the file was written.
    if (!lugarLivre(&existe, &antigo, erro)) {
        ::unlinkat(m_pasta, temporario.constData(), 0);
        return false;
    }
    if (::renameat(m_pasta, temporario.constData(), m_pasta, m_nome.constData()) != 0) {
        *erro = textoDoErro(m_caminho);
        ::unlinkat(m_pasta, temporario.constData(), 0);
        return false;
    }
    return true;
}
