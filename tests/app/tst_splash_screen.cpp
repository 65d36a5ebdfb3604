/*
 * Checks splashFrameAt, which turns a progress value into one frame of scale, opacity, tilt, lift,
 * glow and offset values. A data row names a field, a progress and the expected result; the test
 * looks the name up in fields(), computes one frame and reads that single value from it. The
 * checks cover the ends of the intervals, points inside them, the seam between the two lift
 * segments and progress outside 0 to 1. The tests share only a constant lookup table, so their
 * order does not matter.
 */
#include "app/splash_screen.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

using namespace lumo;

namespace {

using Field = std::function<qreal(const SplashFrame &)>;

// Maps a field name to a function that reads it, so data rows can carry plain text and one test
// body serves them all. The two offsets are read through their y value.
const QHash<QString, Field> &fields()
{
    // Built once and returned by reference, so cbegin() and cend() taken from two separate calls
    // belong to the same hash.
    static const QHash<QString, Field> table{
        {QStringLiteral("logoScale"), [](const SplashFrame &f) { return f.logoScale; }},
        {QStringLiteral("logoOpacity"), [](const SplashFrame &f) { return f.logoOpacity; }},
        {QStringLiteral("logoTilt"), [](const SplashFrame &f) { return f.logoTilt; }},
        {QStringLiteral("logoLift"), [](const SplashFrame &f) { return f.logoLift; }},
        {QStringLiteral("glow"), [](const SplashFrame &f) { return f.glow; }},
        {QStringLiteral("titleOpacity"), [](const SplashFrame &f) { return f.titleOpacity; }},
        {QStringLiteral("titleOffset"), [](const SplashFrame &f) { return f.titleOffset.y(); }},
        {QStringLiteral("subtitleOpacity"), [](const SplashFrame &f) { return f.subtitleOpacity; }},
        {QStringLiteral("subtitleOffset"), [](const SplashFrame &f) { return f.subtitleOffset.y(); }},
    };
    return table;
}

// An absolute margin for rounding, applied alike to values near 1 and to the lift, which runs from
// 8 to -4.
constexpr qreal kTolerance = 1e-3;

} // namespace

