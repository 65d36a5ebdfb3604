#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace lumo {

struct WindowOptions {
    QString title;
    QSize size;
    QSize minimumSize;
};

// The native top-level window of this process: frameless (the app draws its own title bar),
// opaque black, with one content view that start-up replaces (root app or start-up error view).
class AppWindow final : public QWidget {
    Q_OBJECT

public:
    explicit AppWindow(QWidget *parent = nullptr);

    [[nodiscard]] static WindowOptions optionsFor(bool isDetachedWindow);

    // Frameless style, title, sizes and centring; then shows and focuses the window without waiting.
    QCoro::Task<> setUp(bool isDetachedWindow);
    // Shows (restoring a minimised window first) and focuses.
    QCoro::Task<> showAndFocus();

    // Takes ownership; the previous content is deleted.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }
    [[nodiscard]] bool isSetUp() const { return m_isSetUp; }

private:
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_content;
    bool m_isSetUp = false;
};

} // namespace lumo
