#pragma once

#include "ui/painted_button.h"
#include "remote/session/desktop_capturer.h"

#include <QByteArray>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace lumo {

// One cell of the capture-source grid: the source's latest thumbnail (or a placeholder glyph) in a
// rounded panel, the name under it. Follows the thumbnail of the source it currently stands for
// only, so a grid that reuses or reorders tiles never shows one source's picture under another
// source's name. Enter / Space / click run the tap callback.
class CaptureSourceTile final : public PaintedButton {
    Q_OBJECT

public:
    CaptureSourceTile(CaptureSource *source, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);

    // Stands for another source from now on: takes its thumbnail and listens to it alone. The same
    // source again changes nothing.
    void setSource(CaptureSource *source);
    void setSelected(bool selected);
    void setOnTap(std::function<void()> onTap);

    [[nodiscard]] CaptureSource *source() const { return m_source; }
    [[nodiscard]] QString sourceId() const { return m_sourceId; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    // The picture the panel shows; null while the placeholder is shown.
    [[nodiscard]] QImage shownThumbnail() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void showThumbnail(const QByteArray &bytes);
    [[nodiscard]] QRectF panelRect() const;

    QPointer<CaptureSource> m_source;
    // Kept apart from the source: the capturer may delete a source while the tile still shows it.
    QString m_sourceId;
    CaptureSourceType m_type = CaptureSourceType::screen;
    bool m_selected = false;
    std::function<void()> m_onTap;
    QByteArray m_thumbnail; // the bytes shown, so the same picture isn't decoded twice
    QImage m_image;
    QMetaObject::Connection m_thumbnailSubscription;
};

} // namespace lumo
