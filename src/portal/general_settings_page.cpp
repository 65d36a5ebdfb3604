#include "portal/general_settings_page.h"

#include "core/build_info.h"
#include "core/localization_service.h"
#include "portal/settings_section_card.h"
#include "ui/glyphs.h"
#include "ui/gradient_button.h"
#include "ui/painted_button.h"
#include "ui/theme.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtMath>

namespace lumo {

Q_LOGGING_CATEGORY(lcSettingsPage, "lumo.portal.settings")

namespace {

struct SettingsPageLook {
    int pagePadding = 24;
    int cardGap = 14;
    int textPixelSize = 14;
    int headingPixelSize = 15;
    int checkNowWidth = 230;
    int checkNowHeight = 44;
    int segmentHeight = 44;
    int segmentIconSide = 18;
    qreal segmentRadius = 12;
};

const SettingsPageLook &look()
{
    static const SettingsPageLook s;
    return s;
}

// A gear: eight teeth around a ring.
void paintGear(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const QPointF centre = box.center();
    const qreal outer = box.width() * 0.46;
    const qreal inner = box.width() * 0.34;
    QPainterPath path;
    constexpr int kTeeth = 8;
    for (int i = 0; i < 2 * kTeeth; ++i) {
        const qreal from = (i - 0.5) * M_PI / kTeeth;
        const qreal to = (i + 0.5) * M_PI / kTeeth;
        const qreal radius = i % 2 == 0 ? outer : inner;
        const QPointF a(centre.x() + radius * qCos(from), centre.y() + radius * qSin(from));
        const QPointF b(centre.x() + radius * qCos(to), centre.y() + radius * qSin(to));
        if (i == 0) {
            path.moveTo(a);
        } else {
            path.lineTo(a);
        }
        path.lineTo(b);
    }
    path.closeSubpath();
    path.addEllipse(centre, box.width() * 0.14, box.width() * 0.14);
    path.setFillRule(Qt::OddEvenFill);
    painter.fillPath(path, colour);
}

// One half of the toast-corner choice: a screen with a dot in its corner and the label; the
// selected one is filled with the accent tint and shows a check mark instead.
class PlacementSegment final : public PaintedButton {
public:
    PlacementSegment(const ThemeController &theme, ToastPlacement placement, QString label, QWidget *parent)
        : PaintedButton(parent), m_theme(theme), m_placement(placement)
    {
        setCheckable(true);
        // A choice of one among the segments: screen readers see radio buttons.
        setAutoExclusive(true);
        setText(std::move(label));
        setMinimumHeight(look().segmentHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override
    {
        const int textWidth = fontMetrics().horizontalAdvance(text());
        return {textWidth + look().segmentIconSide + 48, look().segmentHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SettingsPageLook &s = look();
        const AppPalette &p = m_theme.palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool selected = isChecked();
        painter.setPen(QPen(selected ? p.primary : p.divider, 1));
        painter.setBrush(selected ? withAlpha(p.primary, 40) : (isHovered() ? p.hover : QColor(Qt::transparent)));
        painter.drawRoundedRect(box, s.segmentRadius, s.segmentRadius);
        if (showsFocusRing()) {
            painter.setPen(QPen(p.primary, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), s.segmentRadius - 2, s.segmentRadius - 2);
        }

        const QColor ink = selected ? p.primary : p.onBackground;
        const int textWidth = fontMetrics().horizontalAdvance(text());
        const qreal contentWidth = s.segmentIconSide + 8 + textWidth;
        const qreal left = (width() - contentWidth) / 2;
        const QRectF icon(left, (height() - s.segmentIconSide) / 2.0, s.segmentIconSide, s.segmentIconSide);
        if (selected) {
            paintGlyph(painter, Glyph::success, icon, ink);
        } else {
            // A screen with the toast's corner marked.
            painter.setPen(QPen(ink, 1.5));
            painter.setBrush(Qt::NoBrush);
            const QRectF screen = icon.adjusted(1, 3, -1, -3);
            painter.drawRoundedRect(screen, 2, 2);
            const qreal dot = 4;
            const qreal y = m_placement == ToastPlacement::topRight ? screen.top() + 2 : screen.bottom() - 2 - dot;
            painter.fillRect(QRectF(screen.right() - 2 - dot * 1.6, y, dot * 1.6, dot), ink);
        }
        painter.setPen(ink);
        painter.drawText(QRectF(icon.right() + 8, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }

private:
    const ThemeController &m_theme;
    ToastPlacement m_placement;
};

QLabel *textLabel(int pixelSize, bool bold, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

QString confirmation(ToastPlacement placement)
{
    return placement == ToastPlacement::bottomRight ? QStringLiteral("Toast konumu sag alt olarak guncellendi.")
                                                    : QStringLiteral("Toast konumu sag ust olarak guncellendi.");
}

} // namespace

GeneralSettingsPage::GeneralSettingsPage(const ThemeController &theme, const LocalizationService &localization,
                                         std::shared_ptr<ToastService> toasts, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_localization(localization), m_toasts(std::move(toasts))
{
    const SettingsPageLook &s = look();
    setObjectName(QStringLiteral("settingsPage"));

    // The general card.
    auto *general = new QWidget;
    auto *generalColumn = new QVBoxLayout(general);
    generalColumn->setContentsMargins(0, 0, 0, 0);
    generalColumn->setSpacing(12);
    m_updateText = textLabel(s.textPixelSize, false, general);
    m_updateText->setObjectName(QStringLiteral("settingsUpdateDescription"));
    m_checkNow = new GradientButton(QString(), general);
    m_checkNow->setObjectName(QStringLiteral("settingsCheckNow"));
    m_checkNow->setIcon(Glyph::update);
    m_checkNow->setWidth(s.checkNowWidth);
    m_checkNow->setMinimumButtonHeight(s.checkNowHeight);
    m_checkNow->setOnPressed([this] { Q_EMIT updateCheckRequested(); });
    m_placementHeading = textLabel(s.headingPixelSize, true, general);
    m_placementHeading->setText(QStringLiteral("Bildirim Konumu"));
    m_placementText = textLabel(s.textPixelSize, false, general);
    m_placementText->setText(QStringLiteral("Uygulama ici toast mesajlarinin ekranda gorunecegi konumu secin."));
    m_segments = new QButtonGroup(this);
    // Exclusive: a click on the selected segment leaves it selected, so the choice is never empty.
    m_segments->setExclusive(true);
    auto *segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(8);
    const std::pair<ToastPlacement, QString> choices[] = {
        {ToastPlacement::topRight, QStringLiteral("Sag Ust")},
        {ToastPlacement::bottomRight, QStringLiteral("Sag Alt")},
    };
    for (const auto &[placement, label] : choices) {
        auto *segment = new PlacementSegment(m_theme, placement, label, general);
        segment->setObjectName(placement == ToastPlacement::topRight ? QStringLiteral("placementTopRight")
                                                                     : QStringLiteral("placementBottomRight"));
        m_segments->addButton(segment, static_cast<int>(placement));
        segmentRow->addWidget(segment);
    }
    segmentRow->addStretch(1);
    connect(m_segments, &QButtonGroup::idClicked, this,
            [this](int id) { onToastPlacementSelected({static_cast<ToastPlacement>(id)}); });
    generalColumn->addWidget(m_updateText);
    generalColumn->addWidget(m_checkNow, 0, Qt::AlignLeft);
    generalColumn->addSpacing(6);
    generalColumn->addWidget(m_placementHeading);
    generalColumn->addWidget(m_placementText);
    generalColumn->addLayout(segmentRow);
    m_generalCard = new SettingsSectionCard(m_theme, paintGear, general);
    m_generalCard->setObjectName(QStringLiteral("settingsGeneralCard"));

    // The application card.
    auto *info = new QWidget;
    auto *infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    m_versionLabel = textLabel(s.textPixelSize, false, info);
    // A constant of the build, the same the legal footer shows.
    m_version = textLabel(s.textPixelSize, true, info);
    m_version->setObjectName(QStringLiteral("settingsVersion"));
    m_version->setText(QStringLiteral("v") + QString::fromUtf8(build::kAppVersion));
    m_version->setWordWrap(false);
    infoRow->addWidget(m_versionLabel, 1);
    infoRow->addWidget(m_version, 0, Qt::AlignRight);
    m_infoCard = new SettingsSectionCard(
        m_theme,
        [](QPainter &painter, const QRectF &box, const QColor &colour) {
            paintGlyph(painter, Glyph::info, box, colour);
        },
        info);
    m_infoCard->setObjectName(QStringLiteral("settingsAppInfoCard"));

    // Centred, at most kMaxContentWidth wide, scrolling vertically.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    content->setMaximumWidth(kMaxContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(s.cardGap);
    column->addWidget(m_generalCard);
    column->addWidget(m_infoCard);
    column->addStretch(1);
    auto *centre = new QWidget;
    auto *centreRow = new QHBoxLayout(centre);
    centreRow->setContentsMargins(s.pagePadding, s.pagePadding, s.pagePadding, s.pagePadding);
    // Side spacers rather than an alignment: an aligned item only gets its size hint. The content
    // (stretch 1) takes the width up to its maximum; only what is left goes to the spacers.
    centreRow->setSpacing(0);
    centreRow->addStretch(0);
    centreRow->addWidget(content, 1);
    centreRow->addStretch(0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFocusPolicy(Qt::NoFocus); // a frame, not a Tab stop
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(centre);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&m_theme, &ThemeController::paletteChanged, this, &GeneralSettingsPage::applyPalette);
    retranslate();
    applyPalette();
    showSelection();
    spawn(loadToastPlacementSetting());
}

GeneralSettingsPage::~GeneralSettingsPage() = default;

PaintedButton *GeneralSettingsPage::segment(ToastPlacement placement) const
{
    return static_cast<PaintedButton *>(m_segments->button(static_cast<int>(placement)));
}

QCoro::Task<> GeneralSettingsPage::loadToastPlacementSetting()
{
    if (!m_toasts) {
        co_return;
    }
    const auto alive = m_liveness.token();
    const std::shared_ptr<ToastService> toasts = m_toasts;
    const quint64 choicesBefore = m_choiceCount;
    const ToastPlacement stored = co_await toasts->currentToastPlacement();
    if (!alive || m_choiceCount != choicesBefore) {
        co_return;
    }
    m_selected = stored;
    showSelection();
}

void GeneralSettingsPage::onToastPlacementSelected(const QList<ToastPlacement> &selection)
{
    if (selection.isEmpty()) {
        return;
    }
    const ToastPlacement placement = selection.first();
    if (placement == m_selected) {
        // The selected segment again: no change, no toast.
        showSelection();
        return;
    }
    spawn(selectPlacement(placement));
}

QCoro::Task<> GeneralSettingsPage::selectPlacement(ToastPlacement placement)
{
    ++m_choiceCount;
    m_selected = placement;
    showSelection();
    if (!m_toasts) {
        co_return;
    }
    const auto alive = m_liveness.token();
    const std::shared_ptr<ToastService> toasts = m_toasts;
    // A failed write propagates (the corner is in force for this run anyway) and shows no toast.
    co_await toasts->saveToastPlacement(placement);
    if (!alive) {
        co_return;
    }
    qCInfo(lcSettingsPage) << "toast corner set to" << ToastService::storedText(placement);
    showToast(this, confirmation(placement), ToastType::success);
}

void GeneralSettingsPage::showSelection()
{
    if (QAbstractButton *button = m_segments->button(static_cast<int>(m_selected))) {
        button->setChecked(true);
    }
    for (QAbstractButton *button : m_segments->buttons()) {
        button->update();
    }
}

void GeneralSettingsPage::retranslate()
{
    m_generalCard->setTitle(
        m_localization.translate(QStringLiteral("settings.general.title"), QStringLiteral("Genel Ayarlar")));
    m_infoCard->setTitle(
        m_localization.translate(QStringLiteral("settings.appInfo.title"), QStringLiteral("Uygulama Bilgisi")));
    m_updateText->setText(m_localization.translate(
        QStringLiteral("settings.general.updateDescription"),
        QStringLiteral("Masaüstü güncelleme kontrolü otomatik olarak her 15 dakikada bir çalışır.")));
    m_checkNow->setText(
        m_localization.translate(QStringLiteral("settings.general.checkNow"), QStringLiteral("Şimdi kontrol et")));
    m_versionLabel->setText(
        m_localization.translate(QStringLiteral("settings.appInfo.versionLabel"), QStringLiteral("Sürüm")));
}

void GeneralSettingsPage::applyPalette()
{
    const AppPalette &p = m_theme.palette();
    for (QLabel *label : {m_updateText, m_placementText, m_versionLabel}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, p.mutedText);
        label->setPalette(colours);
    }
    for (QLabel *label : {m_placementHeading, m_version}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, p.headingText);
        label->setPalette(colours);
    }
    update();
}

void GeneralSettingsPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void GeneralSettingsPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_theme.palette().scaffold);
}

} // namespace lumo
