/*
 * Checks how senderParametersFor() turns four session values into encoding limits and a
 * degradation preference. Each row gives the inputs followed by the expected outputs. In these
 * rows the audioQuality text selects the bitrate pair, the scale sets the downscaling factor, and
 * the adaptive flag decides priority and degradation. The frame rate passes straight through.
 */
#include "remote/session/sender_parameters.h"

#include <QTest>

#include <limits>

using namespace lumo;

class TestSenderParameters final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parametersFollowTheSessionValues_data()
    {
        QTest::addColumn<int>("targetFps");
        QTest::addColumn<double>("resolutionScale");
        QTest::addColumn<bool>("adaptiveQuality");
        QTest::addColumn<QString>("audioQuality");
        QTest::addColumn<qint64>("maxBitrate");
        QTest::addColumn<qint64>("minBitrate");
        QTest::addColumn<double>("scaleDownBy");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("degradation");

        // `medium` and `high` serve both as quality names and as expected priorities. The two are
        // independent: the "high" row expects medium priority.
        const QString medium = QStringLiteral("medium");
        const QString high = QStringLiteral("high");
        const QString balanced = QStringLiteral("balanced");
        const QString holdResolution = QStringLiteral("maintain-resolution");
        const double nan = std::numeric_limits<double>::quiet_NaN();

        // The minimum bitrate is a sixth of the maximum with the fraction dropped: 10,000,000 / 6
        // gives 1,666,666. The factor is the inverse of the scale, 1 / 0.5 = 2.0.
        QTest::newRow("medium, half scale, 30 fps, adaptive")
            << 30 << 0.5 << true << medium << qint64(10000000) << qint64(1666666) << 2.0 << medium << balanced;
        QTest::newRow("low") << 60 << 1.0 << true << QStringLiteral("low") << qint64(4000000) << qint64(666666) << 1.0
                             << medium << balanced;
        QTest::newRow("high") << 60 << 1.0 << true << high << qint64(20000000) << qint64(3333333) << 1.0 << medium
                              << balanced;
        QTest::newRow("unknown text counts as high") << 60 << 1.0 << true << QStringLiteral("ultra") << qint64(20000000)
                                                     << qint64(3333333) << 1.0 << medium << balanced;
        // "Low" does not match "low", so it gets the 20,000,000 of an unknown name and not
        // 4,000,000.
        QTest::newRow("names are case-sensitive") << 60 << 1.0 << true << QStringLiteral("Low") << qint64(20000000)
                                                  << qint64(3333333) << 1.0 << medium << balanced;
        // Turning adaptive quality off changes only priority and degradation; the bitrates match
        // the "high" row.
        QTest::newRow("fixed quality holds the resolution")
            << 60 << 1.0 << false << high << qint64(20000000) << qint64(3333333) << 1.0 << high << holdResolution;
        QTest::newRow("scale 0.4") << 15 << 0.4 << true << high << qint64(20000000) << qint64(3333333) << 2.5 << medium
                                   << balanced;
        // 1 / 0.1 would be 10, but the factor stops at 2.5, the value that 0.4 gives exactly.
        QTest::newRow("scale below 0.4 clamps to 2.5")
            << 15 << 0.1 << true << high << qint64(20000000) << qint64(3333333) << 2.5 << medium << balanced;
        // 1 / 1.5 is below 1 and would mean enlarging the picture, so the factor stays at 1.
        QTest::newRow("scale above 1 clamps to 1")
            << 15 << 1.5 << true << high << qint64(20000000) << qint64(3333333) << 1.0 << medium << balanced;
        // Zero has no inverse. It counts as no scaling and gives 1.0, unlike the small positive
        // 0.1, which gives 2.5.
        QTest::newRow("scale 0") << 15 << 0.0 << true << high << qint64(20000000) << qint64(3333333) << 1.0 << medium
                                 << balanced;
        QTest::newRow("negative scale") << 15 << -0.5 << true << high << qint64(20000000) << qint64(3333333) << 1.0
                                        << medium << balanced;
        // Comparisons with NaN are false, so a plain range check can let it slip through. The
        // expected factor is 1.0, as for zero.
        QTest::newRow("NaN scale") << 15 << nan << true << high << qint64(20000000) << qint64(3333333) << 1.0 << medium
                                   << balanced;
    }

    void parametersFollowTheSessionValues()
    {
        QFETCH(int, targetFps);
        QFETCH(double, resolutionScale);
        QFETCH(bool, adaptiveQuality);
        QFETCH(QString, audioQuality);

        const SenderParameterValues values =
            senderParametersFor(targetFps, resolutionScale, adaptiveQuality, audioQuality);
        // QTEST looks up the expected value in the named column of the current row, which is why
        // the output columns are not fetched above.
        QTEST(values.encoding.maxBitrate, "maxBitrate");
        QTEST(values.encoding.minBitrate, "minBitrate");
        // QCOMPARE needs both sides to have the same type, hence the cast from int.
        QCOMPARE(values.encoding.maxFramerate, double(targetFps));
        QTEST(values.encoding.scaleResolutionDownBy, "scaleDownBy");
        QTEST(values.encoding.priority, "priority");
        QTEST(values.degradationPreference, "degradation");
    }
};

QTEST_GUILESS_MAIN(TestSenderParameters)
#include "tst_sender_parameters.moc"
