/*
 * Checks two text functions: viewerStatusText, which turns a step and its detail into the status
 * line, and viewerNoticeText, which turns an event and its detail into a notice's words and kind.
 * Both checks are table driven: QTest runs the slot once per row of the matching _data slot and
 * hands the row over by column name. No session, server or widget is built, so a failing row
 * points at the wording itself. Long texts share one limit, 240 characters with the three dots
 * counted in.
 */
#include "remote/viewer/viewer_session_texts.h"

#include <QTest>

using namespace lumo;

// QTest stores table cells by metatype, so the enums used as columns are declared here, at global
// scope as the macro requires.
Q_DECLARE_METATYPE(lumo::ViewerStep)
Q_DECLARE_METATYPE(lumo::ViewerEvent)
Q_DECLARE_METATYPE(lumo::NoticeKind)

namespace {

// A host or server text far longer than a label lays out.
const QString kLongReason = QString(300, QLatin1Char('x'));
// 237 kept characters plus three dots make 240, the longest text shown; the 300-character reason
// loses its last 63.
const QString kLongReasonShown = QString(237, QLatin1Char('x')) + QStringLiteral("...");

} // namespace

// The words the user has always read for each report: a changed byte shows here first.
class TestViewerSessionTexts final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Cells are streamed in the order of the addColumn calls, and a cell of the wrong type or a
    // missing one stops the test. Steps without a detail get the null string.
    void statusLine_data()
    {
        QTest::addColumn<ViewerStep>("step");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("expected");
        const QString none;
        QTest::newRow("connecting") << ViewerStep::connecting << none << u"Baglaniyor..."_qs;
        QTest::newRow("validating") << ViewerStep::validating << none << u"Dogrulanıyor..."_qs;
        QTest::newRow("wrong credentials") << ViewerStep::wrongCredentials << none << u"Kod veya sifre hatali!"_qs;
        QTest::newRow("preparing") << ViewerStep::preparing << none << u"Baglanti hazirlaniyor..."_qs;
        QTest::newRow("opening signaling") << ViewerStep::openingSignaling << none << u"Sinyal kanali aciliyor..."_qs;
        QTest::newRow("resuming") << ViewerStep::resuming << none << u"Baglanti devam ettiriliyor..."_qs;
        QTest::newRow("awaiting host") << ViewerStep::awaitingHost << none << u"Host onayi bekleniyor..."_qs;
        QTest::newRow("connect failed names the error")
            << ViewerStep::connectFailed << u"HTTP 502"_qs << u"Baglanamadi: HTTP 502"_qs;
        // The limit covers the whole line, prefix included: "Baglanamadi: " takes 13 characters,
        // 224 of the error remain and the dots take 3, which makes 240 again.
        QTest::newRow("connect failed cuts a long error")
            << ViewerStep::connectFailed << kLongReason
            << QStringLiteral("Baglanamadi: ") + QString(224, QLatin1Char('x')) + QStringLiteral("...");
        QTest::newRow("restoring") << ViewerStep::restoring << none << u"Mevcut oturum geri aliniyor..."_qs;
        QTest::newRow("approved") << ViewerStep::approved << none << u"Onaylandi. Host ekran secimi yapiyor..."_qs;
        // The host's reason is the whole line, without a prefix, so the next row can keep 237
        // characters of it instead of 224.
        QTest::newRow("ended shows the host's reason")
            << ViewerStep::endedByHost << u"Host baglanti istegini reddetti."_qs
            << u"Host baglanti istegini reddetti."_qs;
        QTest::newRow("ended cuts a long reason") << ViewerStep::endedByHost << kLongReason << kLongReasonShown;
        // Pins the boundary: 240 characters pass unchanged, so the cut has to begin above 240 and
        // not at it.
        QTest::newRow("ended keeps a reason of exactly the limit")
            << ViewerStep::endedByHost << QString(240, QLatin1Char('y')) << QString(240, QLatin1Char('y'));
        QTest::newRow("host closed") << ViewerStep::hostClosed << none << u"Host baglantiyi kapatti."_qs;
        QTest::newRow("awaiting consent") << ViewerStep::awaitingConsent << none << u"Onay bekleniyor..."_qs;
        QTest::newRow("awaiting ice") << ViewerStep::awaitingIce << none << u"ICE baglantisi bekleniyor..."_qs;
        QTest::newRow("showing picture") << ViewerStep::showingPicture << none << u"Ekran goruntuleniyor."_qs;
        QTest::newRow("host unreachable")
            << ViewerStep::hostUnreachable << none << u"Baglanti basarisiz! Host'a ulasilamadi."_qs;
        QTest::newRow("failed") << ViewerStep::failed << none << u"Baglanti basarisiz!"_qs;
        QTest::newRow("connection lost") << ViewerStep::connectionLost << none << u"Baglanti kesildi."_qs;
        QTest::newRow("reconnecting") << ViewerStep::reconnecting << none << u"Baglanti yeniden kuruluyor..."_qs;
    }
    // The names and types fetched must match the columns of statusLine_data, because the lookup is
    // by name at run time.
    void statusLine()
    {
        QFETCH(ViewerStep, step);
        QFETCH(QString, detail);
        QFETCH(QString, expected);
        QCOMPARE(viewerStatusText(ViewerStatus{step, detail}), expected);
    }

    // Each row fixes the kind as well as the words: an end reported by the host is a warning,
    // while a failed connect is an error.
    void notice_data()
    {
        QTest::addColumn<ViewerEvent>("event");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<NoticeKind>("kind");
        QTest::addColumn<QString>("expected");
        const QString none;
        QTest::newRow("wrong credentials")
            << ViewerEvent::wrongCredentials << none << NoticeKind::error << u"Kod veya sifre hatali!"_qs;
        QTest::newRow("connect error") << ViewerEvent::connectError << none << NoticeKind::error
                                       << u"Baglanti hatasi!"_qs;
        QTest::newRow("ended shows the host's reason")
            << ViewerEvent::endedByHost << u"Host ekran paylasimini secmedi veya iptal etti."_qs << NoticeKind::warning
            << u"Host ekran paylasimini secmedi veya iptal etti."_qs;
        QTest::newRow("ended cuts a long reason")
            << ViewerEvent::endedByHost << kLongReason << NoticeKind::warning << kLongReasonShown;
        QTest::newRow("host left") << ViewerEvent::hostLeft << none << NoticeKind::warning
                                   << u"Host baglantidan ayrildi."_qs;
        // Digits are grouped in threes from the right, so a seven-digit code leaves a single digit
        // in front.
        QTest::newRow("connected groups the code")
            << ViewerEvent::connected << u"1234567"_qs << NoticeKind::success << u"1 234 567 baglandi!"_qs;
        QTest::newRow("connection failed")
            << ViewerEvent::connectionFailed << none << NoticeKind::error << u"Baglanti kurulamadi!"_qs;
        QTest::newRow("connection lost") << ViewerEvent::connectionLost << none << NoticeKind::warning
                                         << u"Baglanti kesildi."_qs;
    }
    void notice()
    {
        QFETCH(ViewerEvent, event);
        QFETCH(QString, detail);
        QFETCH(NoticeKind, kind);
        QFETCH(QString, expected);
        const ShownNotice shown = viewerNoticeText(ViewerNotice{event, detail});
        // QCOMPARE leaves the slot at the first mismatch, so a row with wrong words does not get
        // as far as reporting its kind.
        QCOMPARE(shown.text, expected);
        QCOMPARE(shown.kind, kind);
    }
};

// Only strings are compared, so a QCoreApplication without a display is enough. The moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestViewerSessionTexts)
#include "tst_viewer_session_texts.moc"
