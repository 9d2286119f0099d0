/*
 * Tries one folder after another and stops at the first translation that loads and installs, whose
 * translator the application object then owns.
 */
#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool installQtTranslations() {
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    const QString name = QStringLiteral("qtbase_pt_BR");
    for (const QString &folder :
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QCoreApplication::applicationDirPath() + QStringLiteral("/translations")}) {
        auto *translator = new QTranslator(app);
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator))
            return true;
        // Being a child of the application, a failed translator would otherwise live as long as it
        // does.
        delete translator;
    }
    return false;
}
