#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace lumo::test {

// While it lives, the errors reportUncaughtError logs are collected here instead of printed; every
// other message goes on to the handler that was installed before. One at a time.
class UncaughtErrors final {
public:
    UncaughtErrors();
    ~UncaughtErrors();
    UncaughtErrors(const UncaughtErrors &) = delete;
    UncaughtErrors &operator=(const UncaughtErrors &) = delete;

    // The error texts, oldest first.
    [[nodiscard]] const QStringList &errors() const { return m_errors; }
    void clear() { m_errors.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous = nullptr;
    QStringList m_errors;
};

} // namespace lumo::test
