/*
 * Replays scripted network reports into a RateController and checks the target and pacing rates it
 * reaches, then checks how degradationFor turns a target into a frame rate and a picture scale.
 * Table rows give a starting rate, its bounds and a list of timed events; the test body feeds them
 * in order and looks at the final target alone. Reports carry their own timestamps, so a row that
 * spans a minute needs no real waiting. Every row and every plain test builds its own controller,
 * so no estimate leaks from one case into the next.
 */
#include "remote/session/rtc/rate_controller.h"

#include <QTest>

#include <limits>

using lumo::rtc::Degradation;
using lumo::rtc::degradationFor;
using lumo::rtc::RateController;
using namespace std::chrono;

namespace {

// One input: {kind, ms from the start, sent bit/s, received bit/s, loss 0..1, delay growth ms}.
// Kind 0 is transport-wide feedback, 1 a receiver report (only ms and loss count).
using Events = QList<QList<double>>;
// The kind shares a list with the other numbers, so it is a double too. Comparing it with == is
// exact because 0 and 1 are represented exactly.
constexpr double kFeedback = 0;
constexpr double kReport = 1;

// Builds one clean window every 100 ms: sent equals received, with no loss and no delay growth.
// Both ends are included, so 0 to 1000 gives 11 events. The received rate still matters: a high
// one lets the target climb, while one far below the target earns no growth.
Events steadyFeedback(double fromMs, double toMs, double receivedBps)
{
    Events events;
    for (double ms = fromMs; ms <= toMs; ms += 100) {
        events.append({kFeedback, ms, receivedBps, receivedBps, 0, 0});
    }
    return events;
}

} // namespace

class TestRateController final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsTheReports_data();
    void followsTheReports();
    void newBoundsKeepTheEstimate();
    void pacesCloseToTheTargetOnlyNearALimit();
    void degradesFramerateThenResolution_data();
    void degradesFramerateThenResolution();
};

