#pragma once

#include "ui/painted_button.h"
#include "remote/session/host_prompts.h"

#include <QColor>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace lumo {

// A button of the consent dialog: a 48-unit pill filled with a horizontal gradient, or `plain`
// (transparent with a grey outline). Disabled it is drawn at 55 % opacity and ignores presses.
class ConsentDialogButton final : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    ConsentDialogButton(QString label, bool plain, QWidget *parent = nullptr);

    // Left to right; none gives the accent pair.
    void setGradientColours(std::optional<std::pair<QColor, QColor>> colours);
    // Runs after a completed click.
    void setAction(std::function<void()> action);
    [[nodiscard]] bool isPlain() const { return m_plain; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_plain = false;
    std::optional<std::pair<QColor, QColor>> m_gradientColours;
    std::function<void()> m_action;
};

// The card that asks the host's user whether a viewer may connect. Answers once: a press after the
// first answer changes nothing.
class ConnectionRequestDialog final : public QWidget {
    Q_OBJECT

public:
    explicit ConnectionRequestDialog(QWidget *parent = nullptr);

    void acceptConnectionRequest();
    void rejectConnectionRequest();

    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] ConsentDialogButton *rejectButton() const { return m_reject; }
    [[nodiscard]] ConsentDialogButton *acceptButton() const { return m_accept; }

Q_SIGNALS:
    void answered(const lumo::ConnectionRequestResult &result);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void answer(ConnectionRequestResult result);

    ConsentDialogButton *m_reject = nullptr;
    ConsentDialogButton *m_accept = nullptr;
    bool m_open = true;
};

// Shows the consent dialog above the content area of `context`'s window. Only its buttons answer:
// a click beside the card and Escape do nothing, since consent must be a deliberate choice. Yields
// none when the window goes away first, or at once when there is no content area to show it in.
QCoro::Task<std::optional<ConnectionRequestResult>> showConnectionRequestDialog(QWidget *context);

} // namespace lumo
