#pragma once

#include <QWidget>

namespace lumo {

// Shown in place of the application when start-up failed. Deliberately plain: no theme, no
// translations and no controls, since whatever failed may be what those need.
class StartupErrorApp final : public QWidget {
    Q_OBJECT

public:
    explicit StartupErrorApp(QString errorText, QWidget *parent = nullptr);

    [[nodiscard]] const QString &errorText() const { return m_errorText; }

private:
    QString m_errorText;
};

} // namespace lumo
