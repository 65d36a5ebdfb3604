/*
 * Shows a form for a device code on an animated background and mirrors the state of a lookup
 * store. Typing writes the code into the store and the button starts a lookup there; the store's
 * changed signal then leads back to render(), which picks what to show below the button. Colours
 * take a separate path: applyTheme() sets the style sheets when the palette changes, while the
 * painted parts read the palette as they draw. The page paints the card's background itself,
 * beneath the card's child widgets.
 */
#include "remote/workspace/device_lookup_page.h"

#include "core/async.h"
#include "remote/workspace/device_lookup_store.h"
#include "ui/gradient_button.h"
#include "ui/host_glyphs.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace lumo {

namespace {

// The page's own colours: blue gradients behind the waves, the card over them.
struct DeviceLookupStyle {
    QColor darkFrom = QColor(0x0B, 0x13, 0x2B);
    QColor darkTo = QColor(0x1C, 0x25, 0x41);
    QColor lightFrom = QColor(0xE3, 0xF2, 0xFD);
    QColor lightTo = QColor(0xBB, 0xDE, 0xFB);
    int lightTintAlpha = 30;
    int cardAlphaDark = 215;
    int cardAlphaLight = 235;
    int cardRadius = 20;
};

// Built on the first call and shared from then on, so painting doesn't create the colours again
// for each frame.
const DeviceLookupStyle &lookupStyle()
{
    static const DeviceLookupStyle s;
    return s;
}

// The spinning ring shown while a lookup runs.
class ProgressRing final : public QWidget {
public:
    // The theme is kept by reference and read on each paint, so it must outlive the ring.
    ProgressRing(const ThemeController &theme, QWidget *parent)
        : QWidget(parent), m_theme(theme), m_spin(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("deviceLookupProgress"));
        setAccessibleName(QStringLiteral("Yukleniyor"));
        setFixedSize(32, 32);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(900);
        // A loop count of -1 repeats until stop() is called, which hideEvent() does.
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_angle = value.toReal();
            update();
        });
    }

protected:
    // Tying the animation to visibility means that render() needs only setVisible() to start or
    // stop it, and a hidden ring causes no repaints.
    void showEvent(QShowEvent *) override { m_spin->start(); }
    void hideEvent(QHideEvent *) override { m_spin->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_theme.palette().secondary, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise when positive, so the
        // minus sign makes the ring turn clockwise: 90 degrees becomes a start of -1440. The span
        // of 4320 leaves a quarter of the circle open. The inset of 3 keeps the outer half of the
        // 3 pixel pen, 1.5 pixels, inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), int(-m_angle * 16), 270 * 16);
    }

private:
    const ThemeController &m_theme;
    QVariantAnimation *m_spin;
    qreal m_angle = 0;
};

// The glyph's colour is read while painting, so a palette change needs a repaint but no handler
// here.
class DeviceIcon final : public QWidget {
public:
    DeviceIcon(const ThemeController &theme, QWidget *parent) : QWidget(parent), m_theme(theme)
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintHostGlyph(painter, HostGlyph::monitor, rect(), m_theme.palette().secondary);
    }

private:
    const ThemeController &m_theme;
};

