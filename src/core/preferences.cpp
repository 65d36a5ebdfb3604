/*
 * Reads and writes typed values through one QSettings object, which must not be null. Each write
 * changes the value in memory and then goes through flush(), which brings it to disk or throws.
 */
#include "core/preferences.h"

#include <QSettings>

namespace lumo {

Preferences::Preferences(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings))
{
}

Preferences::~Preferences() = default;

std::unique_ptr<Preferences> Preferences::openDefault()
{
    return std::make_unique<Preferences>(std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumo"), QStringLiteral("LumoDesktop")));
}

bool Preferences::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant Preferences::value(const QString &key) const
{
    return m_settings->value(key);
}

std::optional<QString> Preferences::string(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return v.toString();
}

std::optional<qint64> Preferences::integer(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    bool ok = false;
    // Numbers read back from an INI file arrive as text, so conversion decides rather than the
    // stored type: "12" gives 12, "abc" gives none.
    const qint64 n = v.toLongLong(&ok);
    if (!v.isValid() || !ok) {
        return std::nullopt;
    }
    return n;
}

QString Preferences::fileName() const
{
    return m_settings->fileName();
}

// Nothing here awaits, so the write has been attempted when the call returns; a failure is kept in
// the task and surfaces when it is awaited.
QCoro::Task<> Preferences::setString(QString key, QString value)
{
    m_settings->setValue(key, value);
    flush();
    co_return;
}

QCoro::Task<> Preferences::setInteger(QString key, qint64 value)
{
    m_settings->setValue(key, value);
    flush();
    co_return;
}

QCoro::Task<> Preferences::remove(QString key)
{
    m_settings->remove(key);
    flush();
    co_return;
}

void Preferences::flush()
{
    // sync() returns nothing, so only status() tells whether the write failed.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        throw PreferencesError("preferences could not be written to " + m_settings->fileName().toStdString());
    }
}

} // namespace lumo
