/*
 * Checks how a viewer's status fields decide which face it shows, and then exercises the resuming,
 * error and connecting views and the session banner directly, with no session behind them. The
 * table tests come in pairs: the slot ending in _data adds columns and rows, and Qt Test runs the
 * slot of the same name once per row, where it fetches the values by column name. Each test builds
 * its own widgets, so nothing carries over between them. Tests about animation or clicks show a
 * window and wait until it is exposed, while those about text, clamping and height work on widgets
 * that are never shown.
 */
#include "remote/viewer/viewer_view_parts.h"

#include "ui/outlined_action_button.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

// Makes ViewerFace usable as a column of a test table, whose cells are stored by metatype. The
// macro has to stand at global scope, hence the qualified name.
Q_DECLARE_METATYPE(lumo::ViewerFace)

using namespace lumo;

class TestViewerViewParts final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chooseFace_data();
    void chooseFace();
    void resumingViewFallsBackToResumeMessage();
    void errorViewCloseButtonRequestsClose();
    void loadingFacesAnimateOnlyWhileShown();
    void bannerSpinsOnlyWithoutProgress_data();
    void bannerSpinsOnlyWithoutProgress();
    void bannerClampsProgressFromOutside_data();
    void bannerClampsProgressFromOutside();
    void bannerKeepsToTwoLinesAlongBottomEdge();
};

void TestViewerViewParts::chooseFace_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("resumed");
    QTest::addColumn<ViewerFace>("face");

    const QString start = QStringLiteral("Baglaniyor...");
    const QString ice = QStringLiteral("ICE baglantisi bekleniyor...");
    // Both start rows are busy, so resumed alone makes the difference between them. The idle rows
    // that follow show that a preparing text is enough without the busy flag.
    QTest::newRow("start busy: connecting") << start << true << false << false << false << ViewerFace::connecting;
    QTest::newRow("start busy resumed: resuming") << start << true << false << false << true << ViewerFace::resuming;
    // The text holds one dotless i among otherwise plain letters, and it has to be recognised in
    // exactly this spelling.
    QTest::newRow("validation with dotless i, idle: connecting")
        << QStringLiteral("Dogrulanıyor...") << false << false << false << false << ViewerFace::connecting;
    QTest::newRow("preparing, idle: connecting")
        << QStringLiteral("Baglanti hazirlaniyor...") << false << false << false << false << ViewerFace::connecting;
    QTest::newRow("signaling, idle: connecting")
        << QStringLiteral("Sinyal kanali aciliyor...") << false << false << false << false << ViewerFace::connecting;
    QTest::newRow("waiting for host consent, idle: connecting")
        << QStringLiteral("Host onayi bekleniyor...") << false << false << false << false << ViewerFace::connecting;
    QTest::newRow("host picks a screen, idle: connecting")
        << QStringLiteral("Onaylandi. Host ekran secimi yapiyor...") << false << false << false << false
        << ViewerFace::connecting;
    QTest::newRow("host picks a screen, idle resumed: resuming")
        << QStringLiteral("Onaylandi. Host ekran secimi yapiyor...") << false << false << false << true
        << ViewerFace::resuming;
    QTest::newRow("consent pending, idle: connecting")
        << QStringLiteral("Onay bekleniyor...") << false << false << false << false << ViewerFace::connecting;
    QTest::newRow("step in capitals still matches")
        << QStringLiteral("SINYAL KANALI ACILIYOR...") << false << false << false << false << ViewerFace::connecting;
    // Waiting for ICE does not count as a preparing text. Idle it leaves the picture face, and in
    // the next row only the busy flag brings the connecting face back.
    QTest::newRow("ice wait, idle: picture") << ice << false << false << false << false << ViewerFace::picture;
    QTest::newRow("ice wait, busy: connecting") << ice << true << false << false << false << ViewerFace::connecting;
    QTest::newRow("empty status, idle: picture")
        << QString() << false << false << false << false << ViewerFace::picture;
    QTest::newRow("connected: picture") << QStringLiteral("Ekran goruntuleniyor.") << false << false << true << false
                                        << ViewerFace::picture;
    // From here on the rows fix the precedence: failed wins over connected, connected wins over
    // busy and over a preparing text, and resumed only chooses between the two loading faces.
    QTest::newRow("connected beats a preparing text and busy")
        << QStringLiteral("Baglanti hazirlaniyor...") << true << false << true << false << ViewerFace::picture;
    QTest::newRow("failed beats busy") << QStringLiteral("Kod veya sifre hatali!") << true << true << false << false
                                       << ViewerFace::error;
    QTest::newRow("failed beats resumed and a preparing text")
        << QStringLiteral("Dogrulanıyor...") << true << true << false << true << ViewerFace::error;
    QTest::newRow("failed beats connected") << ice << false << true << true << false << ViewerFace::error;
}

