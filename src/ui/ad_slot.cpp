/*
 * Shows one banner, or nothing, and opens its link on a click. A refresh, run at construction and
 * on the registry's calls, decides what to show and starts a download when the banner's address
 * has changed. The reply's handlers limit that download and onImageFinished decodes it; paintEvent
 * then crops and scales the image into a cached pixmap. At most one reply is current, and
 * replacing it or destroying the slot cancels it.
 */
#include "ui/ad_slot.h"

#include "core/api_client.h"
#include "core/external_links.h"

#include <QBuffer>
#include <QGraphicsDropShadowEffect>
#include <QHostAddress>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>

namespace lumo {

Q_LOGGING_CATEGORY(lcAdSlot, "lumo.core.ads")

namespace {

// A banner is a few hundred kilobytes; anything far larger is a mistake or an attack.
constexpr qint64 kMaxImageBytes = 4 * 1024 * 1024;
constexpr int kMaxImageSide = 8192;
constexpr auto kImageTimeout = std::chrono::seconds(15);
constexpr int kMaxRedirects = 5;

struct BannerStyle {
    qreal cornerRadius = 12;
    qreal shadowBlur = 18;
    QPointF shadowOffset{0, 3};
    QColor shadowColor{0, 0, 0, 70};
};

const BannerStyle kBannerStyle;

} // namespace

// Over http a host of "localhost" is refused too: QHostAddress parses literal addresses only and
// doesn't look names up.
bool isFetchableAdImageUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) {
        return true;
    }
    // Only a literal loopback address: a name could resolve anywhere.
    return scheme == QStringLiteral("http") && QHostAddress(url.host()).isLoopback();
}

// The centred part of the image that fills the box without distortion. An 800x400 image in a
// 400x100 box gets the scale max(0.5, 0.25) = 0.5, so the source is 800x200, starting at (0, 100).
QRectF coverSourceRect(const QSizeF &imageSize, const QSizeF &boxSize)
{
    if (imageSize.isEmpty() || boxSize.isEmpty()) {
        return {};
    }
    const qreal scale = std::max(boxSize.width() / imageSize.width(), boxSize.height() / imageSize.height());
    // The min keeps rounding in the division from making the source larger than the image.
    const QSizeF source(std::min(imageSize.width(), boxSize.width() / scale),
                        std::min(imageSize.height(), boxSize.height() / scale));
    return QRectF(QPointF((imageSize.width() - source.width()) / 2, (imageSize.height() - source.height()) / 2),
                  source);
}

AdSlot::AdSlot(AdSize size, QString placement, AdRegistry &registry, QWidget *parent)
    : QWidget(parent), m_size(size), m_placement(std::move(placement)), m_registry(&registry)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Reklam"));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(kBannerStyle.shadowBlur);
    shadow->setOffset(kBannerStyle.shadowOffset);
    shadow->setColor(kBannerStyle.shadowColor);
    setGraphicsEffect(shadow);

    // The slot itself is the key under which the destructor removes this listener.
    registry.addAdListener(this, [this] { refresh(); });
    refresh();
}

AdSlot::~AdSlot()
{
    // The listener captures this, so it has to leave the registry before the slot is gone.
    if (m_registry) {
        m_registry->removeAdListener(this);
    }
    dropImageRequest();
}

void AdSlot::refresh()
{
    if (!m_registry) {
        m_config = {};
        m_view = AdSlotView::nothing;
        applyView();
        return;
    }
    const bool loggedIn = m_registry->isLoggedIn();
    // For a logged-in user the registry isn't asked for a configuration, and the default one
    // replaces what an earlier refresh stored.
    m_config = loggedIn ? AdSlotConfig{} : m_registry->adConfigFor(m_placement);
    m_view = decideAdSlot(loggedIn, m_registry->loaded(), m_config);
    // An unchanged address keeps the image already loaded or on its way, so repeated refreshes
    // cost no new download.
    if (m_view == AdSlotView::banner && m_config.imageUrl != m_imageAddress) {
        loadImage(m_config.imageUrl);
    }
    applyView();
}

QSize AdSlot::sizeHint() const
{
    return QSize(0, m_view == AdSlotView::nothing ? 0 : adSlotHeight(m_size));
}

void AdSlot::applyView()
{
    setFixedHeight(m_view == AdSlotView::nothing ? 0 : adSlotHeight(m_size));
    if (m_view == AdSlotView::nothing) {
        hide();
    } else if (parentWidget() != nullptr) {
        // Without a parent show() would open a window; the layout that adopts the slot shows it.
        show();
    }
    if (isClickable()) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleDescription(m_config.linkUrl);
    } else {
        unsetCursor();
        setAccessibleDescription(QString());
    }
    // A press under way is forgotten when the slot stops being clickable, so its release can't
    // open a link.
    m_pressed = m_pressed && isClickable();
    update();
}

