/*
 * Runs the real main window against a test backend and follows an update check from its trigger to
 * what the user sees. Before each test, init() resets the backend and builds a new update service,
 * which the test hands to RootApp through ShellServices. One test clicks the title bar button, the
 * other stores a session and emits the shell's login signal. Both then poll the overlay host,
 * because the answers arrive through the event loop.
 */
#include "account/account_fixture.h"
#include "app/main_shell.h"
#include "app/root_app.h"
#include "core/access_token.h"
#include "portal/desktop_update_service.h"
#include "support/await.h"
#include "ui/overlay_host.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <memory>

using namespace lumo;
using namespace std::chrono_literals;

namespace {

// Searches the accessibility tree breadth first and returns the first button with exactly this
// accessible name, or nullptr. The widget type is checked before the cast, since an accessible
// object need not be a widget.
QWidget *findButton(QWidget *root, const QString &name)
{
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(root)};
    while (!pending.isEmpty()) {
        QAccessibleInterface *node = pending.takeFirst();
        // Both the root query and child() can return null, so null entries are dropped here.
        if (node == nullptr) {
            continue;
        }
        if (node->role() == QAccessible::Button && node->text(QAccessible::Name) == name && node->object() != nullptr &&
            node->object()->isWidgetType()) {
            return static_cast<QWidget *>(node->object());
        }
        for (int i = 0; i < node->childCount(); ++i) {
            pending << node->child(i);
        }
    }
    return nullptr;
}

// isVisible() also requires visible ancestors, so a matching label inside a hidden panel does not
// count.
bool showsText(const QWidget *root, const QString &text)
{
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    return std::any_of(labels.cbegin(), labels.cend(),
                       [&text](const QLabel *label) { return label->isVisible() && label->text() == text; });
}

} // namespace

// The main window wires the update: the gate starts the timers after the first frame, "Guncelle"
// runs a manual check whose outcome shows in the window's content area, and a login runs the
// required-version check.
class TestUpdateWiring final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.backend.server.errorString())); }

    void init()
    {
        m_backend.reset();
        m_service =
            std::make_shared<DesktopUpdateService>(m_backend.backend.accountClient(), m_backend.backend.config.token,
                                                   m_backend.backend.config.preferences, nullptr);
        // Equal to the version the sample offers and lower than the 1.4 that the login test
        // requires.
        m_service->setRunningVersion(QStringLiteral("1.2.17"));
        m_service->setEndProcess([](int) {});
        m_service->setOpenUrl([](const QUrl &) { return true; });
    }

    // Runs after the test function has returned, so the RootApp that shared the service is already
    // destroyed.
    void cleanup() { m_service.reset(); }

    void titleBarButtonRunsManualCheck()
    {
        ShellServices services;
        services.updates = m_service;
        RootApp root(std::nullopt, services);
        root.resize(1100, 760);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QTRY_VERIFY(m_service->areTimersRunning());

        QWidget *update = findButton(&root, QStringLiteral("Guncelle"));
        QVERIFY(update != nullptr);
        QTest::mouseClick(update, Qt::LeftButton);
        // The sample offers 1.2.17, switched off.
        QTRY_VERIFY(showsText(root.overlayHost(), QStringLiteral("Şu an için uygulama güncellemesi sunulmuyor.")));
    }

    void loginRunsRequiredCheck()
    {
        const auto account = m_backend.createAccount(QStringLiteral("grace@example.com"), QStringLiteral("Grace"),
                                                     QStringLiteral("Parola123!"));
        const QMap<QByteArray, QByteArray> json{{"Content-Type", "application/json"}};
        const Json login{{"email", account.email.toStdString()}, {"password", account.password.toStdString()}};
        const auto reply = m_backend.backend.server.send("POST", QStringLiteral("/api/auth/login"),
                                                         QByteArray::fromStdString(login.dump()), json);
        QCOMPARE(reply.status, 200);
        // The requirement must be on the server before the login signal triggers the check; 1.4 is
        // above the running 1.2.17, which makes the update mandatory.
        QCOMPARE(m_backend.backend.server
                     .send("POST", QStringLiteral("/__test/required-desktop-version"),
                           QByteArray(R"({"requiredVersion":"1.4"})"), json)
                     .status,
                 204);

        ShellServices services;
        services.updates = m_service;
        // The same token object that the service got in init(), so a session saved through it is
        // visible to both.
        services.token = m_backend.backend.config.token;
        RootApp root(std::nullopt, services, nullptr, 1ms);
        root.resize(1100, 760);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QTRY_VERIFY(root.shell() != nullptr);

        // The session is stored before the signal goes out, so the check it starts finds the user
        // logged in.
        test::await(m_backend.backend.config.token->saveAccountSession(
            QString::fromStdString(reply.json()["accessToken"].get<std::string>()), QStringLiteral("Grace")));
        Q_EMIT root.shell()->refreshedAfterLogin();
        // No usable Windows download in the sample: the prompt that can only close the application.
        QTRY_VERIFY(findButton(root.overlayHost(), QStringLiteral("Uygulamayı kapat")) != nullptr);
        QVERIFY(m_service->isMandatoryFlowActive());
    }

private:
    test::AccountFixture m_backend;
    std::shared_ptr<DesktopUpdateService> m_service;
};

QTEST_MAIN(TestUpdateWiring)
#include "tst_update_wiring.moc"
