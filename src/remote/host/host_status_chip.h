#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;

namespace lumo {

enum class HostStatusTone { green, red, grey };

// Green once the connection stands or the screen is shared, red when something failed, grey for
// every step in between. The green test comes first.
[[nodiscard]] HostStatusTone hostStatusTone(const QString &statusText);
[[nodiscard]] QColor hostStatusColour(HostStatusTone tone);

// The status line of the host page: an icon and the text in a rounded box whose outline and icon
// take the tone of the text. Accessible by its text.
class HostStatusChip final : public QWidget {
    Q_OBJECT

public:
    explicit HostStatusChip(QWidget *parent = nullptr);

    void setStatusText(const QString &text);
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] HostStatusTone tone() const { return m_tone; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label = nullptr;
    HostStatusTone m_tone = HostStatusTone::grey;
};

} // namespace lumo
