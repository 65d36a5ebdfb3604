#include "app/root_app.h"

namespace lumo {

RootApp::RootApp(std::optional<DetachedWindowLaunch> launch, QWidget *parent)
    : QWidget(parent), m_launch(std::move(launch))
{
    setObjectName(QStringLiteral("rootApp"));
}

} // namespace lumo