QLabel *makeLabel(int pixelSize, bool bold, QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The store must not be null, since the constructor connects to it and renders from it. The theme
// is held by reference and must outlive the page.
DeviceLookupPage::DeviceLookupPage(const ThemeController &theme, std::shared_ptr<DeviceLookupStore> store,
                                   QWidget *parent)
    : QWidget(parent), m_theme(theme), m_store(std::move(store)), m_waveAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("devicesPage"));

    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("deviceLookupCard"));
    m_card->setMaximumWidth(kCardMaxWidth);

    m_title = makeLabel(24, true, m_card);
    m_title->setText(QStringLiteral("Lumo Uzak Baglanti"));
    m_subtitle = makeLabel(14, false, m_card);
    m_subtitle->setText(QStringLiteral("Guvenli oturum baslatmak icin cihaz kodunu girin."));
    m_fieldLabel = makeLabel(12, false, m_card);
    m_fieldLabel->setText(QStringLiteral("Cihaz Kodu"));
    m_field = new QLineEdit(m_card);
    m_field->setObjectName(QStringLiteral("deviceCodeField"));
    m_field->setPlaceholderText(QStringLiteral("Orn: 1 234 567"));
    m_field->setAccessibleName(QStringLiteral("Cihaz Kodu"));
    m_fieldLabel->setBuddy(m_field);
    // The store answers a changed code with its changed signal, which runs render() during the
    // edit. That can't loop, because render() never writes to the field.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) { m_store->setLookupCode(text); });

    m_lookup = new GradientButton(QStringLiteral("Baglan"), m_card);
    m_lookup->setObjectName(QStringLiteral("deviceLookupButton"));
    m_lookup->setShowTrailingIcon(true);
    m_lookup->setOnPressed([this] { onLookupButton(); });

    m_progress = new ProgressRing(theme, m_card);
    m_error = makeLabel(14, false, m_card);
    m_error->setObjectName(QStringLiteral("deviceLookupError"));
    m_nothing = makeLabel(14, false, m_card);
    m_nothing->setObjectName(QStringLiteral("deviceLookupEmpty"));
    m_nothing->setText(QStringLiteral("Henuz bir cihaz secilmedi."));

    m_devicePanel = new QWidget(m_card);
    m_devicePanel->setObjectName(QStringLiteral("deviceLookupResult"));
    m_deviceName = makeLabel(15, true, m_devicePanel);
    m_deviceName->setObjectName(QStringLiteral("deviceName"));
    m_deviceDetails = makeLabel(12, false, m_devicePanel);
    m_deviceDetails->setObjectName(QStringLiteral("deviceDetails"));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_deviceName);
    texts->addWidget(m_deviceDetails);
    auto *panelLayout = new QHBoxLayout(m_devicePanel);
    panelLayout->setContentsMargins(12, 10, 12, 10);
    panelLayout->setSpacing(12);
    panelLayout->addWidget(new DeviceIcon(theme, m_devicePanel));
    panelLayout->addLayout(texts, 1);

    // These four widgets share one place: render() leaves exactly one of them visible, and a
    // layout gives hidden widgets no room.
    auto *result = new QVBoxLayout;
    result->addWidget(m_progress, 0, Qt::AlignHCenter);
    result->addWidget(m_error);
    result->addWidget(m_nothing);
    result->addWidget(m_devicePanel);

    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(28, 28, 28, 28);
    cardLayout->setSpacing(12);
    cardLayout->addWidget(m_title);
    cardLayout->addWidget(m_subtitle);
    cardLayout->addSpacing(8);
    cardLayout->addWidget(m_fieldLabel);
    cardLayout->addWidget(m_field);
    cardLayout->addWidget(m_lookup);
    cardLayout->addLayout(result);

    // The card takes nearly the whole row until it reaches its maximum width, and the two
    // stretches then share the rest and centre it. On a page 1200 wide the margins leave 1152, so
    // a card of 560 has roughly 296 on either side.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_card, 100);
    row->addStretch(1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);

    m_waveAnimation->setDuration(kWaveMs);
    m_waveAnimation->setStartValue(0.0);
    m_waveAnimation->setEndValue(1.0);
    m_waveAnimation->setLoopCount(-1);
    // setPhase() decides whether a step is worth drawing; the page repaints only when it returns
    // true.
    connect(m_waveAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_waves.setPhase(value.toReal())) {
            update();
        }
    });
    m_waveAnimation->start();

    connect(m_store.get(), &DeviceLookupStore::changed, this, &DeviceLookupPage::render);
    connect(&theme, &ThemeController::paletteChanged, this, &DeviceLookupPage::applyTheme);
    // Both calls touch labels and panels made above, so they must stay after the widgets'
    // construction. They give the page its first colours and state without waiting for a signal.
    applyTheme();
    render();
}

