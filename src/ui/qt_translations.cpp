/*
 * Keeps one QTranslator for Qt's own texts and moves it between languages. setLanguage() takes the
 * old translation out, then loads and installs the new one, and m_installed records whether the
 * application currently holds it. languageInForce() uses none of that state: it works out from the
 * localization service which code fits the texts shown.
 */
#include "ui/qt_translations.h"

#include "core/localization_service.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

namespace lumo {

Q_LOGGING_CATEGORY(lcQtTranslations, "lumo.ui.translations")

namespace {
const QString kTurkish = QStringLiteral("tr");
}

QtTranslations::QtTranslations(QObject *parent) : QObject(parent), m_translator(std::make_unique<QTranslator>())
{
}

QtTranslations::~QtTranslations()
{
    // The application keeps a plain pointer, so the translator is taken out before the unique_ptr
    // deletes it.
    if (m_installed) {
        QCoreApplication::removeTranslator(m_translator.get());
    }
}

void QtTranslations::setLanguage(const QString &code)
{
    const QString language = code.trimmed().toLower();
    if (language == m_language) {
        return;
    }
    // Stored before loading, so a code without a translation is not searched for again on a
    // repeated call.
    m_language = language;
    if (m_installed) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_installed = false;
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // English is Qt's own; any other language without a translation falls back to it too.
    if (language.isEmpty() || language == QLatin1String("en")) {
        return;
    }
    if (!m_translator->load(QStringLiteral("qtbase_") + language, folder)) {
        qCInfo(lcQtTranslations) << "no Qt translation for" << language << "in" << folder;
        return;
    }
    m_installed = QCoreApplication::installTranslator(m_translator.get());
}

QString QtTranslations::languageInForce(const LocalizationService &localization)
{
    const QString &code = localization.currentCode();
    const auto translations = localization.translations().constFind(code);
    // An entry whose table is empty counts as untranslated, just like a missing one.
    if (translations != localization.translations().cend() && !translations->isEmpty()) {
        return code;
    }
    return kTurkish;
}

} // namespace lumo
