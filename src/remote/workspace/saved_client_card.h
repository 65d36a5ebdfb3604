#pragma once

#include "remote/workspace/saved_clients.h"

#include <QFrame>
#include <QRegion>

#include <functional>

class QLabel;
class QTimer;
class QVariantAnimation;

namespace lumo {

class GradientButton;
class ToolbarIconButton;

struct SavedClientActions {
    std::function<void()> connect;
    std::function<void()> favorite;
    std::function<void()> remove;
};

// One saved client in the card view. Hovered, its outline turns orange with a soft glow; a faint
// band of light sweeps across it every 2.2 s while it is shown (it carries no meaning); only the
// strip the band covers is repainted, 12 times a second.
class SavedClientCard final : public QFrame {
    Q_OBJECT

public:
    SavedClientCard(SavedClient client, SavedClientActions actions, QWidget *parent = nullptr);

    [[nodiscard]] const SavedClient &client() const { return m_client; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

public:
    // Where the band of light lies at sheen value `t` (0..1) on a card of `size`: the part between
    // its transparent edges, clipped to the card, as a few horizontal slices.
    [[nodiscard]] static QRegion sheenRegion(QSizeF size, qreal t);
    [[nodiscard]] qreal sheenValue() const { return m_sheenValue; }
    [[nodiscard]] bool isSheenRunning() const;

private:
    void animateHover(bool hovered);
    void onSheenTick();

    SavedClient m_client;
    QVariantAnimation *m_hover = nullptr;
    QTimer *m_sheen = nullptr; // runs only while the card is shown
    qreal m_hoverValue = 0; // 0 resting, 1 hovered
    qreal m_sheenValue = 0;
};

// The favourite button of cards and rows: amber "Favoriden cikar" or grey "Favoriye al".
[[nodiscard]] ToolbarIconButton *makeFavoriteButton(bool isFavorite, std::function<void()> onTap, QWidget *parent);
[[nodiscard]] ToolbarIconButton *makeRemoveButton(std::function<void()> onTap, QWidget *parent);
// A text of the saved clients in its colour, size and weight.
[[nodiscard]] QLabel *makeSavedClientLabel(const QString &text, const QColor &colour, int pixelSize, bool bold,
                                           QWidget *parent);

} // namespace lumo