DeviceLookupPage::~DeviceLookupPage() = default;

void DeviceLookupPage::onLookupButton()
{
    // The store outlives this call even if the page goes meanwhile: the task holds no page.
    spawn(m_store->lookupDevice());
}

// The states are ranked: loading hides an error, and an error hides a device. A device left from
// an earlier lookup therefore doesn't show while a new one runs.
void DeviceLookupPage::render()
{
    const DeviceLookupStore &store = *m_store;
    const bool loading = store.isLoading();
    const bool hasError = !loading && store.error().has_value();
    const bool hasDevice = !loading && !hasError && store.device().has_value();
    m_progress->setVisible(loading);
    m_error->setVisible(hasError);
    // The flag guards the optional: the error is dereferenced only when there is one, and
    // otherwise the old text is cleared.
    m_error->setText(hasError ? *store.error() : QString());
    m_nothing->setVisible(!loading && !hasError && !hasDevice);
    m_devicePanel->setVisible(hasDevice);
    if (hasDevice) {
        const DeviceInfo &device = *store.device();
        m_deviceName->setText(device.deviceName);
        m_deviceDetails->setText(QStringLiteral("Kod: ") + device.deviceCode + QStringLiteral(" | Platform: ") +
                                 device.platform);
    }
}

// Runs once at construction and again on each palette change. Widgets styled by sheets need their
// colours set anew here; the closing update() covers what paintEvent() draws.
void DeviceLookupPage::applyTheme()
{
    const AppPalette &palette = m_theme.palette();
    const QString text = cssColour(palette.onBackground);
    const QString muted = cssColour(palette.mutedText);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(text));
    m_deviceName->setStyleSheet(QStringLiteral("color: %1;").arg(text));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    m_fieldLabel->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    m_nothing->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    m_deviceDetails->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(palette.error)));
    // The four values fill %1 to %4 in order: background, text, border and focus border. Passing
    // them in one arg() call replaces them together, so the order of the arguments must match the
    // numbers.
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 10px; padding: 8px; }"
                       "QLineEdit:focus { border: 2px solid %4; }")
            .arg(cssColour(palette.surface), text, cssColour(palette.divider), cssColour(palette.secondary)));
    // The selector names the panel's object name, so the tint and rounding don't spread to the
    // labels inside. Renaming the object in the constructor would lose this style.
    m_devicePanel->setStyleSheet(QStringLiteral("#deviceLookupResult { background: %1; border-radius: 12px; }")
                                     .arg(cssColour(withAlpha(palette.secondary, 28))));
    update();
}

// Draws from back to front: gradient, tint in the light theme, waves, then the card. Child widgets
// are painted afterwards and so lie on top.
void DeviceLookupPage::paintEvent(QPaintEvent *)
{
    const DeviceLookupStyle &s = lookupStyle();
    const bool dark = m_theme.isDark();
    const AppPalette &palette = m_theme.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, dark ? s.darkFrom : s.lightFrom);
    // The dark theme blends two colours over the full diagonal. The light one reaches its second
    // colour at 0.7 and leaves the last 0.3 for the blend into the palette's secondary colour.
    gradient.setColorAt(dark ? 1.0 : 0.7, dark ? s.darkTo : s.lightTo);
    if (!dark) {
        gradient.setColorAt(1, palette.secondary);
    }
    painter.fillRect(rect(), gradient);
    if (!dark) {
        painter.fillRect(rect(), withAlpha(palette.secondary, s.lightTintAlpha));
    }
    m_waves.paint(painter, size());

    // The card behind the form.
    const QRectF card = QRectF(m_card->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, s.cardRadius, s.cardRadius);
    painter.fillPath(shape, withAlpha(palette.surface, dark ? s.cardAlphaDark : s.cardAlphaLight));
    painter.setPen(QPen(palette.divider, 1));
    painter.drawPath(shape);
}

} // namespace lumo
