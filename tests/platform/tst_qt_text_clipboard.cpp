#include "platform/clipboard/linux/qt_text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTest>

#include <signal.h>

#include <cstdio>
#include <cstring>

using lumo::platform::QtTextClipboard;

namespace {

constexpr int kTimeoutMs = 15000;
constexpr char kHelperFlag[] = "--clipboard-helper";

// The other program on the desktop: this binary started again as a plain Qt client of the same
// X server. "own <base64>" puts the text on CLIPBOARD and serves it until killed; "own-data" puts
// something that is not text there; "read" prints what CLIPBOARD holds as Base64 and ends.
int runHelper(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QByteArray mode = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (mode == "read") {
        QtTextClipboard seam;
        const std::optional<std::u16string> text = seam.text();
        std::printf("%s\n", text ? QString::fromStdU16String(*text).toUtf8().toBase64().constData() : "none");
        return 0;
    }
    if (mode == "own" && argc > 3) {
        clipboard->setText(QString::fromUtf8(QByteArray::fromBase64(argv[3])), QClipboard::Clipboard);
    } else if (mode == "own-data") {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("application/x-lumo-test"), QByteArray("not text"));
        clipboard->setMimeData(data, QClipboard::Clipboard);
    } else {
        return 2;
    }
    if (!clipboard->ownsClipboard()) {
        return 3;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}

} // namespace

// The Linux clipboard seam against a real X server (Xvfb): text crosses the CLIPBOARD selection
// between this process and another X client, both ways, exactly as it was.
class TestQtTextClipboard final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void crossesBetweenPrograms_data();
    void crossesBetweenPrograms();
    void clipboardWithoutTextReadsEmpty();
    void ownerIsAskedOncePerChange();

private:
    // Starts the helper owning CLIPBOARD; false when it didn't get there.
    bool startOwner(const QStringList &arguments);

    QProcess m_owner;
};

void TestQtTextClipboard::cleanup()
{
    if (m_owner.state() != QProcess::NotRunning) {
        m_owner.kill();
        m_owner.waitForFinished(kTimeoutMs);
    }
}

bool TestQtTextClipboard::startOwner(const QStringList &arguments)
{
    m_owner.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kHelperFlag)} + arguments);
    return QTest::qWaitFor([&] { return m_owner.canReadLine() || m_owner.state() == QProcess::NotRunning; },
                           kTimeoutMs) &&
           m_owner.readLine().trimmed() == "ready";
}

void TestQtTextClipboard::crossesBetweenPrograms_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << QStringLiteral("merhaba");
    QTest::newRow("white space kept at both ends") << QStringLiteral("  iki bosluk \t\n");
    QTest::newRow("lines and tabs") << QStringLiteral("bir\r\niki\n\tuc");
    QTest::newRow("Turkish, CJK and an emoji") << QString::fromUtf8("çğıöşü ÇĞİÖŞÜ 漢字 😀");
    QTest::newRow("sixty kilobytes") << QString(60 * 1024, QLatin1Char('k'));
}

void TestQtTextClipboard::crossesBetweenPrograms()
{
    QFETCH(QString, text);
    QtTextClipboard seam;

    // Another program copied: this one reads it.
    QVERIFY(startOwner({QStringLiteral("own"), QString::fromLatin1(text.toUtf8().toBase64())}));
    const std::optional<std::u16string> read = seam.text();
    QVERIFY(read.has_value());
    QCOMPARE(QString::fromStdU16String(*read), text);

    // This one writes: the other program reads it, while this one serves the selection.
    QVERIFY(seam.setText(text.toStdU16String()));
    // The earlier owner goes: had this one not taken the clipboard over, the reader would find nothing.
    cleanup();
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHelperFlag), QStringLiteral("read")});
    QVERIFY(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, kTimeoutMs));
    QCOMPARE(reader.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(reader.readAllStandardOutput().trimmed())), text);
}

void TestQtTextClipboard::clipboardWithoutTextReadsEmpty()
{
    QVERIFY(startOwner({QStringLiteral("own-data")}));
    QtTextClipboard seam;
    const std::optional<std::u16string> read = seam.text();
    QVERIFY(read.has_value());
    QVERIFY(read->empty());
}

void TestQtTextClipboard::ownerIsAskedOncePerChange()
{
    QtTextClipboard seam;
    const auto own = [this](const QString &text) {
        return startOwner({QStringLiteral("own"), QString::fromLatin1(text.toUtf8().toBase64())});
    };
    QVERIFY(own(QStringLiteral("birinci")));
    QCOMPARE(seam.text(), std::optional<std::u16string>(u"birinci"));

    // An owner that can't answer (hung, stopped) must not be waited on at every poll.
    QCOMPARE(::kill(pid_t(m_owner.processId()), SIGSTOP), 0);
    const std::optional<std::u16string> whileStopped = seam.text();
    ::kill(pid_t(m_owner.processId()), SIGCONT);
    QCOMPARE(whileStopped, std::optional<std::u16string>(u"birinci"));

    // A new owner is seen at the next read after the X server told of it.
    cleanup();
    QVERIFY(own(QStringLiteral("ikinci")));
    QVERIFY(QTest::qWaitFor([&] { return seam.text() == std::optional<std::u16string>(u"ikinci"); }, kTimeoutMs));
    // And an owner that went away leaves an empty clipboard.
    cleanup();
    QVERIFY(QTest::qWaitFor([&] { return seam.text() == std::optional<std::u16string>(u""); }, kTimeoutMs));
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kHelperFlag) == 0) {
        return runHelper(argc, argv);
    }
    QGuiApplication app(argc, argv);
    TestQtTextClipboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qt_text_clipboard.moc"
