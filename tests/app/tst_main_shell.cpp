#include "app/main_shell.h"
#include "app/register_services.h"
#include "app/service_locator.h"
#include "core/gradient_button.h"
#include "core/theme.h"
#include "remote/host/host_page.h"
#include "remote/host/host_page_parts.h"
#include "support/backend_fixture.h"

#include <QPointer>
#include <QTest>

using namespace lumo;

class TestMainShell final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    void init()
    {
        m_backend.reset();
        serviceLocator().reset();
    }

    void cleanup() { serviceLocator().reset(); }

    void hostPageIsPushedAndPoppedByItsBackButton()
    {
        registerServices();
        ThemeController theme;
        MainShell shell(theme);
        shell.resize(900, 700);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));

        auto *start = shell.findChild<GradientButton *>(QStringLiteral("startShareButton"));
        QCOMPARE(start->text(), QStringLiteral("Paylasimi Baslat"));
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(shell.pageCount(), 2);
        QPointer<HostPage> page = qobject_cast<HostPage *>(shell.currentPage());
        QVERIFY(page);

        QTest::mouseClick(page->findChild<HostIconButton *>(QStringLiteral("hostBack")), Qt::LeftButton);
        QCOMPARE(shell.pageCount(), 1);
        QCOMPARE(shell.currentPage()->objectName(), QStringLiteral("startPage"));
        QTRY_VERIFY(page.isNull());
    }

    void withoutTheSessionServiceTheStartPageStays()
    {
        ThemeController theme;
        MainShell shell(theme);
        QCOMPARE(shell.openHostPage(), nullptr);
        QCOMPARE(shell.pageCount(), 1);
    }

private:
    test::BackendFixture m_backend;
};

QTEST_MAIN(TestMainShell)
#include "tst_main_shell.moc"
