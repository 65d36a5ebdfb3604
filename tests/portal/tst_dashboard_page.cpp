/*
 * Runs the dashboard page against a local server with scripted replies and checks its figures,
 * charts, layout, buttons and accessibility. A reply passes through the API object into the store,
 * which keeps the readings and signals a change, and the page redraws from it. Readings loaded
 * before the page opens form the chart's history; the page then loads once itself and adds the
 * newest one. The store is new for each test, while the server and the theme serve them all.
 * Controls are looked up by their text, object name or accessible name, and layout is checked
 * after events have been processed.
 */
#include "app/main_shell.h"
#include "core/access_token.h"
#include "core/ad_registry.h"
#include "portal/dashboard_api.h"
#include "portal/dashboard_page.h"
#include "portal/dashboard_store.h"
#include "portal/session_line_chart.h"
#include "portal/session_pie_chart.h"
#include "support/accessible_lookup.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "ui/page_action_button.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QTest>
#include <QValueAxis>

using namespace lumo;

Q_DECLARE_METATYPE(QList<int>)

namespace {

const QString kStatsPath = QStringLiteral("/api/dashboard/stats");

// Controls found as a user finds them: by visible text.
template <typename T = QAbstractButton>
QList<T *> withText(const QWidget &root, const QString &text)
{
    // Looks through the whole tree below the root for an exact text match. Hidden widgets are left
    // out, and the order found is the one the "occurrence" column of the button test counts in.
    QList<T *> found;
    for (T *widget : root.findChildren<T *>()) {
        if (widget->text() == text && widget->isVisibleTo(&root)) {
            found.append(widget);
        }
    }
    return found;
}

// Gives null when no control or more than one has the text, so a test with an ambiguous label
// fails at its check and does not click whichever came first.
QAbstractButton *button(const QWidget &root, const QString &text)
{
    const auto found = withText(root, text);
    return found.size() == 1 ? found.front() : nullptr;
}

// The value label a stat tile shows under `caption` (its accessible name).
QString valueOf(const QWidget &root, const QString &objectName)
{
    // A missing label reads as an empty string, which then fails the caller's comparison.
    const auto *label = root.findChild<QLabel *>(objectName);
    return label ? label->text() : QString();
}

QList<QPointF> pointsOf(const QXYSeries *series)
{
    return series->points();
}

} // namespace

class TestDashboardPage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The server is started once for the whole class; a failure here stops all the tests.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }
    void init()
    {
        // Clears what the last test left in the backend before the new store gets a client for it.
        m_backend.reset();
        m_store = std::make_shared<DashboardStore>(std::make_shared<DashboardApi>(m_backend.accountClient()));
    }
    // The pages are locals of the tests and are gone by now, so this lets go of the store and its
    // readings.
    void cleanup() { m_store.reset(); }

    void chartSeriesForEachRange_data();
    void chartSeriesForEachRange();
    void valuesAboveTheAxisStayInThePlot_data();
    void valuesAboveTheAxisStayInThePlot();
    void failedRefreshKeepsTheShownValues_data();
    void failedRefreshKeepsTheShownValues();
    void averageIsFlatAndANewRangeTurnsItOff();
    void ringSlices_data();
    void ringSlices();
    void pointerOverASliceThickensIt();
    void twoColumnsFromTheBreakpoint_data();
    void twoColumnsFromTheBreakpoint();
    void buttonsLeadWhereTheySay_data();
    void buttonsLeadWhereTheySay();
    void shellShowsTheDashboardAndItsDevicesButtonSwitchesPage();
    void rangeChipsFollowAScreenReader_data();
    void rangeChipsFollowAScreenReader();
    void countersAreReadableOverAccessibility();
    void buttonsAreAsWideAsTheirLabels_data();
    void buttonsAreAsWideAsTheirLabels();

