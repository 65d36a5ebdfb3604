#pragma once

#include "ui/painted_button.h"
#include "remote/workspace/viewer_tabs.h"

#include <functional>

namespace lumo {

class ToolbarIconButton;

// What a chip's buttons do; each acts on the chip's own tab, selected or not.
struct ViewerTabChipActions {
    std::function<void()> sendFile;
    std::function<void()> toggleRecord;
    std::function<void()> moveToWindow;
    std::function<void()> close;
    std::function<void()> settings;
};

// One tab of the strip: the grouped code in bold (elided) and the tab's buttons. A click beside the
// buttons selects the tab (clicked()); the buttons take their own clicks, so they never select it.
class ViewerTabChip final : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kHeight = 28;
    static constexpr int kMinWidth = 160;
    static constexpr int kMaxWidth = 220;

    ViewerTabChip(const ViewerTab &tab, ViewerTabChipActions actions, QWidget *parent = nullptr);

    [[nodiscard]] const QString &sessionId() const { return m_sessionId; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // Sending a file, recording and moving into a window need a connected session: offered only
    // then (not while connecting, nor after the session failed).
    void setSessionConnected(bool connected);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QFont codeFont() const;
    [[nodiscard]] int buttonsWidth() const;
    void placeButtons();

    QString m_sessionId;
    QList<ToolbarIconButton *> m_buttons;
    QList<ToolbarIconButton *> m_sessionButtons; // those that need a connected session
    bool m_selected = false;
};

} // namespace lumo
