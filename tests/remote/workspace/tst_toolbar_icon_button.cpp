/*
 * Clicks a shown button whose handler throws on the first tap, and checks that the exception ends
 * up in the collected errors and that the next click still reaches the handler.
 */
#include "core/async.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "support/uncaught_errors.h"

#include <QTest>

#include <optional>
#include <stdexcept>

using namespace lumo;

class TestToolbarIconButton final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function, so errors of one test don't count in the next.
    void init() { m_uncaught.emplace(); }

    void cleanup() { m_uncaught.reset(); }

    void aThrowingTapIsReportedAndTheButtonStillWorks()
    {
        ToolbarIconButton button(ToolbarGlyph::settings, QStringLiteral("Ayarlar"), Qt::white, 20);
        int taps = 0;
        button.setOnTap([&taps] {
            ++taps;
            if (taps == 1) {
                throw std::runtime_error("tap exploded");
            }
        });
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));

        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QCOMPARE(errors().size(), 1);
        QVERIFY2(errors().constFirst().contains(QStringLiteral("tap exploded")), qPrintable(errors().constFirst()));

        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(taps, 2);
        // Still one: the second tap ran without throwing, and the first error was not reported
        // again.
        QCOMPARE(errors().size(), 1);
    }

private:
    // Valid only between init and cleanup, since it dereferences the optional.
    [[nodiscard]] const QStringList &errors() const { return m_uncaught->errors(); }

    std::optional<test::UncaughtErrors> m_uncaught;
};

QTEST_MAIN(TestToolbarIconButton)
#include "tst_toolbar_icon_button.moc"