private:
    // Readings as the backend would send them, one load each (activeSessions = the reading).
    void load(const QList<int> &readings, int devices = 10)
    {
        // Each reply is scripted and its load awaited before the next, so the store receives the
        // readings in the order of the list.
        for (const int reading : readings) {
            m_backend.server.script("GET", kStatsPath, 200,
                                    Json{{"connectedDevices", devices}, {"activeSessions", reading}});
            test::await(m_store->loadDashboardStats());
        }
    }
    // A page whose own first load has landed (it loads once on opening); the test scripts the reply.
    std::unique_ptr<DashboardPage> openPage(DashboardActions actions = {}, int width = 1280)
    {
        // The spy is set up before the page, whose first load begins on opening, so the signal
        // cannot be missed.
        QSignalSpy changed(m_store.get(), &DashboardStore::changed);
        auto page = std::make_unique<DashboardPage>(m_theme, m_store, std::move(actions));
        page->resize(width, 900);
        page->show();
        if (!changed.wait(5000)) {
            // Null means the first load did not land within five seconds. Callers check for it
            // before using the page.
            return nullptr;
        }
        return page;
    }

    test::BackendFixture m_backend;
    ThemeController m_theme;
    std::shared_ptr<DashboardStore> m_store;
};

void TestDashboardPage::chartSeriesForEachRange_data()
{
    QTest::addColumn<QList<int>>("readings"); // the page's own first load adds the last one
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<int>>("drawn");

    // The key joins the index of the range and the number of readings drawn: "0-4" is 1D with 4
    // readings. The chips count from 0 in the order 1D, 1W, 1M, 1Y, MAX.
    const QList<int> five{1, 2, 3, 4, 5};
    QTest::newRow("no earlier readings, 1M")
        << QList<int>{0} << QStringLiteral("1M") << QStringLiteral("2-1") << QList<int>{0};
    QTest::newRow("5 readings, 1D draws the last 4")
        << five << QStringLiteral("1D") << QStringLiteral("0-4") << QList<int>{2, 3, 4, 5};
    QTest::newRow("5 readings, 1W draws all") << five << QStringLiteral("1W") << QStringLiteral("1-5") << five;
    QTest::newRow("5 readings, 1M draws all") << five << QStringLiteral("1M") << QStringLiteral("2-5") << five;
    QList<int> fourteen;
    for (int i = 0; i < 14; ++i) {
        // Keeps the values from 0 to 5. The test expects them on the curve unchanged, which would
        // not hold for readings above the axis.
        fourteen.append(i % 6);
    }
    // Of 14 readings the newest 10 are drawn, so mid(4) leaves out the oldest four; MAX in the
    // next row draws 12 and leaves out two.
    QTest::newRow("14 readings, 1Y draws 10")
        << fourteen << QStringLiteral("1Y") << QStringLiteral("3-10") << fourteen.mid(4);
    QTest::newRow("14 readings, MAX draws 12")
        << fourteen << QStringLiteral("MAX") << QStringLiteral("4-12") << fourteen.mid(2);
}

void TestDashboardPage::chartSeriesForEachRange()
{
    QFETCH(QList<int>, readings);
    QFETCH(QString, chip);
    QFETCH(QString, key);
    QFETCH(QList<int>, drawn);

    // All readings but the last are loaded beforehand; the last is scripted below and comes with
    // the page's own first load. With a single reading the list here is empty and nothing is
    // loaded.
    load(readings.mid(0, readings.size() - 1));
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 9}, {"activeSessions", readings.back()}});
    const auto page = openPage();
    QVERIFY(page);
    QAbstractButton *rangeChip = button(*page, chip);
    QVERIFY(rangeChip);
    QTest::mouseClick(rangeChip, Qt::LeftButton);

    SessionLineChart *chart = page->lineChart();
    QVERIFY(chart);
    QCOMPARE(chart->key(), key);
    QVERIFY(!chart->showsAverage());
    // The curve runs from the first drawn reading at x = 0 through every reading at its index.
    const QList<QPointF> line = pointsOf(chart->lineSeries());
    // A curve through n readings has n - 1 segments, each with kSamplesPerSegment samples, plus
    // the end point. Five readings give four segments and one more point; a single reading gives
    // exactly one point.
    QCOMPARE(line.size(), (drawn.size() - 1) * SessionLineChart::kSamplesPerSegment + 1);
    for (int i = 0; i < drawn.size(); ++i) {
        // The sample at each segment start falls exactly on a reading, so smoothing must not shift
        // the readings themselves.
        QCOMPARE(line[i * SessionLineChart::kSamplesPerSegment], QPointF(i, drawn[i]));
    }
    // The filled area must have the curve itself as its upper edge, point for point.
    QCOMPARE(pointsOf(chart->areaSeries()->upperSeries()), line);
    // The frame is fixed whatever the range.
    const auto axes = chart->chartView()->chart()->axes();
    // One horizontal and one vertical axis. Their limits are constants, so a change of range does
    // not rescale the frame.
    QCOMPARE(axes.size(), 2);
    for (QAbstractAxis *axis : axes) {
        const auto *value = qobject_cast<QValueAxis *>(axis);
        QVERIFY(value);
        QCOMPARE(value->min(), 0.0);
        QCOMPARE(value->max(),
                 axis->orientation() == Qt::Horizontal ? SessionLineChart::kMaxX : SessionLineChart::kMaxY);
    }
}

