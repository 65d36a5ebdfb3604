#pragma once

#include <QObject>

namespace lumo {

// An observable boolean: views that show something depending on it listen to changed().
class BoolNotifier final : public QObject {
    Q_OBJECT

public:
    explicit BoolNotifier(bool initial, QObject *parent = nullptr) : QObject(parent), m_value(initial) { }

    [[nodiscard]] bool value() const { return m_value; }
    // Announces only real changes.
    void setValue(bool value);

Q_SIGNALS:
    void changed(bool value);

private:
    bool m_value;
};

// Whether the window frame shows its legal footer; true at start. The viewer workspace lowers it
// while it is open. One per process (one per window).
[[nodiscard]] BoolNotifier &footerVisibleNotifier();

} // namespace lumo
