#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

namespace lumo {

class CaptionButton;
class UpdateButton;

// The logo and product name on the left of the title bar. Dragging it moves the window (not in
// full screen); a double click asks to maximise or restore.
class TitleDragArea final : public QWidget {
    Q_OBJECT

public:
    explicit TitleDragArea(QWidget *parent = nullptr);

    void setWindowFullScreen(bool fullScreen) { m_fullScreen = fullScreen; }

Q_SIGNALS:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QPixmap m_logo;
    bool m_fullScreen = false;
    bool m_pressed = false;
    bool m_movingByHand = false;
    QPoint m_pressGlobal;
    QPoint m_startWindowPos;
};

// The main window's own title bar, 32 high on a dark-red gradient: drag area, the manual update
// button and the window buttons. It only reports the user's intent; the frame acts on the window.
class TitleBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 32;

    explicit TitleBar(QWidget *parent = nullptr);

    // The maximise button becomes restore while the window is maximised.
    void setWindowMaximized(bool maximized);
    void setWindowFullScreen(bool fullScreen);

Q_SIGNALS:
    void minimizeClicked();
    void maximizeClicked();
    void restoreClicked();
    void closeClicked();
    void checkUpdateRequested();
    void dragAreaDoubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TitleDragArea *m_dragArea = nullptr;
    UpdateButton *m_update = nullptr;
    CaptionButton *m_minimize = nullptr;
    CaptionButton *m_maximize = nullptr;
    CaptionButton *m_restore = nullptr;
    CaptionButton *m_close = nullptr;
};

} // namespace lumo
