#include "remote/workspace/detached_viewer_window.h"

namespace lumo {

DetachedViewerWindow::DetachedViewerWindow(DetachedWindowLaunch launch, QWidget *parent)
    : QWidget(parent), m_launch(std::move(launch))
{
    setObjectName(QStringLiteral("detachedViewerPage"));
}

} // namespace lumo