void TestViewerViewParts::chooseFace()
{
    QFETCH(QString, status);
    QFETCH(bool, busy);
    QFETCH(bool, failed);
    QFETCH(bool, connected);
    QFETCH(bool, resumed);
    QFETCH(ViewerFace, face);

    ViewerViewModel model;
    model.statusText = status;
    model.busy = busy;
    model.failed = failed;
    model.connected = connected;
    model.resumed = resumed;
    QCOMPARE(chooseViewerFace(model), face);
    // The two functions must agree: a status counts as preparing exactly when a loading face is
    // chosen. In the row that is connected, busy and has a preparing text, the face is picture, so
    // isPreparingStatus has to say false despite the text.
    const bool preparing = face == ViewerFace::connecting || face == ViewerFace::resuming;
    QCOMPARE(isPreparingStatus(model), preparing);
}

void TestViewerViewParts::resumingViewFallsBackToResumeMessage()
{
    const QString fallback = QStringLiteral("Mevcut oturum geri aliniyor...");
    ViewerResumingView view;
    view.setStatusText(QString());
    QCOMPARE(view.shownText(), fallback);
    QCOMPARE(view.accessibleName(), fallback);

    view.setStatusText(QStringLiteral("Baglaniyor..."));
    QCOMPARE(view.shownText(), QStringLiteral("Baglaniyor..."));

    // Clearing the text after a real one must bring the fallback back, in the visible text and in
    // the accessible name alike, instead of leaving the last status standing.
    view.setStatusText(QString());
    QCOMPARE(view.shownText(), fallback);
    QCOMPARE(view.accessibleName(), fallback);
}

void TestViewerViewParts::errorViewCloseButtonRequestsClose()
{
    ViewerErrorView view;
    view.setStatusText(QStringLiteral("Kod veya sifre hatali!"));
    view.resize(600, 400);
    view.show();
    // The click below aims at the middle of the button, so the window has to be up and the view
    // laid out before the button's rectangle is used.
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    OutlinedActionButton *button = view.closeButton();
    QCOMPARE(button->text(), QStringLiteral("Sekmeyi Kapat"));
    QVERIFY(button->isEnabled());
    // The spy is connected before the click because it counts only what is emitted from then on.
    QSignalSpy closes(&view, &ViewerErrorView::closeRequested);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    QCOMPARE(closes.count(), 1);
}

void TestViewerViewParts::loadingFacesAnimateOnlyWhileShown()
{
    // A face left behind a shown picture must not keep repainting.
    QWidget window;
    window.resize(640, 480);
    auto *connecting = new ViewerConnectingView(&window);
    auto *resuming = new ViewerResumingView(&window);
    // No layout manages the two faces, so each gets the window's full rectangle by hand.
    connecting->setGeometry(window.rect());
    resuming->setGeometry(window.rect());
    QVERIFY(!connecting->isAnimating());
    QVERIFY(!resuming->isAnimating());

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(connecting->isAnimating());
    QVERIFY(resuming->isAnimating());

    connecting->hide();
    resuming->hide();
    QVERIFY(!connecting->isAnimating());
    QVERIFY(!resuming->isAnimating());

    connecting->show();
    resuming->show();
    QVERIFY(connecting->isAnimating());
    QVERIFY(resuming->isAnimating());

    // Hiding the window leaves the faces' own hidden flags unset, yet they are no longer visible.
    // The animation therefore has to follow real visibility and not just a call of hide() on the
    // face itself.
    window.hide();
    QVERIFY(!connecting->isAnimating());
    QVERIFY(!resuming->isAnimating());
}

void TestViewerViewParts::bannerSpinsOnlyWithoutProgress_data()
{
    // An optional keeps a missing progress apart from a progress of 0.0: the first turns the ring,
    // the second shows an empty ring that stands still.
    QTest::addColumn<std::optional<double>>("progress");
    QTest::addColumn<bool>("spinning");

    QTest::newRow("no progress turns") << std::optional<double>() << true;
    QTest::newRow("partial progress stands") << std::optional<double>(0.4) << false;
    QTest::newRow("full progress stands") << std::optional<double>(1.0) << false;
    QTest::newRow("zero progress stands") << std::optional<double>(0.0) << false;
}

