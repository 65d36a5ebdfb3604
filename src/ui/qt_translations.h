#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

namespace lumo {

class LocalizationService;

// Qt's own texts (the file and folder dialogs' "Look in:", "Open", "Cancel", ...) in the language the
// window speaks, from the system's Qt translations (Debian: qt6-translations-l10n). Installed on the
// application while this object lives; a language Qt has no translation for leaves Qt's English.
// GUI thread only.
class QtTranslations final : public QObject {
    Q_OBJECT

public:
    explicit QtTranslations(QObject *parent = nullptr);
    ~QtTranslations() override;

    // Switches to `code` ("tr", "en", ...); the same code again changes nothing.
    void setLanguage(const QString &code);
    [[nodiscard]] const QString &language() const { return m_language; }
    // True while a translation of Qt's texts is installed.
    [[nodiscard]] bool isInstalled() const { return m_installed; }

    // The language the window's texts are in: the chosen one while the server has translations for
    // it; otherwise every text is its Turkish fallback, so "tr".
    [[nodiscard]] static QString languageInForce(const LocalizationService &localization);

private:
    QString m_language;
    std::unique_ptr<QTranslator> m_translator;
    bool m_installed = false;
};

} // namespace lumo
