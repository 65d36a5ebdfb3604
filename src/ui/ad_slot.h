#pragma once

#include "core/ad_registry.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QWidget>

class QNetworkReply;

namespace lumo {

// Ad images are fetched without credentials and only over https; plain http only from a loopback
// address (the dev backend). Everything else (file, ftp, data, remote http) is never requested.
[[nodiscard]] bool isFetchableAdImageUrl(const QUrl &url);

// The part of an image of `imageSize` that fills a box of `boxSize` when scaled to cover it:
// centred, full height or full width, with the aspect ratio of the box (cropped, never stretched).
[[nodiscard]] QRectF coverSourceRect(const QSizeF &imageSize, const QSizeF &boxSize);

// One place on a page that may show a banner to guests. What it shows is decided again at every
// refresh(): the registry calls it when its load ends, pages call it after login or logout. A slot
// that shows nothing is hidden, so the page's layout closes up around it. The registry is the
// window's; a slot that outlives it shows nothing. GUI thread only.
class AdSlot final : public QWidget {
    Q_OBJECT

public:
    AdSlot(AdSize size, QString placement, AdRegistry &registry, QWidget *parent = nullptr);
    ~AdSlot() override;

    [[nodiscard]] AdSize adSize() const { return m_size; }
    [[nodiscard]] const QString &placement() const { return m_placement; }
    [[nodiscard]] AdSlotView view() const { return m_view; }
    // True once the banner's image has arrived and decoded.
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }
    [[nodiscard]] bool isLoadingImage() const { return !m_imageReply.isNull(); }

    void refresh();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] bool isClickable() const;
    void loadImage(const QString &address);
    void onImageFinished(QNetworkReply *reply);
    void dropImageRequest();
    void applyView();

    AdSize m_size;
    QString m_placement;
    QPointer<AdRegistry> m_registry;
    AdSlotView m_view = AdSlotView::nothing;
    AdSlotConfig m_config;
    QString m_imageAddress; // the address m_image (or the running request) belongs to
    QImage m_image;
    QPixmap m_coverCache; // m_image scaled and cropped to the box at the current size and pixel ratio
    QPointer<QNetworkReply> m_imageReply; // owned by this slot: destroying the slot aborts it
    bool m_pressed = false;
};

} // namespace lumo