bool AdSlot::isClickable() const
{
    // An empty box that opens a browser would surprise; only a visible banner takes clicks.
    return m_view == AdSlotView::banner && !m_image.isNull() && !m_config.linkUrl.isEmpty();
}

void AdSlot::loadImage(const QString &address)
{
    dropImageRequest();
    // Stored before the checks below, so an address that is refused or fails isn't tried again at
    // each refresh; only a different one starts a new load.
    m_imageAddress = address;
    m_image = QImage();
    m_coverCache = QPixmap();

    // Strict parsing makes a malformed address invalid instead of repairing it, and the test below
    // then refuses it.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isFetchableAdImageUrl(url)) {
        qCInfo(lcAdSlot) << "ad image of" << m_placement << "not fetched: only https (or loopback http) is allowed";
        return;
    }
    // A plain request on purpose: the API client would add the account's bearer token.
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(kImageTimeout).count()));
    // With this policy a redirect is followed only after redirectAllowed is emitted, which the
    // handler below does for targets that pass.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Manual keeps stored cookies and cached credentials out of the request, and cookies in the
    // reply from being saved.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    QNetworkAccessManager *network = m_registry ? m_registry->network() : nullptr;
    if (network == nullptr) {
        return;
    }
    QNetworkReply *reply = network->get(request);
    reply->setParent(this);
    m_imageReply = reply;
    connect(reply, &QNetworkReply::redirected, this, [reply](const QUrl &target) {
        // Every hop must pass the same test as the first address.
        if (isFetchableAdImageUrl(reply->url().resolved(target))) {
            Q_EMIT reply->redirectAllowed();
        } else {
            reply->abort();
        }
    });
    // The total is -1 while the length is unknown, so the bytes received are tested as well. The
    // abort ends in onImageFinished as an error, which leaves the slot without an image.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        if (received > kMaxImageBytes || total > kMaxImageBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onImageFinished(reply); });
}

void AdSlot::onImageFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // Only the current request may set the image; a reply that has been replaced is just deleted.
    if (reply != m_imageReply) {
        return;
    }
    m_imageReply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        qCInfo(lcAdSlot) << "ad image of" << m_placement << "not loaded:" << reply->error();
        return;
    }
    QByteArray bytes = reply->readAll();
    if (bytes.size() > kMaxImageBytes) {
        return;
    }
    // The buffer reads from bytes without copying, so bytes has to outlive the buffer and the
    // reader.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Asked before decoding, so a small file that declares huge dimensions is refused before
    // memory is taken for its pixels. A format that can't tell its size is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide) {
        qCInfo(lcAdSlot) << "ad image of" << m_placement << "refused: unreadable or too large";
        return;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        qCInfo(lcAdSlot) << "ad image of" << m_placement << "not decoded:" << reader.errorString();
        return;
    }
    m_image = std::move(image);
    m_coverCache = QPixmap();
    // With an image present the slot can become clickable, so cursor and description are set again
    // along with the repaint.
    applyView();
}

void AdSlot::dropImageRequest()
{
    if (!m_imageReply) {
        return;
    }
    QNetworkReply *reply = m_imageReply;
    m_imageReply = nullptr;
    // Disconnected first: abort() reports finished at once, and this slot may be half destroyed.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void AdSlot::paintEvent(QPaintEvent *)
{
    if (m_view != AdSlotView::banner || m_image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The cache is kept in device pixels: a 400x100 slot at ratio 1.5 needs 600x150. Comparing
    // sizes also catches a changed ratio, which comes without a resize.
    if (m_coverCache.isNull() || m_coverCache.size() != pixels) {
        const QRectF source = coverSourceRect(m_image.size(), size());
        // The crop already has the box's proportions, up to rounding to whole pixels, so ignoring
        // the aspect ratio here doesn't visibly stretch the picture.
        m_coverCache = QPixmap::fromImage(
            m_image.copy(source.toAlignedRect()).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_coverCache.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kBannerStyle.cornerRadius, kBannerStyle.cornerRadius);
    painter.setClipPath(box);
    painter.drawPixmap(rect(), m_coverCache);
}

void AdSlot::resizeEvent(QResizeEvent *event)
{
    m_coverCache = QPixmap();
    QWidget::resizeEvent(event);
}

void AdSlot::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && isClickable()) {
        // Accepting the press makes this widget receive the matching release, where the link is
        // opened.
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AdSlot::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the link is opened, so one press opens it at most once.
    m_pressed = false;
    event->accept();
    // Released outside the banner: the press is cancelled, like a button's.
    if (isClickable() && rect().contains(event->position().toPoint())) {
        openExternalLink(m_config.linkUrl);
    }
}

} // namespace lumo