void TestDashboardPage::valuesAboveTheAxisStayInThePlot_data()
{
    QTest::addColumn<QList<int>>("readings");
    QTest::addColumn<bool>("average");

    QTest::newRow("one reading far above") << QList<int>{1, 50, 2, 3} << false;
    QTest::newRow("all above") << QList<int>{40, 90, 7, 1000000} << false;
    // The curve is smoothed between the readings and can swing past them: on the way from 0 to 6
    // it may dip below 0 or rise above 6. Limiting the readings alone would therefore not be
    // enough.
    QTest::newRow("a steep rise overshoots") << QList<int>{0, 0, 6, 6} << false;
    QTest::newRow("negative reading") << QList<int>{3, -20, 3, 3} << false;
    // The mean of 40, 90, 7 and 100 is 59.25, so the flat line needs the same limit as the curve.
    QTest::newRow("average above the axis") << QList<int>{40, 90, 7, 100} << true;
}

void TestDashboardPage::valuesAboveTheAxisStayInThePlot()
{
    QFETCH(QList<int>, readings);
    QFETCH(bool, average);

    load(readings.mid(0, readings.size() - 1));
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 9}, {"activeSessions", readings.back()}});
    const auto page = openPage();
    QVERIFY(page);
    SessionLineChart *chart = page->lineChart();
    if (average) {
        QTest::mouseClick(chart->averageButton(), Qt::LeftButton);
        QVERIFY(chart->showsAverage());
    }
    QChart *qchart = chart->chartView()->chart();
    const QRectF plot = qchart->plotArea();
    // A plot area without a size would make the check of the drawn positions meaningless.
    QVERIFY(!plot.isEmpty());
    // The line and the upper edge of the filled area are separate series, so each is checked on
    // its own.
    for (const QXYSeries *series : {static_cast<const QXYSeries *>(chart->lineSeries()),
                                    static_cast<const QXYSeries *>(chart->areaSeries()->upperSeries())}) {
        const QList<QPointF> points = pointsOf(series);
        QVERIFY(!points.isEmpty());
        for (const QPointF &point : points) {
            // Checks every sample, not just the readings, because the overshoot happens between
            // them.
            QVERIFY2(point.y() >= 0 && point.y() <= SessionLineChart::kMaxY,
                     qPrintable(QStringLiteral("y %1 leaves the frame").arg(point.y())));
            // The values are turned into chart coordinates, the same ones plotArea uses. The
            // mapping wants a non-const series, but only to find its axes.
            const QPointF at = qchart->mapToPosition(point, const_cast<QXYSeries *>(series));
            // Half a pixel is allowed on each side, because a point lying exactly on the frame can
            // be rounded just past it.
            QVERIFY2(plot.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at),
                     qPrintable(QStringLiteral("(%1, %2) is drawn outside the plot").arg(at.x()).arg(at.y())));
        }
    }
    // The frame did not grow to fit.
    for (QAbstractAxis *axis : qchart->axes(Qt::Vertical)) {
        QCOMPARE(qobject_cast<QValueAxis *>(axis)->max(), SessionLineChart::kMaxY);
    }
}

void TestDashboardPage::failedRefreshKeepsTheShownValues_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // The body is well formed and differs from the shown values, so if the page ignored the
    // status, 1 and 1 would appear in place of 7 and 3.
    QTest::newRow("server error") << 500 << QByteArray(R"({"connectedDevices":1,"activeSessions":1})");
    QTest::newRow("array body") << 200 << QByteArray("[]");
    // Only one field has the wrong type. A reader that stored fields as it went could still have
    // taken the other one.
    QTest::newRow("devices as text") << 200 << QByteArray(R"({"connectedDevices":"5","activeSessions":1})");
}

