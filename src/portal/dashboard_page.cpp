/*
 * Builds the dashboard as two groups of cards inside a scroll area and redraws them from the
 * shared store. The constructor creates the widgets first, then styles, arranges and fills them,
 * and starts the refresh cycle last, because the later steps use what the earlier ones made. From
 * then on the store's changed signal runs refresh(), which writes the counters and goes through
 * setRangeIndex() to refreshChart(). Palette changes run applyStyle(), and a resize across the
 * width limit runs applyLayout(). The object names and dynamic properties set while building are
 * the selectors of the style sheet in applyStyle().
 */
#include "portal/dashboard_page.h"

#include "portal/dashboard_store.h"
#include "portal/session_line_chart.h"
#include "portal/session_pie_chart.h"
#include "ui/animation_curves.h"
#include "ui/gradient_button.h"
#include "ui/outlined_action_button.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QVariantAnimation>

namespace lumo {

namespace {

constexpr int kCardSpacing = 14;
constexpr int kCardPadding = 18;
constexpr int kCardRadius = 16;
constexpr int kChartFadeMs = 320;
constexpr int kStatValuePx = 26;
constexpr int kRingCountPx = 25;
// The style sheet rounds the dot by 5px, half of this size, which makes it a circle; change both
// together.
constexpr int kLegendDot = 10;

// The object name is a style sheet selector, so several labels may share one, as the
// dashboardMuted captions do. A label made without a parent gets one when it is added to a layout
// that belongs to a widget.
QLabel *label(const QString &text, const QString &objectName, QWidget *parent = nullptr)
{
    auto *result = new QLabel(text, parent);
    result->setObjectName(objectName);
    return result;
}

QWidget *card(const QString &objectName)
{
    auto *widget = new QWidget;
    widget->setObjectName(objectName);
    // Lets the style sheet paint the background and rounded corners of this plain widget.
    widget->setAttribute(Qt::WA_StyledBackground);
    return widget;
}

// A muted label over a large bold value; returns the value label.
QWidget *statTile(const QString &text, const QString &objectName, QLabel *&value)
{
    auto *tile = new QWidget;
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(label(text, QStringLiteral("dashboardMuted")));
    // The value label goes out through the reference parameter, while the return value is the
    // whole tile. The "0" and the plain caption as accessible name last only until the first
    // refresh().
    value = label(QStringLiteral("0"), objectName);
    value->setProperty("statValue", true);
    value->setAccessibleName(text);
    column->addWidget(value);
    return tile;
}

} // namespace

// The page keeps a reference to the theme, which must therefore outlive it. The store may be null:
// the page then shows zeros and never starts loading.
DashboardPage::DashboardPage(const ThemeController &theme, std::shared_ptr<DashboardStore> store,
                             DashboardActions actions, QWidget *parent)
    : QWidget(parent), m_theme(theme), m_store(std::move(store)), m_actions(std::move(actions)),
      m_rangeIndex(kDefaultDashboardRange)
{
    setObjectName(QStringLiteral("dashboardPage"));
    m_state = new DashboardPageState(m_store, this);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setFocusPolicy(Qt::NoFocus); // a frame, not a Tab stop
    // The content follows the viewport's width, so the page scrolls only vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    m_columns = new QBoxLayout(QBoxLayout::TopToBottom, content);
    m_columns->setContentsMargins(kCardSpacing, kCardSpacing, kCardSpacing, kCardSpacing);
    m_columns->setSpacing(kCardSpacing);
    m_left = new QWidget;
    auto *leftColumn = new QVBoxLayout(m_left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(kCardSpacing);
    leftColumn->addWidget(buildHeaderPanel());
    leftColumn->addWidget(buildStatsCard());
    m_right = buildOverviewPanel();
    m_columns->addWidget(m_left, 3, Qt::AlignTop);
    m_columns->addWidget(m_right, 2, Qt::AlignTop);
    m_columns->addStretch(0);

    connect(&m_theme, &ThemeController::paletteChanged, this, &DashboardPage::applyStyle);
    if (m_store) {
        connect(m_store.get(), &DashboardStore::changed, this, &DashboardPage::refresh);
    }
    // Needs the finished panels, because the style sheet reads the active colour from m_pieChart.
    applyStyle();
    // Must run once here: resizeEvent() acts only when the column mode changes, and m_twoColumns
    // already starts as false, so a page that opens narrow would keep the stretch factors and
    // alignments given above.
    applyLayout();
    refresh();
    // Last, so that a reading can't reach refresh() before the labels and the chart slot exist.
    m_state->initDashboardPage();
}

// Stops the timer before the members go. The state object is a child of the page and is deleted
// later, by the QObject base, where its own destructor stops the timer again without effect.
DashboardPage::~DashboardPage()
{
    m_state->disposeDashboardPage();
}

QWidget *DashboardPage::buildHeaderPanel()
{
    QWidget *panel = card(QStringLiteral("dashboardHeaderPanel"));
    m_cards.append(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(kCardSpacing);

    auto *top = new QHBoxLayout;
    auto *title = label(QStringLiteral("Dashboard"), QStringLiteral("dashboardTitle"));
    title->setProperty("pageTitle", true);
    top->addWidget(title);
    top->addStretch(1);
    auto *newSession = new OutlinedActionButton(QStringLiteral("Yeni Oturum"));
    newSession->setObjectName(QStringLiteral("headerNewSessionButton"));
    // The action is looked up at the moment of the press, and an empty one makes the button do
    // nothing.
    newSession->setOnPressed([this] {
        if (m_actions.openHostPage) {
            m_actions.openHostPage();
        }
    });
    auto *addDevice = new GradientButton(QStringLiteral("Cihaz Ekle"));
    addDevice->setObjectName(QStringLiteral("addDeviceButton"));
    addDevice->setShowTrailingIcon(true);
    addDevice->setOnPressed([this] {
        if (m_actions.onOpenDevices) {
            m_actions.onOpenDevices();
        }
    });
    top->addWidget(newSession);
    top->addWidget(addDevice);
    column->addLayout(top);

    auto *tiles = new QHBoxLayout;
    tiles->addWidget(statTile(QStringLiteral("Cihazlar"), QStringLiteral("devicesValue"), m_devicesValue));
    tiles->addStretch(1);
    tiles->addWidget(statTile(QStringLiteral("Aktif Oturumlar"), QStringLiteral("sessionsValue"), m_sessionsValue));
    tiles->addStretch(1);
    column->addLayout(tiles);
    return panel;
}

QWidget *DashboardPage::buildStatsCard()
{
    QWidget *panel = card(QStringLiteral("connectionStatsCard"));
    m_cards.append(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(kCardSpacing);

    auto *title = label(QStringLiteral("Baglanti Istatistigi"), QStringLiteral("statsTitle"));
    title->setProperty("cardTitle", true);
    column->addWidget(title);

    auto *summary = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(label(QStringLiteral("Lumo Uzak Oturumlar"), QStringLiteral("statsSubtitle")));
    auto *countRow = new QHBoxLayout;
    // Both labels stay empty until refresh() writes the session count and its status.
    m_summaryCount = label(QString(), QStringLiteral("summaryCount"));
    m_summaryStatus = label(QString(), QStringLiteral("summaryStatus"));
    countRow->addWidget(m_summaryCount);
    countRow->addWidget(m_summaryStatus);
    countRow->addStretch(1);
    left->addLayout(countRow);
    summary->addLayout(left, 1);

    auto *rangeBox = new QWidget;
    rangeBox->setObjectName(QStringLiteral("rangeBox"));
    auto *chips = new QHBoxLayout(rangeBox);
    chips->setContentsMargins(4, 4, 4, 4);
    // A chip's position in m_rangeChips equals its index in kDashboardRanges; setRangeIndex()
    // relies on this to find the chip to check.
    for (int i = 0; i < static_cast<int>(kDashboardRanges.size()); ++i) {
        auto *chip = new QPushButton(QString::fromLatin1(kDashboardRanges[static_cast<std::size_t>(i)].label));
        chip->setObjectName(QStringLiteral("rangeChip"));
        chip->setCheckable(true);
        // One chip is always the range; a screen reader's "Toggle" checks it without clicked(), so
        // the range follows the checked state.
        chip->setAutoExclusive(true);
        chip->setCursor(Qt::PointingHandCursor);
        // Each change of range toggles two chips, one off and one on; only the one switched on
        // sets the range. The index is captured by value, so each chip keeps its own.
        connect(chip, &QPushButton::toggled, this, [this, i](bool checked) {
            if (checked) {
                setRangeIndex(i);
            }
        });
        chips->addWidget(chip);
        m_rangeChips.append(chip);
    }
    summary->addWidget(rangeBox);
    column->addLayout(summary);

    auto *chartHolder = new QWidget;
    chartHolder->setObjectName(QStringLiteral("chartSlot"));
    // The slot starts empty; refreshChart() puts the first chart into it during the constructor's
    // refresh().
    m_chartSlot = new QStackedLayout(chartHolder);
    m_chartSlot->setStackingMode(QStackedLayout::StackAll);
    column->addWidget(chartHolder, 1);
    return panel;
}

QWidget *DashboardPage::buildOverviewPanel()
{
    QWidget *panel = card(QStringLiteral("dashboardOverviewPanel"));
    m_cards.append(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(kCardSpacing);

    auto *heading = label(QStringLiteral("Lumo Uzak Baglanti"), QStringLiteral("overviewTitle"));
    heading->setProperty("cardTitle", true);
    column->addWidget(heading);
    column->addWidget(label(QStringLiteral("Oturumlar"), QStringLiteral("dashboardMuted")));

    auto *sessionsCard = card(QStringLiteral("overviewSessionsCard"));
    auto *sessionsRow = new QHBoxLayout(sessionsCard);
    sessionsRow->addWidget(label(QStringLiteral("Aktif Oturumlar"), QStringLiteral("overviewSessionsLabel")));
    sessionsRow->addStretch(1);
    m_overviewSessions = label(QStringLiteral("0"), QStringLiteral("overviewSessionsValue"));
    m_overviewSessions->setAccessibleName(QStringLiteral("Aktif Oturumlar"));
    sessionsRow->addWidget(m_overviewSessions);
    column->addWidget(sessionsCard);

    // The ring with the device count and the legend centred over it.
    auto *ringHolder = new QWidget;
    // The chart and the centre column share cell (0, 0). The centre is added second, so it lies on
    // top.
    auto *ring = new QGridLayout(ringHolder);
    ring->setContentsMargins(0, 0, 0, 0);
    m_pieChart = new SessionPieChart(m_theme);
    ring->addWidget(m_pieChart, 0, 0);
    auto *centre = new QWidget;
    // Mouse events pass through the captions to the chart beneath them.
    centre->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *centreColumn = new QVBoxLayout(centre);
    centreColumn->setSpacing(2);
    auto *devicesCaption = label(QStringLiteral("Cihazlar"), QStringLiteral("ringCaption"));
    devicesCaption->setAlignment(Qt::AlignHCenter);
    m_ringDevices = label(QStringLiteral("0"), QStringLiteral("ringDevicesValue"));
    m_ringDevices->setAlignment(Qt::AlignHCenter);
    m_ringDevices->setAccessibleName(QStringLiteral("Cihazlar"));
    auto *legend = new QHBoxLayout;
    // Its colour comes from the pie chart's activeColour() in applyStyle(), which keeps the legend
    // in step with the ring.
    m_legendDot = new QLabel;
    m_legendDot->setObjectName(QStringLiteral("legendDot"));
    m_legendDot->setFixedSize(kLegendDot, kLegendDot);
    legend->addStretch(1);
    legend->addWidget(m_legendDot);
    legend->addWidget(label(QStringLiteral("Aktif oturum"), QStringLiteral("legendText")));
    legend->addStretch(1);
    centreColumn->addStretch(1);
    centreColumn->addWidget(devicesCaption);
    centreColumn->addWidget(m_ringDevices);
    centreColumn->addLayout(legend);
    centreColumn->addStretch(1);
    ring->addWidget(centre, 0, 0, Qt::AlignCenter);
    column->addWidget(ringHolder);

    auto *row = new QHBoxLayout;
    row->addWidget(label(QStringLiteral("Oturumlar"), QStringLiteral("dashboardMuted")));
    row->addStretch(1);
    m_rowSessions = label(QStringLiteral("0"), QStringLiteral("rowSessionsValue"));
    row->addWidget(m_rowSessions);
    column->addLayout(row);

    auto *buttons = new QHBoxLayout;
    auto *viewer = new OutlinedActionButton(QStringLiteral("Izleyiciyi Ac"));
    viewer->setObjectName(QStringLiteral("openViewerButton"));
    viewer->setOnPressed([this] {
        if (m_actions.openViewerWorkspace) {
            m_actions.openViewerWorkspace();
        }
    });
    auto *host = new GradientButton(QStringLiteral("Yeni Oturum"));
    host->setObjectName(QStringLiteral("overviewNewSessionButton"));
    host->setOnPressed([this] {
        if (m_actions.openHostPage) {
            m_actions.openHostPage();
        }
    });
    buttons->addWidget(viewer);
    buttons->addWidget(host);
    column->addLayout(buttons);
    return panel;
}

// The chart is replaced whenever its key changes, so callers should ask again rather than keep the
// pointer.
SessionLineChart *DashboardPage::lineChart() const
{
    return m_lineChart.data();
}

// Sets the range from a chip, from code or from refresh(). An index outside 0 to 4 is ignored and
// the present range stays.
void DashboardPage::setRangeIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(kDashboardRanges.size())) {
        return;
    }
    // Set before the chips, because checking a new chip emits toggled and re-enters this method
    // with the same index. The nested call finds that chip already checked, so nothing toggles
    // again, and it draws the chart. The outer call then meets the same key in refreshChart() and
    // only sets the points again.
    m_rangeIndex = index;
    for (int i = 0; i < m_rangeChips.size(); ++i) {
        m_rangeChips[i]->setChecked(i == m_rangeIndex);
    }
    refreshChart();
}

// Copies the store's current reading into every place that shows it. It takes no values from the
// signal, so it can run at any time, as the constructor does before the first load.
void DashboardPage::refresh()
{
    const int devices = m_store ? m_store->connectedDevices() : 0;
    const int sessions = m_store ? m_store->activeSessions() : 0;
    const QString sessionsText = QString::number(sessions);
    m_devicesValue->setText(QString::number(devices));
    m_sessionsValue->setText(sessionsText);
    m_summaryCount->setText(sessionsText + QStringLiteral(" Aktif"));
    // The status follows the session count and not the network: 2 sessions give "2 Aktif" with "●
    // Online", 0 sessions give "0 Aktif" with "○ Bos". The accessible name leaves out the symbol.
    const bool online = sessions > 0;
    m_summaryStatus->setText(online ? QStringLiteral("● Online") : QStringLiteral("○ Bos"));
    m_summaryStatus->setAccessibleName(online ? QStringLiteral("Online") : QStringLiteral("Bos"));
    m_summaryStatus->setProperty("online", online);
    // Qt doesn't re-evaluate property selectors when a property changes. Without this unpolish and
    // polish the label would keep the colour of its former online state.
    m_summaryStatus->style()->unpolish(m_summaryStatus);
    m_summaryStatus->style()->polish(m_summaryStatus);
    m_overviewSessions->setText(sessionsText);
    m_rowSessions->setText(sessionsText);
    m_ringDevices->setText(QString::number(devices));
    m_pieChart->setCounters(devices, sessions);
    // Screen readers read a figure with what it counts, as the eye reads it beside its caption.
    const auto readable = [](QLabel *value, const QString &caption) {
        value->setAccessibleName(QStringLiteral("%1: %2").arg(caption, value->text()));
    };
    // These calls must follow the setText() calls above, as they read the label's text back: a
    // count of 3 is announced as "Cihazlar: 3".
    readable(m_devicesValue, QStringLiteral("Cihazlar"));
    readable(m_sessionsValue, QStringLiteral("Aktif Oturumlar"));
    readable(m_overviewSessions, QStringLiteral("Aktif Oturumlar"));
    readable(m_rowSessions, QStringLiteral("Oturumlar"));
    readable(m_ringDevices, QStringLiteral("Cihazlar"));
    // Passing the unchanged index checks the default chip on the first run and redraws the chart
    // on every run.
    setRangeIndex(m_rangeIndex);
}

// Either updates the present chart or replaces it, depending on the key made of range and point
// count.
void DashboardPage::refreshChart()
{
    const QList<QPointF> points =
        seriesForRange(m_store ? m_store->activeSessionsHistory() : QList<int>{}, m_rangeIndex);
    // With range 2 (up to 8 points), 3 readings give "2-3" and the fourth gives "2-4", so the
    // chart is replaced as the history grows. From 8 readings on the key stays "2-8" and the
    // points just move along. An empty history and a single reading both draw one point and share
    // "2-1".
    const QString key = QStringLiteral("%1-%2").arg(m_rangeIndex).arg(points.size());
    if (m_lineChart && m_lineChart->key() == key) {
        m_lineChart->setPoints(points);
        return;
    }
    // A new range or a new number of points: a new chart (average off) fades in over the old one.
    auto *chart = new SessionLineChart(m_theme, points, key);
    if (m_lineChart) {
        SessionLineChart *old = m_lineChart;
        // The old chart leaves the slot and is hidden at once, so only the new one is visible
        // during the fade. Its deletion waits for the event loop, and its own fade, if still
        // running, goes with it as a child.
        m_chartSlot->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_lineChart = chart;
    m_chartSlot->addWidget(chart);
    m_chartSlot->setCurrentWidget(chart);
    auto *effect = new QGraphicsOpacityEffect(chart);
    effect->setOpacity(0.0);
    // The chart now owns the effect, and setting a null effect later deletes it.
    chart->setGraphicsEffect(effect);
    auto *fade = new QVariantAnimation(chart);
    fade->setDuration(kChartFadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(curves::easeOut());
    // The effect is the context object, so this connection ends when the effect is deleted and the
    // lambda can't touch a dead pointer.
    connect(fade, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant &value) { effect->setOpacity(value.toReal()); });
    // The effect renders the chart off-screen; once faded in it paints directly again.
    connect(fade, &QVariantAnimation::finished, chart, [chart] { chart->setGraphicsEffect(nullptr); });
    // The animation deletes itself after the fade; if the chart is replaced earlier, the chart
    // deletes it as its parent.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Switches between two columns side by side and one stacked column by turning the same box layout,
// so no widget is rebuilt or moved to another parent.
void DashboardPage::applyLayout()
{
    // The page's own width decides, not the viewport's, so a vertical scroll bar that appears
    // can't flip the mode. A width of 1180 gives two columns, 1179 gives one.
    const bool two = width() >= kTwoColumnsFrom;
    m_twoColumns = two;
    m_columns->setDirection(two ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Side by side the columns share the width 3 to 2. Stacked, the factors would divide the
    // height instead, so they are reset to 0.
    m_columns->setStretchFactor(m_left, two ? 3 : 0);
    m_columns->setStretchFactor(m_right, two ? 2 : 0);
    // In two columns AlignTop keeps the shorter one at its own height instead of stretching it to
    // match the taller one.
    m_columns->setAlignment(m_left, two ? Qt::AlignTop : Qt::Alignment());
    m_columns->setAlignment(m_right, two ? Qt::AlignTop : Qt::Alignment());
}

// Rebuilds the whole style sheet from the current palette, at construction and on each palette
// change.
void DashboardPage::applyStyle()
{
    const AppPalette &palette = m_theme.palette();
    // The first arg() call fills %1 to %9 and the second fills the lowest markers left, %10 to
    // %15, so the order of the arguments must match the numbers. A repeated marker such as %5 is
    // replaced everywhere. The second call scans the text already inserted, so no value in the
    // first may contain a percent sign followed by a digit.
    setStyleSheet(
        QStringLiteral(
            "#dashboardContent, #dashboardScroll { background: %1; }"
            "#dashboardHeaderPanel, #connectionStatsCard, #dashboardOverviewPanel { background: %2; border-radius: "
            "%3px; }"
            "#overviewSessionsCard { background: %4; border-radius: 12px; }"
            "QLabel { color: %5; background: transparent; }"
            "QLabel#dashboardMuted, QLabel#ringCaption, QLabel#legendText, QLabel#statsSubtitle { color: %6; }"
            "QLabel[statValue=\"true\"] { font-size: %7px; font-weight: 700; }"
            "QLabel[pageTitle=\"true\"] { font-size: 22px; font-weight: 700; }"
            "QLabel[cardTitle=\"true\"] { font-size: 16px; font-weight: 600; }"
            "QLabel#ringDevicesValue { font-size: %8px; font-weight: 700; }"
            "QLabel#overviewSessionsValue, QLabel#summaryCount { font-weight: 700; }"
            "QLabel#summaryStatus { color: %9; }"
            "QLabel#summaryStatus[online=\"true\"] { color: %10; }"
            "QLabel#legendDot { background: %11; border-radius: 5px; }"
            "#rangeBox { border: 1px solid %12; border-radius: 10px; }"
            "QPushButton#rangeChip { color: %5; background: transparent; border: none; border-radius: 8px; "
            "padding: 4px 10px; }"
            "QPushButton#rangeChip:checked { color: %13; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
            "stop:0 %14, stop:1 %15); }")
            .arg(cssColour(palette.scaffold), cssColour(palette.surface), QString::number(kCardRadius),
                 cssColour(withAlpha(palette.onSurface, 18)), cssColour(palette.onSurface),
                 cssColour(palette.mutedText), QString::number(kStatValuePx), QString::number(kRingCountPx),
                 cssColour(palette.danger))
            .arg(cssColour(palette.statusOk), cssColour(m_pieChart->activeColour()), cssColour(palette.divider),
                 cssColour(palette.onAccent), cssColour(palette.primary), cssColour(palette.secondary)));
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Compares with the mode in use, so the layout is touched only when the width crosses the
    // limit and not on every resize step.
    if ((width() >= kTwoColumnsFrom) != m_twoColumns) {
        applyLayout();
    }
}

} // namespace lumo
