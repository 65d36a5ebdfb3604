/*
 * Pins, byte for byte, the Turkish texts that hostStatusText, captureFailureText and
 * hostNoticeText produce, plus the kind that goes with a notice. Qt Test calls a slot's _data
 * function first to fill a table, then runs the slot once per row, and QFETCH pulls that row's
 * values out by column name. Rows are independent and the class holds no state, so their order
 * does not matter. The capture texts are checked twice, alone and as part of a status line, which
 * ties two of the functions together.
 */
#include "remote/host/host_session_texts.h"

#include <QTest>

using namespace lumo;

// Test table columns are stored by metatype, so an enum used in addColumn and QFETCH is registered
// here. The macro specialises a Qt template and must stay at global scope, hence the qualified
// names.
Q_DECLARE_METATYPE(lumo::HostStep)
Q_DECLARE_METATYPE(lumo::HostEvent)
Q_DECLARE_METATYPE(lumo::NoticeKind)
Q_DECLARE_METATYPE(lumo::CaptureFailure)

// The words the user has always read for each report: a changed byte shows here first.
class TestHostSessionTexts final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this table by the slot's name plus "_data": rename both or neither, or QFETCH
    // in statusLine has no data to read. Values in a row must follow the column order and match
    // the column types exactly.
    void statusLine_data()
    {
        QTest::addColumn<HostStep>("step");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("expected");
        // A typed variable, because the detail column accepts a QString and not a bare literal.
        const QString none;
        QTest::newRow("idle") << HostStep::idle << none << u"Paylasima baslamak icin oturum olusturun."_qs;
        QTest::newRow("creating") << HostStep::creatingSession << none << u"Oturum olusturuluyor..."_qs;
        QTest::newRow("ready") << HostStep::sessionReady << none << u"Kod ve sifreyi karsi tarafa verin."_qs;
        QTest::newRow("create failed names the error")
            << HostStep::createFailed << u"Sunucuya ulasilamadi"_qs << u"Oturum acilamadi: Sunucuya ulasilamadi"_qs;
        QTest::newRow("viewer resumed") << HostStep::viewerResumed << none
                                        << u"Bagli viewer oturumu detached pencereye tasindi."_qs;
        // Unlike createFailed and shareFailed, this step adds no prefix: the detail is the whole
        // line.
        QTest::newRow("refused shows the reason as the viewer got it")
            << HostStep::viewerRefused << u"Host baglanti istegini reddetti."_qs
            << u"Host baglanti istegini reddetti."_qs;
        QTest::newRow("share starting") << HostStep::shareStarting << none << u"Paylasim basliyor..."_qs;
        QTest::newRow("preparing screen") << HostStep::preparingScreen << none << u"Ekran hazirlaniyor..."_qs;
        QTest::newRow("share cancelled") << HostStep::shareCancelled << none << u"Ekran paylasimi iptal edildi."_qs;
        QTest::newRow("waiting for viewer") << HostStep::waitingForViewer << none << u"Karsi taraf bekleniyor..."_qs;
        // This row carries no CaptureFailure, so the detail itself follows "Basarilamadi: ". The
        // variant with a failure set is checked in captureFailure.
        QTest::newRow("share failed names the error")
            << HostStep::shareFailed << u"kaynak yok"_qs << u"Basarilamadi: kaynak yok"_qs;
        QTest::newRow("connecting") << HostStep::connecting << none << u"Baglanti kuruluyor..."_qs;
        QTest::newRow("connected") << HostStep::connected << none << u"Baglanti kuruldu, ekran paylasiliyor."_qs;
        QTest::newRow("ice failed") << HostStep::iceFailed << none << u"ICE baglantisi basarisiz!"_qs;
        QTest::newRow("connection lost") << HostStep::connectionLost << none << u"Baglanti kesildi."_qs;
    }
    void statusLine()
    {
        QFETCH(HostStep, step);
        QFETCH(QString, detail);
        QFETCH(QString, expected);
        // With nullopt as the failure, the text can depend on the step and detail alone.
        QCOMPARE(hostStatusText(HostStatus{step, detail, std::nullopt}), expected);
    }

    // An empty detail selects the fixed text of the failure; a non-empty one replaces it.
    void captureFailure_data()
    {
        QTest::addColumn<CaptureFailure>("failure");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("expected");
        const QString none;
        QTest::newRow("no source chosen")
            << CaptureFailure::noSourceChosen << none << u"Windows/macOS/Linux icin once ekran veya pencere secin."_qs;
        QTest::newRow("source not found") << CaptureFailure::sourceNotFound << none << u"Kaynak bulunamadi."_qs;
        QTest::newRow("capturer closed") << CaptureFailure::capturerClosed << none << u"Ekran yakalama kapatildi."_qs;
        QTest::newRow("listing failed") << CaptureFailure::listingFailed << none << u"Kaynaklar listelenemedi."_qs;
        QTest::newRow("capture failed") << CaptureFailure::captureFailed << none << u"Kaynak yakalanamadi."_qs;
        // The detail differs from the fixed "Kaynaklar listelenemedi." above, so falling back to
        // that text would fail this row.
        QTest::newRow("the backend's listing text passes through")
            << CaptureFailure::listingFailed << u"Ekranlar listelenemedi."_qs << u"Ekranlar listelenemedi."_qs;
        QTest::newRow("the backend's capture text passes through")
            << CaptureFailure::captureFailed << u"Kaynak artik mevcut degil."_qs << u"Kaynak artik mevcut degil."_qs;
        // Emptiness is tested without trimming: two spaces come back as two spaces, and the status
        // line becomes "Basarilamadi: " followed by both.
        QTest::newRow("a blank backend text is still the backend's")
            << CaptureFailure::captureFailed << u"  "_qs << u"  "_qs;
    }
    // A failed QCOMPARE returns from the slot, so the status line is compared only once the bare
    // text is right.
    void captureFailure()
    {
        QFETCH(CaptureFailure, failure);
        QFETCH(QString, detail);
        QFETCH(QString, expected);
        QCOMPARE(captureFailureText(failure, detail), expected);
        // A share that failed to capture shows the same words behind its status line's prefix.
        QCOMPARE(hostStatusText(HostStatus{HostStep::shareFailed, detail, failure}), u"Basarilamadi: "_qs + expected);
    }

    void notice_data()
    {
        QTest::addColumn<HostEvent>("event");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<NoticeKind>("kind");
        QTest::addColumn<QString>("expected");
        const QString none;
        QTest::newRow("session created") << HostEvent::sessionCreated << none << NoticeKind::success
                                         << u"Oturum olusturuldu!"_qs;
        // The notice stays fixed and carries no error text, while the status line for
        // HostStep::createFailed appends it.
        QTest::newRow("create failed") << HostEvent::createFailed << none << NoticeKind::error
                                       << u"Oturum acilamadi!"_qs;
        // Here the detail opens the sentence: "viewer" comes first, then " tarafi oturumu kayda
        // baslatti."
        QTest::newRow("peer started recording names who")
            << HostEvent::peerRecordingStarted << u"viewer"_qs << NoticeKind::info
            << u"viewer tarafi oturumu kayda baslatti."_qs;
        QTest::newRow("peer stopped recording names who") << HostEvent::peerRecordingStopped << u"viewer"_qs
                                                          << NoticeKind::info << u"viewer tarafi kaydi durdurdu."_qs;
        QTest::newRow("viewer left") << HostEvent::viewerLeft << none << NoticeKind::warning
                                     << u"Viewer baglantidan ayrildi."_qs;
        QTest::newRow("share failed") << HostEvent::shareFailed << none << NoticeKind::error
                                      << u"Paylasim baslatilamadi!"_qs;
        QTest::newRow("refreshed") << HostEvent::credentialsRefreshed << none << NoticeKind::success
                                   << u"Kod ve sifre yenilendi!"_qs;
        QTest::newRow("refresh failed names the error")
            << HostEvent::refreshFailed << u"HTTP 500"_qs << NoticeKind::error << u"Yenileme basarisiz: HTTP 500"_qs;
        QTest::newRow("remote connected")
            << HostEvent::remoteConnected << none << NoticeKind::success << u"Uzak baglanti kuruldu!"_qs;
        QTest::newRow("connection failed")
            << HostEvent::connectionFailed << none << NoticeKind::error << u"Baglanti kurulamadi!"_qs;
        // Same words as the status line for HostStep::connectionLost, but shown as a warning,
        // whereas connectionFailed is an error.
        QTest::newRow("connection lost") << HostEvent::connectionLost << none << NoticeKind::warning
                                         << u"Baglanti kesildi."_qs;
    }
    void notice()
    {
        QFETCH(HostEvent, event);
        QFETCH(QString, detail);
        QFETCH(NoticeKind, kind);
        QFETCH(QString, expected);
        const ShownNotice shown = hostNoticeText(HostNotice{event, detail});
        QCOMPARE(shown.text, expected);
        QCOMPARE(shown.kind, kind);
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include that follows is required
// because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHostSessionTexts)
#include "tst_host_session_texts.moc"