// The expected result is a range. Rows where a cut or a bound fixes the value use the same number
// twice, and rows that depend on gradual growth leave some room. The casts to qint64 are needed
// because Qt Test checks each value against its column's type, and a plain literal would be an
// int.
void TestRateController::followsTheReports_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("floor");
    QTest::addColumn<qint64>("ceiling");
    QTest::addColumn<Events>("events");
    QTest::addColumn<qint64>("atLeast");
    QTest::addColumn<qint64>("atMost");

    const double inf = std::numeric_limits<double>::infinity();
    const double qnan = std::numeric_limits<double>::quiet_NaN();

    // A cut goes to 85 % of the received rate: 3'000'000 * 0.85 = 2'550'000.
    QTest::newRow("a growing delay cuts to a share of what got through")
        << qint64(4'000'000) << qint64(300'000) << qint64(20'000'000) << Events{{kFeedback, 0, 4e6, 3e6, 0, 25}}
        << qint64(2'550'000) << qint64(2'550'000);
    // The delay growth is the same 25 ms as in the row before. Only the received rate differs, so
    // delay alone must not trigger a cut.
    QTest::newRow("a growing delay with everything received is no reason to cut")
        << qint64(4'000'000) << qint64(300'000) << qint64(20'000'000) << Events{{kFeedback, 0, 4e6, 4e6, 0, 25}}
        << qint64(4'000'000) << qint64(4'000'000);
    // Loss of 20 % leads to the same 85 % share of the received rate, here without any delay
    // growth.
    QTest::newRow("heavy loss cuts") << qint64(4'000'000) << qint64(300'000) << qint64(20'000'000)
                                     << Events{{kFeedback, 0, 4e6, 3e6, 0.2, 0}} << qint64(2'550'000)
                                     << qint64(2'550'000);
    // 85 % of the 5 Mbit/s received would be 4'250'000, above the current 2'000'000, so the
    // current rate stays.
    QTest::newRow("a cut never raises the rate")
        << qint64(2'000'000) << qint64(300'000) << qint64(20'000'000) << Events{{kFeedback, 0, 6e6, 5e6, 0, 25}}
        << qint64(2'000'000) << qint64(2'000'000);
    // 85 % of 100'000 is 85'000, but a single bad window may not take the rate below half of
    // 2'000'000.
    QTest::newRow("one cut at most halves the rate")
        << qint64(2'000'000) << qint64(300'000) << qint64(20'000'000) << Events{{kFeedback, 0, 2e6, 1e5, 0.5, 40}}
        << qint64(1'000'000) << qint64(1'000'000);
    // Half of 500'000 would be 250'000, which is under the floor, so the floor wins over the
    // halving rule.
    QTest::newRow("cuts stop at the floor")
        << qint64(500'000) << qint64(300'000) << qint64(20'000'000) << Events{{kFeedback, 0, 5e5, 1e5, 0.5, 40}}
        << qint64(300'000) << qint64(300'000);
    QTest::newRow("nothing received halves the rate")
        << qint64(2'000'000) << qint64(300'000) << qint64(20'000'000) << Events{{kFeedback, 0, 2e6, 0, 1.0, 0}}
        << qint64(1'000'000) << qint64(1'000'000);
    // The second window alone would justify 2'000'000 * 0.85 = 1'700'000. It comes 100 ms after
    // the first cut and still counts as the same episode, so the rate stays at 2'550'000.
    QTest::newRow("one congestion episode cuts once")
        << qint64(4'000'000) << qint64(300'000) << qint64(20'000'000)
        << Events{{kFeedback, 0, 4e6, 3e6, 0, 25}, {kFeedback, 100, 3e6, 2e6, 0, 25}} << qint64(2'550'000)
        << qint64(2'550'000);
    // The same two windows as above, now a second apart: the second cut applies and gives
    // 1'700'000, which is still above half of 2'550'000.
    QTest::newRow("a later episode cuts again")
        << qint64(4'000'000) << qint64(300'000) << qint64(20'000'000)
        << Events{{kFeedback, 0, 4e6, 3e6, 0, 25}, {kFeedback, 1000, 3e6, 2e6, 0, 25}} << qint64(1'700'000)
        << qint64(1'700'000);
    QTest::newRow("moderate loss holds the rate") << qint64(3'000'000) << qint64(300'000) << qint64(20'000'000)
                                                  << Events{{kFeedback, 0, 3e6, 3e6, 0.05, 0},
                                                            {kFeedback, 500, 3e6, 3e6, 0.05, 0},
                                                            {kFeedback, 1000, 3e6, 3e6, 0.05, 0}}
                                                  << qint64(3'000'000) << qint64(3'000'000);
    // Before the path has shown a limit the rate grows ~50 %/s, in small steps.
    QTest::newRow("a quiet path ramps up") << qint64(2'000'000) << qint64(300'000) << qint64(20'000'000)
                                           << steadyFeedback(0, 1000, 1e8) << qint64(2'900'000) << qint64(3'100'000);
    // 3 % loss, counted over short windows: some of them show less than 2 %. The rate holds.
    Events noisyLoss;
    // Two windows of 4 % and one of 1 % average 3 %. Judging each window by itself would let the 1
    // % ones raise the rate, so this row fails unless loss is considered over more than one
    // window.
    for (int i = 0; i <= 30; ++i) {
        noisyLoss.append({kFeedback, i * 100.0, 10e6, 10e6, i % 3 == 2 ? 0.01 : 0.04, 0});
    }
    QTest::newRow("steady loss seen through noisy windows holds the rate")
        << qint64(10'000'000) << qint64(300'000) << qint64(20'000'000) << noisyLoss << qint64(10'000'000)
        << qint64(10'000'000);
    // Only 0.4 Mbit/s flows against a target of 2 Mbit/s. That proves nothing about the path's
    // capacity, so three clean seconds must not raise the target.
    QTest::newRow("a still picture gains no credit")
        << qint64(2'000'000) << qint64(300'000) << qint64(20'000'000) << steadyFeedback(0, 3000, 4e5)
        << qint64(2'000'000) << qint64(2'000'000);
    QTest::newRow("the ramp stops at the ceiling")
        << qint64(4'000'000) << qint64(300'000) << qint64(4'500'000) << steadyFeedback(0, 5000, 1e8)
        << qint64(4'500'000) << qint64(4'500'000);
    // A cap far below the rate: received stays at 1.5 Mbit/s of 20 sent. One cut, straight under the
    // cap (a halving per cut would need four cuts and seconds of a full queue).
    QTest::newRow("a queue that keeps growing cuts to what got through at once")
        << qint64(20'000'000) << qint64(300'000) << qint64(20'000'000)
        << Events{{kFeedback, 0, 20e6, 1.5e6, 0, 0},
                  {kFeedback, 100, 20e6, 1.5e6, 0, 0},
                  {kFeedback, 200, 20e6, 1.5e6, 0, 0}}
        << qint64(1'275'000) << qint64(1'275'000);
    // 1'500'000 * 0.85 = 1'275'000 again, far below half of the starting rate. The delay growth is
    // 0 here, so the result has to come from loss and the received shortfall.
    QTest::newRow("a full queue that also loses cuts to what got through at once")
        << qint64(20'000'000) << qint64(300'000) << qint64(20'000'000)
        << Events{{kFeedback, 0, 20e6, 1.5e6, 0.9, 0}, {kFeedback, 200, 20e6, 1.5e6, 0.9, 0}} << qint64(1'275'000)
        << qint64(1'275'000);
    // The windows at 0 and 300 ms fall short, but the one at 100 ms gets everything through, so
    // the shortfall does not persist. The upper bound leaves room for a little growth.
    QTest::newRow("a burst held back in one window is no reason to cut")
        << qint64(4'000'000) << qint64(300'000) << qint64(20'000'000)
        << Events{{kFeedback, 0, 4e6, 3e6, 0, 0}, {kFeedback, 100, 4e6, 4e6, 0, 0}, {kFeedback, 300, 4e6, 3e6, 0, 0}}
        << qint64(4'000'000) << qint64(4'300'000);
    // The path carried 4 Mbit/s when it overflowed: the rate stays at most 85 % of that (it grows
    // back to 80 %), however quiet the path is afterwards, so its queue stays empty.
    QTest::newRow("below a known limit the rate stays under it")
        << qint64(4'500'000) << qint64(300'000) << qint64(20'000'000)
        << (Events{{kFeedback, 0, 4.5e6, 4e6, 0, 25}} + steadyFeedback(100, 10'000, 4e6)) << qint64(3'390'000)
        << qint64(3'400'000);
    // The first cut sets 3'400'000 and the second 3'000'000 * 0.85 = 2'550'000. The rate then
    // recovers to 3'200'000, which is 80 % of the 4 Mbit/s seen first: the lower figure from the
    // second cut must not replace the known limit.
    QTest::newRow("a cut far below a known limit grows back to it")
        << qint64(4'500'000) << qint64(300'000) << qint64(20'000'000)
        << (Events{{kFeedback, 0, 4.5e6, 4e6, 0, 25}, {kFeedback, 1000, 3e6, 3e6, 0.2, 0}} +
            steadyFeedback(1100, 10'000, 4e6))
        << qint64(3'190'000) << qint64(3'200'000);
    // A minute later the limit may have gone: the rate probes above it, slowly.
    QTest::newRow("an old limit is probed again slowly")
        << qint64(4'500'000) << qint64(300'000) << qint64(20'000'000)
        << (Events{{kFeedback, 0, 4.5e6, 4e6, 0, 25}} + steadyFeedback(100, 65'000, 4e6)) << qint64(3'500'000)
        << qint64(4'000'000);
    // A NaN or infinity that reached the arithmetic would stick in the estimate, since later
    // results computed from it stay invalid.
    QTest::newRow("numbers that are no numbers change nothing")
        << qint64(3'000'000) << qint64(300'000) << qint64(20'000'000) << Events{{kFeedback, 0, qnan, qnan, qnan, inf}}
        << qint64(3'000'000) << qint64(3'000'000);
    // A receiver report has no received rate to take a share of, so the cut is relative to the
    // current target: 30 % loss turns 4'000'000 into 3'400'000.
    QTest::newRow("receiver reports drive the rate without feedback")
        << qint64(4'000'000) << qint64(300'000) << qint64(20'000'000) << Events{{kReport, 0, 0, 0, 0.3, 0}}
        << qint64(3'400'000) << qint64(3'400'000);
    // The feedback's 5 % loss holds the rate by itself, so any change would have to come from the
    // report 500 ms later.
    QTest::newRow("receiver reports are ignored while feedback comes")
        << qint64(4'000'000) << qint64(300'000) << qint64(20'000'000)
        << Events{{kFeedback, 0, 4e6, 4e6, 0.05, 0}, {kReport, 500, 0, 0, 0.3, 0}} << qint64(4'000'000)
        << qint64(4'000'000);
    // With 2500 ms of silence after the last feedback the same report does count. The switch must
    // therefore happen somewhere between 500 and 2500 ms.
    QTest::newRow("receiver reports count again once feedback stops")
        << qint64(4'000'000) << qint64(300'000) << qint64(20'000'000)
        << Events{{kFeedback, 0, 4e6, 4e6, 0.05, 0}, {kReport, 2500, 0, 0, 0.3, 0}} << qint64(3'400'000)
        << qint64(3'400'000);
    // One second of growth at about 50 %/s takes 2'000'000 to roughly 3'000'000. A loss of 1 %
    // still counts as clean.
    QTest::newRow("clean receiver reports ramp up")
        << qint64(2'000'000) << qint64(300'000) << qint64(20'000'000)
        << Events{{kReport, 0, 0, 0, 0, 0}, {kReport, 1000, 0, 0, 0.01, 0}} << qint64(2'900'000) << qint64(3'100'000);
}

// Events must be in time order and hold all six entries, because the fields are read by position.
// A receiver report uses only the time and the loss.
void TestRateController::followsTheReports()
{
    QFETCH(qint64, start);
    QFETCH(qint64, floor);
    QFETCH(qint64, ceiling);
    QFETCH(Events, events);
    QFETCH(qint64, atLeast);
    QFETCH(qint64, atMost);

    const RateController::Clock::time_point t0{};
    RateController controller(start, floor, ceiling);
    for (const auto &event : events) {
        // Converted through microseconds so that a fractional millisecond in a row is not cut off.
        const auto at = t0 + microseconds(qint64(event[1] * 1000));
        if (event[0] == kFeedback) {
            controller.onTransportFeedback({at, event[2], event[3], event[4], event[5]});
        } else {
            controller.onReceiverReport({at, event[4]});
        }
    }
    QVERIFY2(controller.targetBps() >= atLeast && controller.targetBps() <= atMost,
             qPrintable(QString::number(controller.targetBps())));
}

// Bounds only clamp the estimate. 2'550'000 survives a range that contains it, drops to a ceiling
// of 2'000'000, and rises to a floor of 3'000'000.
void TestRateController::newBoundsKeepTheEstimate()
{
    // New settings (or the same ones applied again when the viewer is heard again) must not put the
    // rate back at the ceiling the path has already refused.
    const RateController::Clock::time_point t0{};
    RateController controller(4'000'000, 300'000, 20'000'000);
    controller.onTransportFeedback({t0, 4e6, 3e6, 0, 25});
    QCOMPARE(controller.targetBps(), qint64(2'550'000));
    controller.setBounds(300'000, 20'000'000);
    QCOMPARE(controller.targetBps(), qint64(2'550'000));
    controller.setBounds(300'000, 2'000'000);
    QCOMPARE(controller.targetBps(), qint64(2'000'000));
    controller.setBounds(3'000'000, 20'000'000);
    QCOMPARE(controller.targetBps(), qint64(3'000'000));
}

void TestRateController::pacesCloseToTheTargetOnlyNearALimit()
{
    // Without a known limit a frame leaves at four times the target and waits little; near one, such
    // a burst would fill the path's queue that input messages wait in.
    const RateController::Clock::time_point t0{};
    RateController controller(4'000'000, 300'000, 20'000'000);
    QCOMPARE(controller.pacingBps(), qint64(16'000'000));
    controller.onTransportFeedback({t0, 4e6, 3e6, 0, 25});
    QCOMPARE(controller.targetBps(), qint64(2'550'000));
    // About 1.1 to 1.18 times the target of 2'550'000, instead of four times.
    QVERIFY(controller.pacingBps() >= 2'800'000 && controller.pacingBps() <= 3'000'000);
    // After 70 s the limit is no longer held against the path. The target may have moved in this
    // step, so pacing is compared with its current value rather than a fixed number.
    controller.onTransportFeedback({t0 + seconds(70), 2.55e6, 2.55e6, 0, 0});
    QCOMPARE(controller.pacingBps(), 4 * controller.targetBps());
}

// The rows fit one pattern: the frame rate follows target / need down to half, then the scale
// steps through 1.5 and 2.0. Scaling divides the pixels by the square of the scale, so the same
// target covers more frames.
void TestRateController::degradesFramerateThenResolution_data()
{
    QTest::addColumn<qint64>("target");
    QTest::addColumn<qint64>("need");
    QTest::addColumn<int>("maxFps");
    QTest::addColumn<bool>("mayScale");
    QTest::addColumn<double>("currentScale");
    QTest::addColumn<int>("fps");
    QTest::addColumn<double>("scale");

    QTest::newRow("enough for the full picture")
        << qint64(4'000'000) << qint64(3'333'333) << 30 << true << 1.0 << 30 << 1.0;
    QTest::newRow("enough again ends a scaled picture")
        << qint64(3'400'000) << qint64(3'333'333) << 30 << true << 2.0 << 30 << 1.0;
    // 2'500'000 / 3'333'333 * 30 = 22.5, rounded up to 23.
    QTest::newRow("a little short lowers the frame rate only")
        << qint64(2'500'000) << qint64(3'333'333) << 30 << true << 1.0 << 23 << 1.0;
    QTest::newRow("half the need halves the frame rate")
        << qint64(1'666'667) << qint64(3'333'333) << 30 << true << 1.0 << 15 << 1.0;
    // The target covers 36 % of the need. At scale 1.5 the picture has 1 / 2.25 of the pixels, so
    // 81 % is covered, yet a shrunk picture stays at half the frame rate.
    QTest::newRow("below half the picture shrinks one step")
        << qint64(1'200'000) << qint64(3'333'333) << 30 << true << 1.0 << 15 << 1.5;
    // At 15 % of the need, scale 1.5 would cover only about 34 % of the frames, less than half.
    // Scale 2.0 covers 60 %, so that step is taken.
    QTest::newRow("far below it shrinks two steps")
        << qint64(500'000) << qint64(3'333'333) << 30 << true << 1.0 << 15 << 2.0;
    // 9 % of the need times 4 for the quarter picture is 36 %, and 30 * 0.36 = 10.8 rounds to 11.
    QTest::newRow("at the floor a quarter of the picture at a third of the frame rate")
        << qint64(300'000) << qint64(3'333'333) << 30 << true << 1.0 << 11 << 2.0;
    QTest::newRow("even less keeps five frames a second")
        << qint64(100'000) << qint64(3'333'333) << 30 << true << 1.0 << 5 << 2.0;
    // 54 % of the need would do for an unscaled picture, but the current scale is 1.5. Without
    // this margin, a target hovering around half would make the resolution flip back and forth.
    QTest::newRow("a shrunk picture needs a margin to grow back")
        << qint64(1'800'000) << qint64(3'333'333) << 30 << true << 1.5 << 15 << 1.5;
    QTest::newRow("with the margin it grows back")
        << qint64(2'200'000) << qint64(3'333'333) << 30 << true << 1.5 << 20 << 1.0;
    QTest::newRow("keeping the resolution lowers only the frame rate")
        << qint64(1'200'000) << qint64(3'333'333) << 30 << false << 1.0 << 11 << 1.0;
    // 30 * 0.09 = 2.7 frames, lifted to the minimum of five.
    QTest::newRow("keeping the resolution at the floor")
        << qint64(300'000) << qint64(3'333'333) << 30 << false << 1.0 << 5 << 1.0;
    // The minimum of five frames must not exceed the source's own maximum of three.
    QTest::newRow("a low frame rate is never raised")
        << qint64(300'000) << qint64(3'333'333) << 3 << true << 1.0 << 3 << 2.0;
}

void TestRateController::degradesFramerateThenResolution()
{
    QFETCH(qint64, target);
    QFETCH(qint64, need);
    QFETCH(int, maxFps);
    QFETCH(bool, mayScale);
    QFETCH(double, currentScale);
    QFETCH(int, fps);
    QFETCH(double, scale);

    const Degradation result = degradationFor(target, need, maxFps, mayScale, currentScale);
    QCOMPARE(result.framerate, fps);
    QCOMPARE(result.scaleDownBy, scale);
}

QTEST_GUILESS_MAIN(TestRateController)
#include "tst_rate_controller.moc"
