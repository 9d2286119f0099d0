#pragma once
// The system calls' failures as the program reports them, and a write that the system may take
// in parts.
#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstring>
#include <unistd.h>

// "where: the system's text for errno".
inline QString textoDoErro(const QString &onde) {
    return QStringLiteral("%1: %2").arg(onde, QString::fromLocal8Bit(std::strerror(errno)));
}

// Writes until every byte is taken or the system refuses; the count taken (errno says why it
// stopped short).
inline qsizetype escreveTudo(int fd, const QByteArray &bytes) {
    qsizetype feito = 0;
    while (feito < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + feito, size_t(bytes.size() - feito));
        if (n > 0)
            feito += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return feito;
}
