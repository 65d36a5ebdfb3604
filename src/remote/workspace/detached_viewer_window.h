#pragma once

#include "remote/workspace/detached_window_launch.h"

#include <QWidget>

namespace lumo {

// The only page of a detached viewer window: the viewer of the one session it was opened for.
// For now an empty page.
class DetachedViewerWindow final : public QWidget {
    Q_OBJECT

public:
    explicit DetachedViewerWindow(DetachedWindowLaunch launch, QWidget *parent = nullptr);

    [[nodiscard]] const DetachedWindowLaunch &launch() const { return m_launch; }

private:
    DetachedWindowLaunch m_launch;
};

} // namespace lumo
