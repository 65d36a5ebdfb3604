#include "core/async.h"
#include "remote/workspace/toolbar_icon_button.h"

#include <QTest>

#include <stdexcept>

using namespace lumo;

class TestToolbarIconButton final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_errors.clear();
        setUncaughtErrorHandler([this](const QString &error, const QString &) { m_errors.append(error); });
    }

    void cleanup() { setUncaughtErrorHandler({}); }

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
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.constFirst().contains(QStringLiteral("tap exploded")), qPrintable(m_errors.constFirst()));

        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(taps, 2);
        QCOMPARE(m_errors.size(), 1);
    }

private:
    QStringList m_errors;
};

QTEST_MAIN(TestToolbarIconButton)
#include "tst_toolbar_icon_button.moc"
