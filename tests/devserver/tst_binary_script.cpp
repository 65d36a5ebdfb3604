/*
 * Checks that a DevServer can be scripted to answer with raw bytes. One test registers a script
 * through script(), fetches its path and compares body and content type; the other posts faulty
 * scripts to the control route and expects them to be refused. The server is started once and
 * reset before each test, so no script carries over.
 */
#include "support/dev_server.h"

#include <QTest>

using lumo::test::DevServer;

class TestBinaryScript final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorString())); }
    void init() { m_server.reset(); }

    // Bytes that are not UTF-8 (NUL, 0x80..0xFF) must arrive unchanged, not replaced.
    void binaryBodyArrivesByteForByte_data()
    {
        QTest::addColumn<QByteArray>("contentType"); // empty: none given
        QTest::addColumn<QByteArray>("expectedContentType");

        QTest::newRow("default type") << QByteArray() << QByteArray("application/octet-stream");
        QTest::newRow("own type") << QByteArray("image/png") << QByteArray("image/png");
    }

    void binaryBodyArrivesByteForByte()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, expectedContentType);

        QByteArray bytes;
        // Covers each byte value once, from 0xFF down to 0x00.
        for (int i = 0; i < 256; ++i) {
            bytes.append(static_cast<char>(255 - i));
        }
        DevServer::Script script;
        script.path = QStringLiteral("/ads/banner.png");
        script.binaryBody = bytes;
        // With no type given the header is left out entirely, so the server has to supply its
        // default.
        if (!contentType.isEmpty()) {
            script.headers.insert("Content-Type", contentType);
        }
        m_server.script(script);

        const DevServer::Response response = m_server.send("GET", QStringLiteral("/ads/banner.png"));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, bytes);
        QCOMPARE(response.headers.value("content-type"), expectedContentType);
    }

    void invalidBinaryScriptIsRejected_data()
    {
        QTest::addColumn<QByteArray>("script");

        QTest::newRow("not base64") << QByteArray(R"({"method":"GET","path":"/a","status":200,"rawBodyBase64":"a*b"})");
        QTest::newRow("not text") << QByteArray(R"({"method":"GET","path":"/a","status":200,"rawBodyBase64":[1]})");
        // "AA==" is valid Base64 for a single zero byte, so here and in the next row only the
        // second body member can be the reason for the refusal.
        QTest::newRow("with body") << QByteArray(
            R"({"method":"GET","path":"/a","status":200,"body":1,"rawBodyBase64":"AA=="})");
        QTest::newRow("with rawBody") << QByteArray(
            R"({"method":"GET","path":"/a","status":200,"rawBody":"x","rawBodyBase64":"AA=="})");
    }

    void invalidBinaryScriptIsRejected()
    {
        QFETCH(QByteArray, script);

        const DevServer::Response response = m_server.send("POST", QStringLiteral("/__test/script"), script);
        QCOMPARE(response.status, 400);
        // A 404 shows that the refused script was not registered; otherwise the path would answer
        // with the scripted 200.
        QCOMPARE(m_server.send("GET", QStringLiteral("/a")).status, 404);
    }

private:
    DevServer m_server;
};

QTEST_GUILESS_MAIN(TestBinaryScript)
#include "tst_binary_script.moc"
