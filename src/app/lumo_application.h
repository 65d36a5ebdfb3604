#pragma once

#include <QApplication>

namespace lumo {

class ErrorHooks;

// The Qt application object. An exception escaping an event handler would otherwise cross the
// event loop (undefined behaviour); here it is caught and handed to `hooks`, which must outlive
// the application.
class LumoApplication final : public QApplication {
    Q_OBJECT

public:
    LumoApplication(int &argc, char **argv, const ErrorHooks &hooks);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    const ErrorHooks &m_hooks;
};

} // namespace lumo
