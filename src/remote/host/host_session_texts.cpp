/*
 * Turns what a session reports, a status step or a one-off event, into the Turkish sentence the
 * user reads, adding the report's detail where the sentence has room for it. The functions are
 * lookups without state. A failed share goes from hostStatusText on to captureFailureText, which
 * prefers the backend's own text. The wording matters beyond display: hostStatusTone picks the
 * chip's colour by searching a status sentence for words such as "kuruldu", so rewording a
 * sentence can recolour the chip.
 */
#include "remote/host/host_session_texts.h"

namespace lumo {

QString hostStatusText(const HostStatus &status)
{
    // There is no default label, so a compiler that checks enum switches can point out a step
    // added without words.
    switch (status.step) {
    case HostStep::idle:
        return QStringLiteral("Paylasima baslamak icin oturum olusturun.");
    case HostStep::creatingSession:
        return QStringLiteral("Oturum olusturuluyor...");
    case HostStep::sessionReady:
        return QStringLiteral("Kod ve sifreyi karsi tarafa verin.");
    case HostStep::createFailed:
        return QStringLiteral("Oturum acilamadi: ") + status.detail;
    case HostStep::viewerResumed:
        return QStringLiteral("Bagli viewer oturumu detached pencereye tasindi.");
    case HostStep::viewerRefused:
        // The same words the viewer was told.
        return status.detail;
    case HostStep::shareStarting:
        return QStringLiteral("Paylasim basliyor...");
    case HostStep::preparingScreen:
        return QStringLiteral("Ekran hazirlaniyor...");
    case HostStep::shareCancelled:
        return QStringLiteral("Ekran paylasimi iptal edildi.");
    case HostStep::waitingForViewer:
        return QStringLiteral("Karsi taraf bekleniyor...");
    // With a capture failure set and an empty detail, sourceNotFound reads "Basarilamadi: Kaynak
    // bulunamadi."; without a capture failure the detail is appended as it is, even when empty.
    case HostStep::shareFailed:
        return QStringLiteral("Basarilamadi: ") +
               (status.capture ? captureFailureText(*status.capture, status.detail) : status.detail);
    case HostStep::connecting:
        return QStringLiteral("Baglanti kuruluyor...");
    case HostStep::connected:
        return QStringLiteral("Baglanti kuruldu, ekran paylasiliyor.");
    case HostStep::iceFailed:
        return QStringLiteral("ICE baglantisi basarisiz!");
    case HostStep::connectionLost:
        return QStringLiteral("Baglanti kesildi.");
    }
    // Reached only by a value that matches no case; the status line is then empty.
    return {};
}

// Gives the kind along with the words, so the severity of each event is decided here and not by
// the caller. The detail becomes part of the sentence only for the peer's recording and a failed
// refresh.
ShownNotice hostNoticeText(const HostNotice &notice)
{
    switch (notice.event) {
    case HostEvent::sessionCreated:
        return {NoticeKind::success, QStringLiteral("Oturum olusturuldu!")};
    case HostEvent::createFailed:
        return {NoticeKind::error, QStringLiteral("Oturum acilamadi!")};
    case HostEvent::peerRecordingStarted:
        return {NoticeKind::info, notice.detail + QStringLiteral(" tarafi oturumu kayda baslatti.")};
    case HostEvent::peerRecordingStopped:
        return {NoticeKind::info, notice.detail + QStringLiteral(" tarafi kaydi durdurdu.")};
    case HostEvent::viewerLeft:
        return {NoticeKind::warning, QStringLiteral("Viewer baglantidan ayrildi.")};
    case HostEvent::shareFailed:
        return {NoticeKind::error, QStringLiteral("Paylasim baslatilamadi!")};
    case HostEvent::credentialsRefreshed:
        return {NoticeKind::success, QStringLiteral("Kod ve sifre yenilendi!")};
    case HostEvent::refreshFailed:
        return {NoticeKind::error, QStringLiteral("Yenileme basarisiz: ") + notice.detail};
    case HostEvent::remoteConnected:
        return {NoticeKind::success, QStringLiteral("Uzak baglanti kuruldu!")};
    case HostEvent::connectionFailed:
        return {NoticeKind::error, QStringLiteral("Baglanti kurulamadi!")};
    case HostEvent::connectionLost:
        return {NoticeKind::warning, QStringLiteral("Baglanti kesildi.")};
    }
    return {};
}

QString captureFailureText(CaptureFailure failure, const QString &detail)
{
    // The backend's text wins whatever the failure is; the switch below serves failures that came
    // without one.
    if (!detail.isEmpty()) {
        return detail;
    }
    switch (failure) {
    case CaptureFailure::noSourceChosen:
        return QStringLiteral("Windows/macOS/Linux icin once ekran veya pencere secin.");
    case CaptureFailure::sourceNotFound:
        return QStringLiteral("Kaynak bulunamadi.");
    case CaptureFailure::capturerClosed:
        return QStringLiteral("Ekran yakalama kapatildi.");
    case CaptureFailure::listingFailed:
        return QStringLiteral("Kaynaklar listelenemedi.");
    case CaptureFailure::captureFailed:
        return QStringLiteral("Kaynak yakalanamadi.");
    }
    return {};
}

} // namespace lumo
