/*
 * Holds one banner at a time: show replaces the whole state, clear empties it on a call or when
 * the single-shot timer fires, and changed reports both.
 */
#include "remote/session/session_banner_state.h"

#include <cmath>

namespace lumo {

SessionBannerState::SessionBannerState(QObject *parent) : QObject(parent)
{
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kAutoHideMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &SessionBannerState::clear);
}

void SessionBannerState::show(const QString &text, bool isError, bool autoHide, std::optional<double> progress)
{
    // A countdown left from an earlier auto-hiding banner would otherwise clear this one early.
    m_hideTimer.stop();
    m_text = text;
    m_progress =
        progress && std::isfinite(*progress) ? std::optional<double>(qBound(0.0, *progress, 1.0)) : std::nullopt;
    m_isError = isError;
    if (autoHide) {
        m_hideTimer.start();
    }
    Q_EMIT changed();
}

void SessionBannerState::clear()
{
    m_hideTimer.stop();
    // Clearing an empty banner emits nothing.
    if (!m_text && !m_progress && !m_isError) {
        return;
    }
    m_text.reset();
    m_progress.reset();
    m_isError = false;
    Q_EMIT changed();
}

} // namespace lumo
