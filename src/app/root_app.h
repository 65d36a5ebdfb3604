#pragma once

#include "remote/workspace/detached_window_launch.h"

#include <QWidget>

#include <optional>

namespace lumo {

// The application proper, run as the window's content once start-up succeeded. A detached viewer
// window gets its launch; the main window none.
class RootApp final : public QWidget {
    Q_OBJECT

public:
    explicit RootApp(std::optional<DetachedWindowLaunch> launch, QWidget *parent = nullptr);

    [[nodiscard]] const std::optional<DetachedWindowLaunch> &launch() const { return m_launch; }

private:
    std::optional<DetachedWindowLaunch> m_launch;
};

} // namespace lumo
