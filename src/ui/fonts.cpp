#include "ui/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

QStringList sansSerifFamilies() {
#ifdef Q_OS_WIN
    return {QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"), QStringLiteral("MS Sans Serif")};
#else
    return {QStringLiteral("Sans Serif")};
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
