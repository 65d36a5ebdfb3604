#pragma once

#include <QObject>
#include <QPointer>

class QLineEdit;
class QString;
class QWidget;

namespace lumo {

// Size of the window's content area (the overlay host below the title bar, else the whole window)
// in logical units. A view that is its own window, or has none yet, gets its screen's available size.
[[nodiscard]] int screenWidth(const QWidget *context);
[[nodiscard]] int screenHeight(const QWidget *context);

// Replaces the field's whole text. Drops a pending input-method composition first: otherwise the
// composing text would still be shown, and later committed, on top of the new content.
void setFieldText(QLineEdit *field, const QString &text);

// Tells a view sized relative to the content area (screenWidth / screenHeight) when that area
// changes size. Follows the view when it moves into another host or window. Owned by the view.
class ContentAreaWatcher final : public QObject {
    Q_OBJECT

public:
    explicit ContentAreaWatcher(QWidget *view);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retarget();

    QWidget *m_view = nullptr;
    QPointer<QWidget> m_target;
};

} // namespace lumo
