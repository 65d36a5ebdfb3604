#pragma once

#include <QApplication>

namespace lumo {

// The Qt application object. An exception escaping an event handler would otherwise cross the
// event loop (undefined behaviour); here it is caught and reported instead.
class LumoApplication final : public QApplication {
    Q_OBJECT

public:
    LumoApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace lumo
