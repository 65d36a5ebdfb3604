#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace lumo {

// What a session's banner shows over its page: a text, an optional progress (0..1) and whether it
// is an error. An auto-hiding banner goes after 4 s. Shared by the host and the viewer session; the
// page paints it. GUI thread only.
class SessionBannerState final : public QObject {
    Q_OBJECT

public:
    static constexpr int kAutoHideMs = 4000;

    explicit SessionBannerState(QObject *parent = nullptr);

    [[nodiscard]] bool isShown() const { return m_text.has_value(); }
    [[nodiscard]] std::optional<QString> text() const { return m_text; }
    [[nodiscard]] std::optional<double> progress() const { return m_progress; }
    [[nodiscard]] bool isError() const { return m_isError; }

    // Progress is clamped to 0..1.
    void show(const QString &text, bool isError = false, bool autoHide = false,
              std::optional<double> progress = std::nullopt);
    void clear();

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> m_text;
    std::optional<double> m_progress;
    bool m_isError = false;
    QTimer m_hideTimer;
};

} // namespace lumo
