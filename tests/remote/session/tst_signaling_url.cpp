#include "remote/session/signaling_channel.h"

#include "core/build_info.h"
#include "core/api_client.h"
#include "support/test_env.h"

#include <QTest>
#include <QUrlQuery>

using lumo::SignalingChannel;

class TestSignalingUrl final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_config.resetProcessState(); }

    void urlFollowsBaseAddress_data();
    void urlFollowsBaseAddress();
    void emptyBaseFallsBackToDefault_data();
    void emptyBaseFallsBackToDefault();
    void unsafeSessionIdsAreRefused_data();
    void unsafeSessionIdsAreRefused();

private:
    lumo::test::IsolatedConfig m_config;
};

void TestSignalingUrl::urlFollowsBaseAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("expected");

    QTest::newRow("https, path and trailing slash: wss, base path dropped")
        << "https://api.example.test/api/"
        << "s-1"
        << "host"
        << "wss://api.example.test/ws/remote/s-1?role=host";
    QTest::newRow("http with explicit port keeps it") << "http://127.0.0.1:8080/api/"
                                                      << "abc"
                                                      << "viewer"
                                                      << "ws://127.0.0.1:8080/ws/remote/abc?role=viewer";
    QTest::newRow("explicit default port is still explicit") << "https://api.example.test:443"
                                                             << "abc"
                                                             << "host"
                                                             << "wss://api.example.test:443/ws/remote/abc?role=host";
    QTest::newRow("no port gives none") << "http://api.example.test"
                                        << "abc"
                                        << "host"
                                        << "ws://api.example.test/ws/remote/abc?role=host";
    QTest::newRow("other scheme kept") << "ftp://files.example.test:2121/x"
                                       << "abc"
                                       << "host"
                                       << "ftp://files.example.test:2121/ws/remote/abc?role=host";
    QTest::newRow("user info, query and fragment dropped") << "https://user:secret@api.example.test/base?token=t#frag"
                                                           << "abc"
                                                           << "viewer"
                                                           << "wss://api.example.test/ws/remote/abc?role=viewer";
    QTest::newRow("several trailing slashes") << "http://api.example.test:81///"
                                              << "abc"
                                              << "host"
                                              << "ws://api.example.test:81/ws/remote/abc?role=host";
    QTest::newRow("upper-case scheme") << "HTTPS://api.example.test"
                                       << "abc"
                                       << "host"
                                       << "wss://api.example.test/ws/remote/abc?role=host";
    QTest::newRow("ipv6 host") << "http://[::1]:9000"
                               << "abc"
                               << "host"
                               << "ws://[::1]:9000/ws/remote/abc?role=host";
    QTest::newRow("every token character passes unchanged") << "http://h.test"
                                                            << "A.z_0~9-"
                                                            << "host"
                                                            << "ws://h.test/ws/remote/A.z_0~9-?role=host";
    QTest::newRow("role is one query value, whatever it holds")
        << "http://h.test"
        << "abc"
        << "host&role=viewer"
        << "ws://h.test/ws/remote/abc?role=host%26role%3Dviewer";
}

void TestSignalingUrl::urlFollowsBaseAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, sessionId);
    QFETCH(QString, role);
    QFETCH(QString, expected);

    // As the channel resolves its configured address when it connects.
    const QUrl url = SignalingChannel::buildSignalingUrl(lumo::apiBaseUrl(nullptr, base), sessionId, role);

    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    QCOMPARE(QUrlQuery(url).allQueryItemValues(QStringLiteral("role"), QUrl::FullyDecoded), QStringList{role});
    QCOMPARE(url.userInfo(), QString());
}

void TestSignalingUrl::emptyBaseFallsBackToDefault_data()
{
    QTest::addColumn<QString>("base");
    QTest::newRow("only slashes") << "///";
    QTest::newRow("single slash") << "/";
}

void TestSignalingUrl::emptyBaseFallsBackToDefault()
{
    QFETCH(QString, base);
    const QUrl fallback(QString::fromUtf8(lumo::build::kDefaultBaseUrl));
    const QUrl url = SignalingChannel::buildSignalingUrl(lumo::apiBaseUrl(nullptr, base), QStringLiteral("abc"),
                                                         QStringLiteral("host"));

    QVERIFY(!fallback.host().isEmpty());
    QCOMPARE(url.host(), fallback.host());
    QCOMPARE(url.scheme(), fallback.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QCOMPARE(url.path(), QStringLiteral("/ws/remote/abc"));
}

void TestSignalingUrl::unsafeSessionIdsAreRefused_data()
{
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<bool>("isValid");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash adds a segment") << "a/b" << false;
    QTest::newRow("dot segment") << "." << false;
    QTest::newRow("dot-dot segment climbs the path") << ".." << false;
    QTest::newRow("encoded slash") << "a%2Fb" << false;
    QTest::newRow("query inside the id") << "a?role=host" << false;
    QTest::newRow("fragment inside the id") << "a#b" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("line break") << "a\nb" << false;
    QTest::newRow("non-ascii letter") << QStringLiteral("s\u00fc") << false;
    QTest::newRow("129 characters") << QString(129, QLatin1Char('a')) << false;
    QTest::newRow("128 characters") << QString(128, QLatin1Char('a')) << true;
    QTest::newRow("uuid") << "3f2b7c1e-9d4a-4b8e-a1c2-0e5f6a7b8c9d" << true;
    QTest::newRow("three dots is a plain name") << "..." << true;
}

void TestSignalingUrl::unsafeSessionIdsAreRefused()
{
    QFETCH(QString, sessionId);
    QFETCH(bool, isValid);

    QCOMPARE(SignalingChannel::isValidSessionId(sessionId), isValid);
    const QUrl url =
        SignalingChannel::buildSignalingUrl(QStringLiteral("http://h.test"), sessionId, QStringLiteral("host"));
    QCOMPARE(url.isEmpty(), !isValid);
    if (isValid) {
        QCOMPARE(url.path(QUrl::FullyEncoded), QStringLiteral("/ws/remote/") + sessionId);
    }
}

QTEST_GUILESS_MAIN(TestSignalingUrl)
#include "tst_signaling_url.moc"
