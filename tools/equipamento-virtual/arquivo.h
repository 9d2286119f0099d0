#pragma once
// The state file that --arquivo-estado names, replaced whole after every change. The program
// may run as root on a path that a user chose: it replaces nothing but a regular file, never
// writes through a symbolic link, and works inside the folder it opened at the start.
#include <QByteArray>
#include <QString>

#include <sys/stat.h>

class ArquivoDeEstado {
public:
    ArquivoDeEstado() = default;
    ~ArquivoDeEstado();
    ArquivoDeEstado(const ArquivoDeEstado &) = delete;
    ArquivoDeEstado &operator=(const ArquivoDeEstado &) = delete;

    // Opens the folder; the name in it must be a regular file or nothing.
    bool abre(const QString &caminho, QString *erro);
    bool aberto() const { return m_pasta >= 0; }
    // A new file beside the old one, renamed over it: readers see one state or the next. The
    // owner, group and mode of a file already there are kept.
    bool grava(const QByteArray &conteudo, QString *erro);

private:
    // Whether the name holds a regular file (*existe) or nothing; false for anything else.
    bool lugarLivre(bool *existe, struct stat *info, QString *erro) const;

    int m_pasta = -1;
    QString m_caminho;
    QByteArray m_nome;
};