void TestViewerViewParts::bannerSpinsOnlyWithoutProgress()
{
    QFETCH(std::optional<double>, progress);
    QFETCH(bool, spinning);

    QWidget window;
    window.resize(640, 480);
    auto *banner = new SessionBanner(&window);
    banner->setBanner(QStringLiteral("Dosya gonderiliyor..."), progress, false);
    // Even without a progress nothing turns yet, since the window around the banner has not been
    // shown.
    QVERIFY(!banner->isSpinning());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(banner->isSpinning(), spinning);

    // Hiding stops the ring in every row, and showing it again must restore the state that belongs
    // to the progress set earlier, without another setBanner.
    banner->hide();
    QVERIFY(!banner->isSpinning());
    banner->show();
    QCOMPARE(banner->isSpinning(), spinning);

    // A progress that arrives later stops the turning ring; losing it starts it again.
    banner->setBanner(QStringLiteral("Dosya gonderiliyor..."), 0.5, false);
    QVERIFY(!banner->isSpinning());
    banner->setBanner(QStringLiteral("Dosya gonderiliyor..."), std::nullopt, true);
    QVERIFY(banner->isSpinning());
}

void TestViewerViewParts::bannerClampsProgressFromOutside_data()
{
    QTest::addColumn<double>("reported");
    QTest::addColumn<double>("shown");

    QTest::newRow("in range kept") << 0.25 << 0.25;
    QTest::newRow("above one capped") << 1.7 << 1.0;
    QTest::newRow("negative floored") << -0.3 << 0.0;
    QTest::newRow("nan becomes empty") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    // Infinity ends at 0.0 and not at 1.0, so values that are not finite have to be sorted out
    // before the range is applied; a plain clamp would turn infinity into a full ring and pass NaN
    // through.
    QTest::newRow("infinity becomes empty") << std::numeric_limits<double>::infinity() << 0.0;
}

void TestViewerViewParts::bannerClampsProgressFromOutside()
{
    QFETCH(double, reported);
    QFETCH(double, shown);

    SessionBanner banner;
    banner.setBanner(QStringLiteral("Dosya aliniyor..."), reported, false);
    // A bad number still counts as a known progress: it becomes 0.0 and is not dropped, which
    // would set the ring turning.
    QVERIFY(banner.progress().has_value());
    QCOMPARE(*banner.progress(), shown);
}

void TestViewerViewParts::bannerKeepsToTwoLinesAlongBottomEdge()
{
    QWidget parent;
    parent.resize(800, 600);
    auto *banner = new SessionBanner(&parent);

    banner->setBanner(QStringLiteral("Tamam"), std::nullopt, false);
    const int oneLine = banner->heightForWidth(300);
    const QString sentence = QStringLiteral("rapor.pdf alindi ve indirilenler klasorune kaydedildi. ");
    banner->setBanner(sentence.repeated(4), std::nullopt, false);
    const int long4 = banner->heightForWidth(300);
    banner->setBanner(sentence.repeated(20), std::nullopt, false);
    const int long20 = banner->heightForWidth(300);
    QVERIFY(long4 > oneLine);
    // Four sentences already need more than the allowed lines at a width of 300, so twenty of them
    // must not make the banner any taller.
    QCOMPARE(long20, long4);

    banner->placeIn(QRect(0, 0, 800, 600));
    QCOMPARE(banner->geometry().left(), 12);
    // QRect::right() is left + width - 1. With a margin of 12 on both sides of 800 the banner is
    // 776 wide and its right edge is 787; the bottom edge is 587 by the same sum.
    QCOMPARE(banner->geometry().right(), 800 - 12 - 1);
    QCOMPARE(banner->geometry().bottom(), 600 - 12 - 1);
    // The height must be worked out for the width the banner was given here, not for the 300 asked
    // about above.
    QCOMPARE(banner->height(), banner->heightForWidth(banner->width()));
}

// The class with Q_OBJECT lives in a .cpp file, so the moc output has to be included at the end of
// this same file or the test slots would lack their meta-object code.
QTEST_MAIN(TestViewerViewParts)
#include "tst_viewer_view_parts.moc"