void TestDashboardPage::failedRefreshKeepsTheShownValues()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    load({4, 2});
    // This reply is good and gives the values that must survive. The page has to show them first,
    // or the later comparison would prove nothing.
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 7}, {"activeSessions", 3}});
    const auto page = openPage();
    QVERIFY(page);
    QCOMPARE(valueOf(*page, QStringLiteral("devicesValue")), QStringLiteral("7"));
    QCOMPARE(valueOf(*page, QStringLiteral("sessionsValue")), QStringLiteral("3"));
    QCOMPARE(valueOf(*page, QStringLiteral("summaryCount")), QStringLiteral("3 Aktif"));
    // The guarded pointer turns null if the chart is destroyed, so the comparison further down
    // also shows that the chart was not rebuilt.
    const QPointer<SessionLineChart> chart = page->lineChart();
    const QList<QPointF> line = pointsOf(chart->lineSeries());

    // The script is filled in by hand because the body is sent as raw text, which allows replies
    // the page cannot use.
    test::DevServer::Script script;
    script.path = kStatsPath;
    script.status = status;
    script.rawBody = body;
    script.headers.insert("Content-Type", "application/json");
    m_backend.server.script(script);
    try {
        // A load may end with or without this exception, depending on the reply. Any other
        // exception type is not caught here.
        test::await(m_store->loadDashboardStats());
    } catch (const JsonReadError &) {
        // The mistyped reply fails its load; the page must not have taken half of it.
    }
    // The device count is shown both in the tile and in the ring; both must still have the value
    // from before the failed load.
    QCOMPARE(valueOf(*page, QStringLiteral("devicesValue")), QStringLiteral("7"));
    QCOMPARE(valueOf(*page, QStringLiteral("sessionsValue")), QStringLiteral("3"));
    QCOMPARE(valueOf(*page, QStringLiteral("ringDevicesValue")), QStringLiteral("7"));
    QCOMPARE(page->lineChart(), chart.data());
    // An unchanged curve also shows that the failed load added no reading to the history.
    QCOMPARE(pointsOf(chart->lineSeries()), line);
}

void TestDashboardPage::averageIsFlatAndANewRangeTurnsItOff()
{
    // These four and the 5 scripted next make five readings with a mean of 15 / 5 = 3, the height
    // expected of the flat line.
    load({1, 2, 3, 4});
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 9}, {"activeSessions", 5}});
    const auto page = openPage();
    QVERIFY(page);
    QAbstractButton *average = button(*page, QStringLiteral("avg"));
    QVERIFY(average);
    QTest::mouseClick(average, Qt::LeftButton);
    SessionLineChart *chart = page->lineChart();
    QVERIFY(chart->showsAverage());
    const QList<QPointF> flat = pointsOf(chart->lineSeries());
    // The average line has one point for each reading and no samples between them, unlike the
    // smoothed curve.
    QCOMPARE(flat.size(), 5);
    for (int i = 0; i < flat.size(); ++i) {
        QCOMPARE(flat[i], QPointF(i, 3.0));
    }
    // "MAX" with fewer than 9 readings: the key changes with the range, so a fresh chart.
    QTest::mouseClick(button(*page, QStringLiteral("MAX")), Qt::LeftButton);
    // Only the address is compared: the old chart has been replaced, so it must not be used after
    // this click. The key went from "2-5" to "4-5" although the same five readings are drawn.
    QVERIFY(page->lineChart() != chart);
    QCOMPARE(page->lineChart()->key(), QStringLiteral("4-5"));
    QVERIFY(!page->lineChart()->showsAverage());
}

void TestDashboardPage::ringSlices_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<qreal>("active");
    QTest::addColumn<qreal>("idle");
    QTest::addColumn<QString>("status");

    // The active slice is the number of sessions and the idle one is devices less sessions,
    // neither below 0.1. Here 3 - 5 = -2, so idle becomes 0.1.
    QTest::newRow("3 devices, 5 sessions") << 3 << 5 << 5.0 << 0.1 << QStringLiteral("Online");
    QTest::newRow("nothing") << 0 << 0 << 0.1 << 0.1 << QStringLiteral("Bos");
    QTest::newRow("10 devices, 4 busy") << 10 << 4 << 4.0 << 6.0 << QStringLiteral("Online");
    // The idle slice stops at 999999, although 5000000 - 1 is 4999999. The status depends on the
    // sessions: "Online" in the rows with at least one, "Bos" in the others.
    QTest::newRow("idle capped") << 5000000 << 1 << 1.0 << 999999.0 << QStringLiteral("Online");
    // The largest int less the smallest is 4294967295, which does not fit an int, so the
    // difference has to be taken in a wider type before it is cut to 999999. The negative session
    // count is raised to 0.1.
    QTest::newRow("extremes don't overflow") << std::numeric_limits<int>::max() << std::numeric_limits<int>::min()
                                             << 0.1 << 999999.0 << QStringLiteral("Bos");
}

