/*
 * Turns what a session reports into words for the user: a status line for the view, and a kind
 * with a text for a toast. Both functions are stateless switches over an enum, so the same report
 * gives the same words. Most cases have fixed wording and ignore the detail; where free text is
 * passed on, it is shortened first.
 */
#include "remote/viewer/viewer_session_texts.h"

#include "remote/session/session_code_format.h"

namespace lumo {

namespace {

// Texts from the peer or the server are shown in a label and a toast: a megabyte of it would
// stall the layout.
QString shownText(const QString &text)
{
    // Counts UTF-16 units and includes the dots: 240 units pass unchanged, 241 become the first
    // 237 plus "...".
    constexpr int kMaxShown = 240;
    return text.size() <= kMaxShown ? text : text.left(kMaxShown - 3) + QStringLiteral("...");
}

} // namespace

// The wording also steers the view: while a session isn't busy, isPreparingStatus() searches this
// text for fragments such as "onay" or "hazirlan", so rewording a step can change which face is
// shown.
QString viewerStatusText(const ViewerStatus &status)
{
    switch (status.step) {
    case ViewerStep::connecting:
        return QStringLiteral("Baglaniyor...");
    case ViewerStep::validating:
        return QStringLiteral("Dogrulanıyor...");
    case ViewerStep::wrongCredentials:
        return QStringLiteral("Kod veya sifre hatali!");
    case ViewerStep::preparing:
        return QStringLiteral("Baglanti hazirlaniyor...");
    case ViewerStep::openingSignaling:
        return QStringLiteral("Sinyal kanali aciliyor...");
    case ViewerStep::resuming:
        return QStringLiteral("Baglanti devam ettiriliyor...");
    case ViewerStep::awaitingHost:
        return QStringLiteral("Host onayi bekleniyor...");
    case ViewerStep::connectFailed:
        // The prefix is joined before the cut, so both share the 240 units and a long detail loses
        // its end, not the prefix.
        return shownText(QStringLiteral("Baglanamadi: ") + status.detail);
    case ViewerStep::restoring:
        return QStringLiteral("Mevcut oturum geri aliniyor...");
    case ViewerStep::approved:
        return QStringLiteral("Onaylandi. Host ekran secimi yapiyor...");
    case ViewerStep::endedByHost:
        return shownText(status.detail);
    case ViewerStep::hostClosed:
        return QStringLiteral("Host baglantiyi kapatti.");
    case ViewerStep::awaitingConsent:
        return QStringLiteral("Onay bekleniyor...");
    case ViewerStep::awaitingIce:
        return QStringLiteral("ICE baglantisi bekleniyor...");
    case ViewerStep::showingPicture:
        return QStringLiteral("Ekran goruntuleniyor.");
    case ViewerStep::hostUnreachable:
        return QStringLiteral("Baglanti basarisiz! Host'a ulasilamadi.");
    case ViewerStep::failed:
        return QStringLiteral("Baglanti basarisiz!");
    case ViewerStep::connectionLost:
        return QStringLiteral("Baglanti kesildi.");
    case ViewerStep::reconnecting:
        return QStringLiteral("Baglanti yeniden kuruluyor...");
    }
    // There is no default case, so a compiler can warn about a new step without a text.
    return {};
}

ShownNotice viewerNoticeText(const ViewerNotice &notice)
{
    switch (notice.event) {
    case ViewerEvent::wrongCredentials:
        return {NoticeKind::error, QStringLiteral("Kod veya sifre hatali!")};
    case ViewerEvent::connectError:
        return {NoticeKind::error, QStringLiteral("Baglanti hatasi!")};
    case ViewerEvent::endedByHost:
        return {NoticeKind::warning, shownText(notice.detail)};
    case ViewerEvent::hostLeft:
        return {NoticeKind::warning, QStringLiteral("Host baglantidan ayrildi.")};
    case ViewerEvent::connected:
        // Grouped as the tab and the window title show it.
        return {NoticeKind::success, formatSessionCode(notice.detail) + QStringLiteral(" baglandi!")};
    case ViewerEvent::connectionFailed:
        return {NoticeKind::error, QStringLiteral("Baglanti kurulamadi!")};
    case ViewerEvent::connectionLost:
        return {NoticeKind::warning, QStringLiteral("Baglanti kesildi.")};
    }
    // As above, reached only by a value outside the listed events.
    return {};
}

} // namespace lumo
