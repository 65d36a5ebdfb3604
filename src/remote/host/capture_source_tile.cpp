/*
 * Draws one selectable grid cell for a capture source: a rounded panel holding the source's
 * picture or a placeholder glyph, with its name wrapped below. Binding to a source copies its id,
 * type and name and subscribes to its thumbnail signal; the first thumbnail and later ones pass
 * through the same decode step, which stores an image and requests a repaint. Painting reads these
 * stored values and never the source pointer, so a tile whose source has been deleted still
 * paints.
 */
#include "remote/host/capture_source_tile.h"

#include "remote/host/host_style.h"

#include "ui/button_action.h"
#include "ui/glyphs.h"
#include "ui/status_banner.h"
#include "ui/theme.h"
#include "ui/host_glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>

namespace lumo {

namespace {

struct TileStyle {
    QColor accent = paletteFor(ThemeMode::dark).primary;
    QColor panel = hostStyle().pickerTile;
    QColor panelHover = hostStyle().pickerHover;
    QColor placeholder = paletteFor(ThemeMode::dark).mutedText;
    QColor name = paletteFor(ThemeMode::dark).panelLabel;
    QColor selectedName = paletteFor(ThemeMode::dark).panelTitle;
    QColor focusRing = paletteFor(ThemeMode::dark).focusRing;
    qreal radius = 12;
    qreal borderWidth = 2;
    int thumbnailInset = 6;
    int placeholderSize = 40;
    int nameGap = 6;
    int namePixelSize = 13;
    int nameLines = 2;
};

const TileStyle &tileStyle()
{
    static const TileStyle s;
    return s;
}

QFont nameFont(const QFont &base, bool bold)
{
    QFont font = base;
    font.setPixelSize(tileStyle().namePixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

CaptureSourceTile::CaptureSourceTile(CaptureSource *source, bool selected, std::function<void()> onTap, QWidget *parent)
    : PaintedButton(parent), m_selected(selected), m_onTap(std::move(onTap))
{
    // The lambda reads m_onTap at click time, so a callback replaced through setOnTap takes effect
    // without reconnecting.
    connect(this, &QAbstractButton::clicked, this, [this] { runButtonAction(m_onTap); });
    setSource(source);
}

void CaptureSourceTile::setSource(CaptureSource *source)
{
    // m_source is a QPointer and turns null when its source is deleted, so a null argument may
    // equal it while the id, name and picture of the deleted source are still held. The id check
    // lets that call through to clear them; a null on an already empty tile returns here.
    if (source == m_source && (source != nullptr || m_sourceId.isEmpty())) {
        return;
    }
    disconnect(m_thumbnailSubscription);
    m_source = source;
    // The bytes must go along with the image: if the new source had the same bytes, showThumbnail
    // would take them for already shown and leave m_image null.
    m_thumbnail.clear();
    m_image = QImage();
    if (source == nullptr) {
        m_sourceId.clear();
        setText(QString());
        setAccessibleName(QString());
        update();
        return;
    }
    m_sourceId = source->id();
    m_type = source->type();
    setText(source->name());
    setAccessibleName(source->name());
    showThumbnail(source->thumbnail());
    m_thumbnailSubscription = connect(source, &CaptureSource::thumbnailChanged, this,
                                      [this](const QByteArray &bytes) { showThumbnail(bytes); });
}

void CaptureSourceTile::setSelected(bool selected)
{
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    update();
}

void CaptureSourceTile::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
}

void CaptureSourceTile::focusInEvent(QFocusEvent *event)
{
    PaintedButton::focusInEvent(event);
    // A tile reached by Tab below the fold scrolls into view.
    for (QWidget *ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        // The nearest scroll area is the one that moves, and zero margins scroll it no further
        // than the tile's own edge.
        if (auto *scroll = qobject_cast<QScrollArea *>(ancestor)) {
            scroll->ensureWidgetVisible(this, 0, 0);
            break;
        }
    }
}

void CaptureSourceTile::showThumbnail(const QByteArray &bytes)
{
    if (bytes == m_thumbnail && !bytes.isEmpty()) {
        return;
    }
    m_thumbnail = bytes;
    // Bytes that don't decode (or are refused by the image reader's allocation limit) leave the
    // placeholder; they never take the tile down.
    m_image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
    update();
}

// The panel gets the height left after two name lines and the gap. It is measured with the bold
// font even for an unselected tile, so selecting one doesn't resize its panel. At a height of 150
// and a line spacing of 16 the panel is 150 - 32 - 6 = 112 high; a tile too short for its name
// gets 0.
QRectF CaptureSourceTile::panelRect() const
{
    const TileStyle &s = tileStyle();
    const QFontMetrics metrics(nameFont(font(), true));
    const qreal nameHeight = qreal(metrics.lineSpacing()) * s.nameLines;
    const qreal panelHeight = std::max<qreal>(0, height() - nameHeight - s.nameGap);
    return QRectF(0, 0, width(), panelHeight);
}

void CaptureSourceTile::paintEvent(QPaintEvent *)
{
    const TileStyle &s = tileStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF panel = panelRect();
    const qreal half = s.borderWidth / 2;
    const QRectF outline = panel.adjusted(half, half, -half, -half);
    painter.setPen(m_selected ? QPen(s.accent, s.borderWidth) : QPen(Qt::transparent, s.borderWidth));
    painter.setBrush(isHovered() || isDown() ? s.panelHover : s.panel);
    painter.drawRoundedRect(outline, s.radius, s.radius);

    const QRectF inner = panel.adjusted(s.thumbnailInset, s.thumbnailInset, -s.thumbnailInset, -s.thumbnailInset);
    if (!m_image.isNull() && inner.width() > 0 && inner.height() > 0) {
        // A 1920x1080 picture in a 200x100 inner area is limited by the height: it becomes about
        // 178x100 and sits about 11 in from the left and right.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        QPainterPath clip;
        clip.addRoundedRect(inner, s.radius - s.thumbnailInset / 2.0, s.radius - s.thumbnailInset / 2.0);
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(target, m_image);
        painter.restore();
    } else {
        // The glyph shrinks with the panel: an inner height of 18 gives 18 instead of 40, and an
        // inner side of 0 or less draws none.
        const qreal size = std::min<qreal>({qreal(s.placeholderSize), inner.width(), inner.height()});
        if (size > 0) {
            const QRectF box(panel.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
            if (m_type == CaptureSourceType::screen) {
                paintHostGlyph(painter, HostGlyph::monitor, box, s.placeholder);
            } else {
                paintGlyph(painter, Glyph::maximize, box, s.placeholder);
            }
        }
    }

    if (showsFocusRing()) {
        painter.setPen(QPen(s.focusRing, 1.5));
        painter.setBrush(Qt::NoBrush);
        // The panel spans the full widget width, so the ring has room to grow just at the bottom;
        // clipping it to the widget inset by 1 keeps the other sides visible.
        painter.drawRoundedRect(panel.adjusted(-1, -1, 1, 1).intersected(QRectF(rect()).adjusted(1, 1, -1, -1)),
                                s.radius + 1, s.radius + 1);
    }

    const QFont font = nameFont(this->font(), m_selected);
    painter.setFont(font);
    painter.setPen(m_selected ? s.selectedName : s.name);
    const QFontMetrics metrics(font);
    const QStringList lines = wrapAndElide(text(), font, width(), s.nameLines);
    qreal y = panel.bottom() + s.nameGap;
    for (const QString &line : lines) {
        painter.drawText(QRectF(0, y, width(), metrics.lineSpacing()), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

} // namespace lumo