void TestDashboardPage::ringSlices()
{
    QFETCH(int, devices);
    QFETCH(int, sessions);
    QFETCH(qreal, active);
    QFETCH(qreal, idle);
    QFETCH(QString, status);

    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", devices}, {"activeSessions", sessions}});
    const auto page = openPage();
    QVERIFY(page);
    const QList<QPieSlice *> slices = page->pieChart()->series()->slices();
    QCOMPARE(slices.size(), 2);
    // Slice 0 is the active one and slice 1 the idle one; the pointer test relies on the same
    // order.
    QCOMPARE(slices[0]->value(), active);
    QCOMPARE(slices[1]->value(), idle);
    QCOMPARE(slices[0]->brush().color(), page->pieChart()->activeColour());
    // Only the end of the label is compared, so text in front of the status does not matter.
    QCOMPARE(valueOf(*page, QStringLiteral("summaryStatus")).endsWith(status), true);
}

void TestDashboardPage::pointerOverASliceThickensIt()
{
    // Two equal slices: the active one fills the right half (from 12 o'clock clockwise).
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 2}, {"activeSessions", 1}});
    const auto page = openPage();
    QVERIFY(page);
    SessionPieChart *pie = page->pieChart();
    QChartView *view = pie->chartView();
    // Lets the pending layout happen first; the centre is read just once, and a later change of
    // the plot area would put the pointer in the wrong place.
    QCoreApplication::processEvents();
    const QPointF centre = view->chart()->plotArea().center();
    // Halfway through the thickness of the ring, so the point is well away from both edges of a
    // slice.
    const qreal radius = SessionPieChart::kHoleRadius + SessionPieChart::kSliceWidth / 2;
    // Moves until the slice answers: the ring grows in with its animation after the reading.
    const auto touchAt = [&](qreal dx) {
        // The point goes from chart to scene to view coordinates, since the mouse event is handed
        // to the view's viewport.
        const QPointF at = view->mapFromScene(view->chart()->mapToScene(centre + QPointF(dx, 0)));
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // The event is sent straight to the widget, so the test does not depend on where the real
        // pointer is.
        QCoreApplication::sendEvent(view->viewport(), &move);
        return pie->touchedIndex();
    };
    QCOMPARE(pie->touchedIndex(), -1);
    // The macro evaluates its expression again on each try, so every try sends a new move. Right
    // of the centre lies slice 0, left of it slice 1.
    QTRY_COMPARE(touchAt(radius), 0);
    QCOMPARE(pie->touchedSeries()->slices()[0]->brush().color(), pie->activeColour());
    // The touched series has both slices, but the one not under the pointer is fully transparent,
    // so only the touched one stands out.
    QCOMPARE(pie->touchedSeries()->slices()[1]->brush().color().alpha(), 0);
    QTRY_COMPARE(touchAt(-radius), 1);
    QCOMPARE(pie->touchedSeries()->slices()[0]->brush().color().alpha(), 0);
    // The hole touches nothing.
    QTRY_COMPARE(touchAt(0), -1);
}

void TestDashboardPage::twoColumnsFromTheBreakpoint_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("twoColumns");
    // 1180 is the smallest width with two columns, and 1179 the largest without.
    QTest::newRow("1180") << 1180 << true;
    QTest::newRow("1179") << 1179 << false;
}

void TestDashboardPage::twoColumnsFromTheBreakpoint()
{
    QFETCH(int, width);
    QFETCH(bool, twoColumns);
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 1}, {"activeSessions", 1}});
    // The page opens below the breakpoint and is resized afterwards, so the columns must follow a
    // resize and not only the width at opening.
    const auto page = openPage({}, 900);
    QVERIFY(page);
    page->resize(width, 900);
    // The column state must be right directly after the resize; the panels' positions are read
    // only after events have been processed.
    QCOMPARE(page->isTwoColumns(), twoColumns);
    QCoreApplication::processEvents();
    const auto *header = page->findChild<QWidget *>(QStringLiteral("dashboardHeaderPanel"));
    const auto *overview = page->findChild<QWidget *>(QStringLiteral("dashboardOverviewPanel"));
    // Both positions are taken in page coordinates, because the panels need not have the same
    // parent.
    const QPoint headerAt = header->mapTo(page.get(), QPoint());
    const QPoint overviewAt = overview->mapTo(page.get(), QPoint());
    // Side by side, or the overview below the header.
    QCOMPARE(overviewAt.x() > headerAt.x() + header->width() / 2, twoColumns);
    // With one column the overview must start below the bottom edge of the header; with two it
    // must not.
    QCOMPARE(overviewAt.y() > headerAt.y() + header->height(), !twoColumns);
}