class TestSplashScreen final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Where each value sits at the ends of its interval and outside it.
    void valueAtProgress_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<qreal>("expected");

        // The qreal parameters convert integer literals such as 0 or 8 before they are streamed,
        // because QtTest requires the streamed type to match the column's type.
        const auto row = [](const char *name, const char *field, qreal progress, qreal expected) {
            QTest::newRow(name) << QString::fromLatin1(field) << progress << expected;
        };
        row("logoScale starts small", "logoScale", 0, 0.82);
        row("logoScale settles at 55 %", "logoScale", 0.55, 1.0);
        row("logoScale stays after its interval", "logoScale", 0.9, 1.0);
        row("logoOpacity starts hidden", "logoOpacity", 0, 0);
        row("logoOpacity full at 38 %", "logoOpacity", 0.38, 1);
        row("logoTilt starts turned", "logoTilt", 0, -0.07);
        row("logoTilt straight at 62 %", "logoTilt", 0.62, 0);
        row("logoLift starts low", "logoLift", 0, 8);
        row("logoLift in place at 55 %", "logoLift", 0.55, 0);
        row("logoLift floats up at the end", "logoLift", 1, -4);
        // 0.19 is just short of the start at 0.2, so the value must not have moved yet. The rows
        // at 0.21 and 0.44 probe the title and subtitle offsets in the same way.
        row("glow off before 20 %", "glow", 0.19, 0);
        row("glow full at 78 %", "glow", 0.78, 1);
        row("titleOpacity hidden before 20 %", "titleOpacity", 0.19, 0);
        row("titleOpacity hidden at 20 %", "titleOpacity", 0.2, 0);
        row("titleOpacity full at 68 %", "titleOpacity", 0.68, 1);
        row("titleOffset down until 22 %", "titleOffset", 0.21, 0.14);
        row("titleOffset in place at 72 %", "titleOffset", 0.72, 0);
        row("subtitleOpacity hidden until 45 %", "subtitleOpacity", 0.45, 0);
        row("subtitleOpacity full at the end", "subtitleOpacity", 1, 1);
        row("subtitleOffset down until 45 %", "subtitleOffset", 0.44, 0.2);
        row("subtitleOffset in place at the end", "subtitleOffset", 1, 0);
    }

    void valueAtProgress()
    {
        QFETCH(QString, field);
        QFETCH(qreal, progress);
        QFETCH(qreal, expected);

        // A name that is not in the table gives an empty function, and calling that throws, so a
        // misspelt row cannot pass.
        const qreal actual = fields().value(field)(splashFrameAt(progress));
        QVERIFY2(std::abs(actual - expected) < kTolerance,
                 qPrintable(QStringLiteral("%1 at %2 is %3").arg(field).arg(progress).arg(actual)));
    }

    // Inside an interval each value lies between its ends, and its curve decides on which side of
    // the straight line; ease-out-back goes past its end before settling.
    void valueInsideItsInterval_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<qreal>("lowerBound");
        QTest::addColumn<qreal>("upperBound");

        const auto row = [](const char *name, const char *field, qreal progress, qreal lower, qreal upper) {
            QTest::newRow(name) << QString::fromLatin1(field) << progress << lower << upper;
        };
        // The lower bound is the final scale itself: a curve that only approaches 1 from below
        // fails this row.
        row("logoScale overshoots past 1", "logoScale", 0.3, 1.0, 1.1);
        row("logoTilt swings past straight", "logoTilt", 0.4, 0.0, 0.02);
        // 0.19 is the middle of 0 to 0.38, where a straight line gives exactly 0.5. The bounds are
        // exclusive, so a linear curve fails.
        row("logoOpacity ease-out is ahead of linear", "logoOpacity", 0.19, 0.5, 1.0);
        row("logoLift drop front-loaded", "logoLift", 0.275, 0.0, 4.0);
        // 0.775 is the middle of the second segment, 0.55 to 1. A straight line from 0 to -4 would
        // be at -2 there, so the value has to be beyond that.
        row("logoLift rise between 0 and -4", "logoLift", 0.775, -4.0, -2.0);
        row("glow halfway is over half", "glow", 0.49, 0.5, 1.0);
        row("titleOpacity halfway is over half", "titleOpacity", 0.44, 0.5, 1.0);
        // 0.47 is halfway between 0.22 and 0.72, and 0.07 is half of the starting offset 0.14.
        row("titleOffset halfway is under half", "titleOffset", 0.47, 0.0, 0.07);
        row("subtitleOpacity halfway is over half", "subtitleOpacity", 0.725, 0.5, 1.0);
        row("subtitleOffset halfway is under half", "subtitleOffset", 0.725, 0.0, 0.1);
    }

    void valueInsideItsInterval()
    {
        QFETCH(QString, field);
        QFETCH(qreal, progress);
        QFETCH(qreal, lowerBound);
        QFETCH(qreal, upperBound);

        const qreal actual = fields().value(field)(splashFrameAt(progress));
        QVERIFY2(actual > lowerBound && actual < upperBound,
                 qPrintable(QStringLiteral("%1 at %2 is %3, expected in (%4, %5)")
                                .arg(field)
                                .arg(progress)
                                .arg(actual)
                                .arg(lowerBound)
                                .arg(upperBound)));
    }

    // The lift has two segments; the seam must not jump.
    void logoLiftIsContinuousAtTheSeam()
    {
        // The two samples lie 0.0002 apart around 0.55. Over so short a step the lift hardly
        // changes, so a difference of 0.01 or more means that the segments do not meet.
        const qreal before = splashFrameAt(0.5499).logoLift;
        const qreal after = splashFrameAt(0.5501).logoLift;
        QVERIFY2(std::abs(before - after) < 0.01, qPrintable(QStringLiteral("%1 vs %2").arg(before).arg(after)));
    }

    void progressOutsideTheRunIsClamped_data()
    {
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<qreal>("sameAs");

        QTest::newRow("negative") << qreal(-3) << qreal(0);
        QTest::newRow("past the end") << qreal(7) << qreal(1);
        QTest::newRow("infinite") << std::numeric_limits<qreal>::infinity() << qreal(1);
        // NaN compares false with everything, so it needs its own row; the expected outcome is the
        // first frame.
        QTest::newRow("not a number") << std::numeric_limits<qreal>::quiet_NaN() << qreal(0);
    }

    void progressOutsideTheRunIsClamped()
    {
        QFETCH(qreal, progress);
        QFETCH(qreal, sameAs);

        const SplashFrame actual = splashFrameAt(progress);
        const SplashFrame expected = splashFrameAt(sameAs);
        // Walks the whole table, so a field added there is covered here without a new row.
        for (auto it = fields().cbegin(); it != fields().cend(); ++it) {
            const qreal value = it.value()(actual);
            QVERIFY2(std::isfinite(value), qPrintable(it.key()));
            QVERIFY2(std::abs(value - it.value()(expected)) < kTolerance, qPrintable(it.key()));
        }
    }
};

// No application object is created, as the tests only compute numbers. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestSplashScreen)
#include "tst_splash_screen.moc"
