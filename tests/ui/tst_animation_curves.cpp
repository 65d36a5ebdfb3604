/*
 * Checks the named easing curves and the interval tween against numbers worked out here,
 * independently of the toolkit's curve solver. For a curve name, the test's own control points are
 * solved by bisection and the result is compared with what the product's curve returns at the same
 * progress. The tween test reuses that solver for its eased row and plain arithmetic for the
 * linear ones. The curve name joins the two sides, so a new curve has to be added to both lookups.
 */
#include "ui/animation_curves.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace lumo;

namespace {

// The designs' control points, written out here so that a wrong point in the product shows.
struct ControlPoints {
    qreal x1, y1, x2, y2;
};

// An unknown name falls through to the ease-out-back points, while productCurve() falls back to
// linear. A misspelt name therefore compares two different curves and fails. "linear" has no
// points here and must not be passed in.
ControlPoints pointsOf(const QString &name)
{
    if (name == QLatin1String("ease-out-cubic")) {
        return {0.215, 0.61, 0.355, 1};
    }
    if (name == QLatin1String("ease-in-cubic")) {
        return {0.55, 0.055, 0.675, 0.19};
    }
    if (name == QLatin1String("ease-out")) {
        return {0, 0, 0.58, 1};
    }
    return {0.175, 0.885, 0.32, 1.275}; // ease-out-back
}

QEasingCurve productCurve(const QString &name)
{
    if (name == QLatin1String("ease-out-cubic")) {
        return curves::easeOutCubic();
    }
    if (name == QLatin1String("ease-in-cubic")) {
        return curves::easeInCubic();
    }
    if (name == QLatin1String("ease-out")) {
        return curves::easeOut();
    }
    if (name == QLatin1String("ease-out-back")) {
        return curves::easeOutBack();
    }
    // The "linear" rows of intervalTween() rely on this fallback.
    return QEasingCurve(QEasingCurve::Linear);
}

// One coordinate of a cubic Bézier whose ends are fixed at 0 and 1, which is why there is no u³
// term and t³ has weight 1. With p1 = 0, p2 = 0.58 and t = 0.5 it gives 0 + 0.2175 + 0.125 =
// 0.3425.
qreal bezier(qreal p1, qreal p2, qreal t)
{
    const qreal u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// y at x = progress, by bisection on t: x(t) rises monotonically while x1 and x2 lie in [0, 1].
qreal referenceValue(const ControlPoints &c, qreal progress)
{
    qreal low = 0;
    qreal high = 1;
    // Sixty halvings narrow t to about 2^-60, finer than a double resolves near 1, so no stop
    // tolerance is needed.
    for (int i = 0; i < 60; ++i) {
        const qreal mid = (low + high) / 2;
        (bezier(c.x1, c.x2, mid) < progress ? low : high) = mid;
    }
    return bezier(c.y1, c.y2, (low + high) / 2);
}

} // namespace

class TestAnimationCurves final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namedCurvesFollowTheirControlPoints_data()
    {
        QTest::addColumn<QString>("curve");
        QTest::addColumn<qreal>("progress");

        for (const char *curve : {"ease-out-cubic", "ease-in-cubic", "ease-out", "ease-out-back"}) {
            for (const qreal progress : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
                QTest::addRow("%s at %.2f", curve, progress) << QString::fromLatin1(curve) << progress;
            }
        }
    }

    void namedCurvesFollowTheirControlPoints()
    {
        QFETCH(QString, curve);
        QFETCH(qreal, progress);

        const qreal expected = referenceValue(pointsOf(curve), progress);
        const qreal actual = productCurve(curve).valueForProgress(progress);
        QVERIFY2(std::abs(actual - expected) < 1e-3,
                 qPrintable(QStringLiteral("got %1, expected %2").arg(actual).arg(expected)));
    }

    void intervalTween_data()
    {
        QTest::addColumn<qreal>("from");
        QTest::addColumn<qreal>("to");
        QTest::addColumn<qreal>("begin");
        QTest::addColumn<qreal>("end");
        QTest::addColumn<QString>("curve");
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<qreal>("expected");

        // Progress 0.4 in the interval 0.2 to 0.6 is (0.4 - 0.2) / 0.4 = 0.5 of the way, so the
        // eased row needs the curve's value at 0.5.
        const qreal easedMid = referenceValue(pointsOf(QStringLiteral("ease-out")), 0.5);
        QTest::newRow("before the interval") << 10.0 << 20.0 << 0.2 << 0.6 << "linear" << 0.1 << 10.0;
        QTest::newRow("at its begin") << 10.0 << 20.0 << 0.2 << 0.6 << "linear" << 0.2 << 10.0;
        QTest::newRow("half-way, linear") << 10.0 << 20.0 << 0.2 << 0.6 << "linear" << 0.4 << 15.0;
        QTest::newRow("half-way, eased") << 10.0 << 20.0 << 0.2 << 0.6 << "ease-out" << 0.4 << 10.0 + 10.0 * easedMid;
        QTest::newRow("at its end") << 10.0 << 20.0 << 0.2 << 0.6 << "linear" << 0.6 << 20.0;
        QTest::newRow("after the interval") << 10.0 << 20.0 << 0.2 << 0.6 << "linear" << 0.9 << 20.0;
        // 0.275 / 0.55 = 0.5, so 8 has fallen half-way to 0.
        QTest::newRow("falling value") << 8.0 << 0.0 << 0.0 << 0.55 << "linear" << 0.275 << 4.0;
        QTest::newRow("progress beyond 1") << 0.0 << 1.0 << 0.0 << 1.0 << "linear" << 1.5 << 1.0;
        // With begin equal to end there is no length to divide by. The tween must act as a step
        // that holds the start value before that point and has the end value from the point itself
        // on.
        QTest::newRow("zero length, just before") << 0.0 << 1.0 << 0.5 << 0.5 << "linear" << 0.49 << 0.0;
        QTest::newRow("zero length, at it") << 0.0 << 1.0 << 0.5 << 0.5 << "linear" << 0.5 << 1.0;
        QTest::newRow("zero length, after") << 0.0 << 1.0 << 0.5 << 0.5 << "linear" << 0.51 << 1.0;
    }

    void intervalTween()
    {
        QFETCH(qreal, from);
        QFETCH(qreal, to);
        QFETCH(qreal, begin);
        QFETCH(qreal, end);
        QFETCH(QString, curve);
        QFETCH(qreal, progress);
        QFETCH(qreal, expected);

        const IntervalTween tween{from, to, begin, end, productCurve(curve)};
        const qreal actual = tween.valueAt(progress);
        // The toolkit solves the curve to about 1e-3 of its range.
        QVERIFY2(std::abs(actual - expected) < 1e-3 * std::max(1.0, std::abs(to - from)),
                 qPrintable(QStringLiteral("got %1, expected %2").arg(actual).arg(expected)));
    }
};

// Curves and tweens need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestAnimationCurves)
#include "tst_animation_curves.moc"