void TestDashboardPage::buttonsLeadWhereTheySay_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Cihaz Ekle") << QStringLiteral("Cihaz Ekle") << 0 << QStringLiteral("devices");
    QTest::newRow("header Yeni Oturum") << QStringLiteral("Yeni Oturum") << 0 << QStringLiteral("host");
    // Two buttons have the same label; occurrence 0 is the one in the header and 1 the one in the
    // overview.
    QTest::newRow("overview Yeni Oturum") << QStringLiteral("Yeni Oturum") << 1 << QStringLiteral("host");
    QTest::newRow("Izleyiciyi Ac") << QStringLiteral("Izleyiciyi Ac") << 0 << QStringLiteral("viewer");
}

void TestDashboardPage::buttonsLeadWhereTheySay()
{
    QFETCH(QString, label);
    QFETCH(int, occurrence);
    QFETCH(QString, expected);
    QStringList called;
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 1}, {"activeSessions", 1}});
    const auto page = openPage({.openHostPage = [&called] { called.append(QStringLiteral("host")); },
                                .openViewerWorkspace = [&called] { called.append(QStringLiteral("viewer")); },
                                .onOpenDevices = [&called] { called.append(QStringLiteral("devices")); }});
    QVERIFY(page);
    const auto buttons = withText(*page, label);
    // Guards the index below: a missing second button fails here and is not read past the end of
    // the list.
    QVERIFY(buttons.size() > occurrence);
    QTest::mouseClick(buttons[occurrence], Qt::LeftButton);
    // The whole list is compared, so a second callback, or the right one called twice, fails as
    // well.
    QCOMPARE(called, QStringList{expected});
}

void TestDashboardPage::shellShowsTheDashboardAndItsDevicesButtonSwitchesPage()
{
    test::await(m_backend.config.token->saveAccountSession(QStringLiteral("tok"), QStringLiteral("ada")));
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 2}, {"activeSessions", 1}});
    ShellServices services;
    services.ads = std::make_shared<AdRegistry>(m_backend.accountClient(), m_backend.config.token);
    services.token = m_backend.config.token;
    // The shell gets the test's own store, which lets the spy below see the load that its page
    // starts.
    services.dashboard = m_store;
    MainShell shell(m_theme, services);
    shell.resize(1300, 800);
    shell.show();
    // Set up before the page is selected, because selecting it creates the page and starts the
    // load.
    QSignalSpy changed(m_store.get(), &DashboardStore::changed);
    shell.selectPage(ShellPage::dashboard);
    // The pointer is guarded because the shell deletes the page after the switch, and the end of
    // the test waits for it to turn null.
    const QPointer<DashboardPage> page = qobject_cast<DashboardPage *>(shell.currentPage());
    QVERIFY(page);
    QVERIFY(changed.wait(5000));
    QCOMPARE(valueOf(*page, QStringLiteral("sessionsValue")), QStringLiteral("1"));
    const int pages = shell.pageCount();
    QTest::mouseClick(button(*page, QStringLiteral("Cihaz Ekle")), Qt::LeftButton);
    // The button must change the selected page, and the page count read before the click must stay
    // the same.
    QCOMPARE(shell.selectedPage(), ShellPage::devices);
    QCOMPARE(shell.pageCount(), pages); // switched, nothing pushed
    // The page left is discarded, and its refresh timer with it.
    QTRY_VERIFY(page.isNull());
}

// The page consists of widgets, so a full application object is needed. The functions below are
// still tests of the class: their slots are declared in the class body, so where they are defined
// does not matter.
QTEST_MAIN(TestDashboardPage)
#include "tst_dashboard_page.moc"

