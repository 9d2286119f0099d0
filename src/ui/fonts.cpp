#include "ui/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

QStringList sansSerifFamilies() {
#ifdef Q_OS_WIN
    // Where none of the names asked for is installed, Qt takes the first family it knows, in
    // alphabetical order: under Wine without Windows' fonts, a mathematical face whose line
    // height leaves the edit boxes blank, and no bold. So only installed names are asked for,
    // Windows' own first, then the sans serif faces other systems lend to Wine.
    static const QStringList installed = [] {
        const QStringList known = QFontDatabase::families();
        QStringList found;
        for (const char *name :
             {"Segoe UI", "Tahoma", "Microsoft Sans Serif", "MS Sans Serif", "Arial",
              "Liberation Sans", "DejaVu Sans", "Noto Sans", "Verdana"}) {
            if (known.contains(QLatin1String(name), Qt::CaseInsensitive))
                found << QLatin1String(name);
        }
        return found.isEmpty() ? QStringList{QStringLiteral("Segoe UI")} : found;
    }();
    return installed;
#else
    return {QStringLiteral("Sans Serif")};
#endif
}

void useInstalledApplicationFont() {
#ifdef Q_OS_WIN
    // Qt's own default ("MS Shell Dlg") is only a name the font mapper stands a face in for;
    // the dialogs and the other windows take what the main window has.
    QFont font = QApplication::font();
    if (!sansSerifFamilies().contains(QFontInfo(font).family(), Qt::CaseInsensitive)) {
        font.setFamilies(sansSerifFamilies());
        QApplication::setFont(font);
    }
#endif
}

QFont fixedPitchFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
#ifdef Q_OS_WIN
    font.setFamilies(QStringList{QStringLiteral("Consolas"), QStringLiteral("Courier New"),
                                 QStringLiteral("Lucida Console")} +
                     font.families());
#endif
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (QFontInfo(font).fixedPitch())
        return font;
    // None of those is here: any family the system says is fixed pitch.
    for (const QString &family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            font.setFamilies({family});
            break;
        }
    }
    return font;
}