void TestDashboardPage::rangeChipsFollowAScreenReader_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("range");
    // The last column is the index of the chip in the row, from 0 for 1D to 4 for MAX.
    QTest::newRow("toggle 1D") << QStringLiteral("1D") << QAccessibleActionInterface::toggleAction() << 0;
    QTest::newRow("toggle MAX") << QStringLiteral("MAX") << QAccessibleActionInterface::toggleAction() << 4;
    QTest::newRow("toggle 1W") << QStringLiteral("1W") << QAccessibleActionInterface::toggleAction() << 1;
    // The chip is already checked when the page opens, and a toggle must not uncheck it, or no
    // range would be chosen.
    QTest::newRow("toggle the current 1M: stays")
        << QStringLiteral("1M") << QAccessibleActionInterface::toggleAction() << 2;
}

// A screen reader's action on a range chip changes the range as a click does; one chip stays checked.
void TestDashboardPage::rangeChipsFollowAScreenReader()
{
    QFETCH(QString, chip);
    QFETCH(QString, action);
    QFETCH(int, range);
    load({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const auto page = openPage();
    QVERIFY(page);
    // Looks for the chip by role and name as assistive technology sees it, so a chip that does not
    // present itself as a radio button fails here.
    QWidget *target = test::findAccessible(page.get(), QAccessible::RadioButton, chip);
    QVERIFY(target != nullptr);
    QVERIFY(test::doAccessibleAction(target, action));
    QCOMPARE(page->rangeIndex(), range);
    // The chart's key begins with the range index, "4-" for MAX, so this shows that the chart was
    // changed too and not just the chip.
    QVERIFY(page->lineChart()->key().startsWith(QString::number(range) + QLatin1Char('-')));
    for (const char *label : {"1D", "1W", "1M", "1Y", "MAX"}) {
        // Checks all five chips, so one left checked beside the new one is noticed as well.
        QCOMPARE(button(*page, QString::fromLatin1(label))->isChecked(), QString::fromLatin1(label) == chip);
    }
}

// What the page shows as figures is readable by assistive technology: label and value together.
void TestDashboardPage::countersAreReadableOverAccessibility()
{
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 7}, {"activeSessions", 3}});
    const auto page = openPage();
    QVERIFY(page);
    // Collects the names of the static texts only; a figure that is drawn but has no accessible
    // text would be missing from the list.
    const QStringList texts = test::accessibleNames(page.get(), QAccessible::StaticText);
    for (const char *expected : {"Cihazlar: 7", "Aktif Oturumlar: 3", "3 Aktif"}) {
        QVERIFY2(texts.contains(QString::fromLatin1(expected)), expected);
    }
    // The ring's centre: the device count and what the ring shows.
    QVERIFY(texts.count(QStringLiteral("Cihazlar: 7")) >= 2);
    // The ring is a drawing with no text of its own, so its chart view carries a description. Idle
    // devices are 7 - 3 = 4.
    const QAccessibleInterface *ring = QAccessible::queryAccessibleInterface(page->pieChart()->chartView());
    QCOMPARE(ring->text(QAccessible::Description), QStringLiteral("Aktif oturum: 3, bos cihaz: 4"));
}

void TestDashboardPage::buttonsAreAsWideAsTheirLabels_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("label");
    // One width lies below the two-column breakpoint of 1180 and one above it, so each label is
    // measured in both layouts.
    for (const int width : {900, 1600}) {
        for (const char *label : {"Cihaz Ekle", "Yeni Oturum", "Izleyiciyi Ac"}) {
            QTest::addRow("%s at %d", label, width) << width << QString::fromLatin1(label);
        }
    }
}

// No label is cut short at either window width: every button shows its whole label.
void TestDashboardPage::buttonsAreAsWideAsTheirLabels()
{
    QFETCH(int, width);
    QFETCH(QString, label);
    m_backend.server.script("GET", kStatsPath, 200, Json{{"connectedDevices", 1}, {"activeSessions", 0}});
    const auto page = openPage({}, width);
    QVERIFY(page);
    page->resize(width, 1000);
    // The buttons get their final width only when the layout has run, and the label they show
    // depends on that width.
    QCoreApplication::processEvents();
    const QList<QAbstractButton *> shown = withText(*page, label);
    QVERIFY(!shown.isEmpty());
    for (QAbstractButton *button : shown) {
        // Every visible button with this label must be of this type, as only it can tell which
        // text it really draws.
        auto *pageButton = qobject_cast<PageActionButton *>(button);
        QVERIFY(pageButton != nullptr);
        // The button was found by its full text, which stays the same when the drawn label is
        // shortened, so the drawn one is compared here.
        QCOMPARE(pageButton->shownLabel(), label);
    }
}
