/*
 * Tests how ad slots turn the backend's ads settings into a reserved box, a banner or nothing. The
 * dev server is started once and reset before each run, and init() makes a new registry over it. A
 * test that needs a reply scripts it before adding a slot to a Page, because adding a slot starts
 * the load. It then polls the registry and the slots, and looks at the server's recorded requests
 * to see what was fetched. Links that a click opens end up in m_desktop.
 */
#include "core/access_token.h"
#include "core/ad_registry.h"
#include "ui/ad_slot.h"
#include "core/api_client.h"
#include "support/await.h"
#include "support/backend_fixture.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace lumo;
using lumo::test::DevServer;

namespace {

const QString kAdsPath = QStringLiteral("/api/settings/group/ads");
const QString kImagePath = QStringLiteral("/ads/banner.png");

// Real PNG data, because the slot has to decode it. The tests ask whether an image arrived, not
// how it looks.
QByteArray pngBytes(QSize size = QSize(60, 20))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the settings reply as a list of key and value entries. The value is JSON text inside a
// string, not a nested object: for host_top the key is "ads.host_top" and the value is the dumped
// banner.
Json adsGroup(const QList<std::pair<QString, Json>> &placements)
{
    Json list = Json::array();
    for (const auto &[placement, value] : placements) {
        list.push_back(Json{{"key", "ads." + placement.toStdString()}, {"value", dumpJson(value)}});
    }
    return list;
}

// Without a link the LinkUrl field is still sent, as an empty string.
Json banner(const QString &imageUrl, const QString &linkUrl = {})
{
    return Json{{"Type", "banner"}, {"ImageUrl", imageUrl.toStdString()}, {"LinkUrl", linkUrl.toStdString()}};
}

// Stands in for the desktop: links reach it instead of a browser.
class UrlReceiver final : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    // setUrlHandler() finds this slot by the name "open", so renaming it means changing the
    // registration as well.
    void open(const QUrl &url) { opened.append(url); }
};

// A page that holds ad slots in a column, the way the home and host pages do.
struct Page {
    explicit Page(AdRegistry &ads) : registry(ads)
    {
        layout = new QVBoxLayout(&widget);
        // With no margins a slot can be as wide as the page, and a layout whose slots are all
        // hidden measures 0 in height. Tests rely on both.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        widget.resize(480, 600);
    }

    AdSlot *add(AdSize size, const QString &placement)
    {
        // The parent widget owns the slot: destroying the page destroys it, and a test must not
        // delete it.
        auto *slot = new AdSlot(size, placement, registry, &widget);
        layout->addWidget(slot);
        return slot;
    }

    [[nodiscard]] bool show()
    {
        widget.show();
        return QTest::qWaitForWindowExposed(&widget);
    }

    AdRegistry &registry;
    QWidget widget;
    QVBoxLayout *layout = nullptr;
};

} // namespace

// Each function ending in _data supplies the rows for the test of the same name. init() runs
// before every row, so no row sees an earlier row's load or opened links.
class TestAdSlot final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, none of which could work without
        // the server.
        QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
        // Nothing may reach a real browser or file manager, whatever a test clicks.
        for (const char *scheme : {"http", "https", "file", "javascript", "mailto"}) {
            // Schemes that a slot must not open are registered too, so that a wrong open shows up
            // in m_desktop.
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_desktop, "open");
        }
    }

    void cleanupTestCase()
    {
        // The handlers point at a member of this object, so they are removed before it goes away.
        for (const char *scheme : {"http", "https", "file", "javascript", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }

    void init()
    {
        // The backend is reset first, because the new registry takes its client and token from it.
        m_backend.reset();
        // A fresh window: nothing loaded yet.
        m_ads = std::make_unique<AdRegistry>(m_backend.accountClient(), m_backend.config.token);
        m_desktop.opened.clear();
    }

    void guestSeesReservedBoxWhileLoading_data()
    {
        QTest::addColumn<AdSize>("size");
        QTest::addColumn<int>("height");

        // Banner and leaderboard share the height of 90, so only the medium rectangle shows that
        // the size makes a difference.
        QTest::newRow("banner") << AdSize::banner << 90;
        QTest::newRow("leaderboard") << AdSize::leaderboard << 90;
        QTest::newRow("medium rectangle") << AdSize::mediumRectangle << 250;
    }

    void guestSeesReservedBoxWhileLoading()
    {
        QFETCH(AdSize, size);
        QFETCH(int, height);

        // The reply is held back so that the checks below run while the load is still under way.
        m_backend.server.script("GET", kAdsPath, 200, adsGroup({}), 800);
        Page page(*m_ads);
        AdSlot *slot = page.add(size, QStringLiteral("host_top"));
        QVERIFY(page.show());

        // Checked before the view, to show that the box belongs to a load in progress and not to
        // an answer that already came.
        QVERIFY(m_ads->loading());
        QCOMPARE(slot->view(), AdSlotView::reserved);
        QVERIFY(slot->isVisible());
        QCOMPARE(slot->height(), height);
        QCOMPARE(slot->width(), page.widget.width());
    }

    void loggedInSeesNothingEvenWhileLoading()
    {
        const QString imageUrl = m_backend.server.baseUrl() + kImagePath;
        // The reply does hold a banner for this placement, so an empty slot can only come from the
        // login.
        m_backend.server.script("GET", kAdsPath, 200, adsGroup({{QStringLiteral("viewer_top"), banner(imageUrl)}}),
                                300);
        serveImage();
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("token-1"), QStringLiteral("Ada")));

        Page page(*m_ads);
        AdSlot *slot = page.add(AdSize::leaderboard, QStringLiteral("viewer_top"));
        QVERIFY(page.show());
        QVERIFY(m_ads->loading());
        QCOMPARE(slot->view(), AdSlotView::nothing);
        QVERIFY(!slot->isVisible());
        // Hiding isn't enough here: the slot must also give up its height.
        QCOMPARE(slot->maximumHeight(), 0);

        QTRY_VERIFY(m_ads->loaded());
        QCOMPARE(slot->view(), AdSlotView::nothing);
        QVERIFY(!slot->isVisible());
        // The settings are loaded for a logged-in user, but the image must not be requested.
        QCOMPARE(m_backend.server.requests(kImagePath).size(), 0);

        // Logging out takes effect at the page's next rebuild.
        test::await(m_backend.config.token->saveAccountSession(std::nullopt));
        // The registry already holds the banner, so the view changes within this call and only the
        // image has to be waited for.
        slot->refresh();
        QCOMPARE(slot->view(), AdSlotView::banner);
        QVERIFY(slot->isVisible());
        QTRY_VERIFY(slot->hasImage());

        // Logging in again must hide even a slot whose image is already loaded.
        test::await(m_backend.config.token->saveAccountSession(QStringLiteral("token-2"), QStringLiteral("Ada")));
        slot->refresh();
        QVERIFY(!slot->isVisible());
    }

    // A slot that waited in its reserved box must not leave a hole when nothing is to be shown.
    void reservedSlotsCollapseWhenNothingCame_data()
    {
        QTest::addColumn<int>("status");
        // The test parses this text as JSON before scripting it, so each row needs valid JSON, the
        // wrong shapes included.
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("error reply") << 503 << QByteArray(R"({"message":"down"})");
        QTest::newRow("body not a list") << 200 << QByteArray(R"({"unexpected":true})");
        // The banner itself is well formed, but neither slot asks for its placement.
        QTest::newRow("placement not configured")
            << 200
            << QByteArray::fromStdString(dumpJson(adsGroup({{QStringLiteral("other"), banner("https://x/a.png")}})));
        // Both placements are configured here, with a type that gives these slots nothing to show.
        QTest::newRow("adsense only")
            << 200
            << QByteArray::fromStdString(
                   dumpJson(adsGroup({{QStringLiteral("host_top"), Json{{"Type", "adsense"}, {"Code", "<ins>"}}},
                                      {QStringLiteral("host_bottom"), Json{{"Type", "adsense"}, {"Code", "<ins>"}}}})));
    }

    void reservedSlotsCollapseWhenNothingCame()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);

        // The delay leaves time to see both slots reserved before they collapse.
        m_backend.server.script("GET", kAdsPath, status, Json::parse(body.toStdString()), 200);
        Page page(*m_ads);
        AdSlot *top = page.add(AdSize::leaderboard, QStringLiteral("host_top"));
        AdSlot *bottom = page.add(AdSize::banner, QStringLiteral("host_bottom"));
        QVERIFY(page.show());
        QCOMPARE(top->view(), AdSlotView::reserved);
        QCOMPARE(bottom->view(), AdSlotView::reserved);

        // loaded() turns true after an error reply as well; it means the load has ended, not that
        // ads came.
        QTRY_VERIFY(m_ads->loaded());
        for (AdSlot *slot : {top, bottom}) {
            QCOMPARE(slot->view(), AdSlotView::nothing);
            QVERIFY(!slot->isVisible());
        }
        // Hidden, so the layout gives the slots neither height nor spacing.
        QCOMPARE(page.layout->sizeHint().height(), 0);
    }

    void unreachableServerCollapsesSlots()
    {
        // This test needs a registry of its own, because m_ads talks to the running dev server. A
        // failed connection has to end the load just as a reply does.
        AdRegistry ads(test::BackendFixture::apiClientFor(QStringLiteral("http://127.0.0.1:1"), m_backend.config.token),
                       m_backend.config.token);
        Page page(ads);
        AdSlot *slot = page.add(AdSize::banner, QStringLiteral("remote_footer"));
        QVERIFY(page.show());

        QTRY_VERIFY(ads.loaded());
        QCOMPARE(slot->view(), AdSlotView::nothing);
        QVERIFY(!slot->isVisible());
    }

    void bannerImageComesWithoutCredentials()
    {
        const QString imageUrl = m_backend.server.baseUrl() + kImagePath;
        m_backend.server.script(
            "GET", kAdsPath, 200,
            adsGroup({{QStringLiteral("viewer_top"), banner(imageUrl, QStringLiteral("https://example.com/x"))}}));
        serveImage();
        Page page(*m_ads);
        AdSlot *slot = page.add(AdSize::leaderboard, QStringLiteral("viewer_top"));
        // This placement is missing from the reply, so one slot shows its banner while its
        // neighbour collapses.
        AdSlot *other = page.add(AdSize::banner, QStringLiteral("viewer_middle"));
        QVERIFY(page.show());

        QTRY_VERIFY(slot->hasImage());
        QCOMPARE(slot->view(), AdSlotView::banner);
        QVERIFY(slot->isVisible());
        QCOMPARE(slot->height(), 90);
        QCOMPARE(other->view(), AdSlotView::nothing);

        const QList<DevServer::Recorded> requests = m_backend.server.requests(kImagePath);
        // Comes before the lookups below: a failed check leaves the test, so requests[0] is read
        // only when it exists.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QVERIFY2(!requests[0].headers.contains("authorization"),
                 requests[0].headers.value("authorization").constData());
        QVERIFY(!requests[0].headers.contains("cookie"));
    }

    // Only https, or http to a literal loopback address, is ever requested.
    void unsafeImageAddressesAreNeverFetched_data()
    {
        QTest::addColumn<QString>("imageUrl"); // %PORT% and %FILE% are filled in

        // The name leads to the same dev server, but it is a host name and not a literal address,
        // which is enough to refuse it.
        QTest::newRow("http by host name") << QStringLiteral("http://localhost:%PORT%/ads/unsafe.png");
        QTest::newRow("local file") << QStringLiteral("file://%FILE%");
        QTest::newRow("data url") << QStringLiteral("data:image/png;base64,%DATA%");
        // The test serves this path, so a slot that resolved it against the backend would get an
        // image and fail the row.
        QTest::newRow("relative to the backend") << QStringLiteral("/ads/unsafe.png");
    }

    void unsafeImageAddressesAreNeverFetched()
    {
        QFETCH(QString, imageUrl);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("unsafe.png"));
        // The file holds a readable image, so that only the slot's refusal can keep it from
        // showing.
        QVERIFY(QImage::fromData(pngBytes()).save(file));
        // A row uses at most one of the placeholders; the other replacements find nothing and
        // leave the address as it is.
        imageUrl.replace(QStringLiteral("%PORT%"), QString::number(m_backend.server.port()))
            .replace(QStringLiteral("%FILE%"), file)
            .replace(QStringLiteral("%DATA%"), QString::fromLatin1(pngBytes().toBase64()));

        serveImage();
        // The refused path would deliver a good image, so a slot that did ask for it would be
        // caught by the image check and by the request count.
        serveImage(QStringLiteral("/ads/unsafe.png"));
        m_backend.server.script(
            "GET", kAdsPath, 200,
            adsGroup({{QStringLiteral("host_top"), banner(imageUrl)},
                      {QStringLiteral("host_bottom"), banner(m_backend.server.baseUrl() + kImagePath)}}));
        Page page(*m_ads);
        AdSlot *unsafe = page.add(AdSize::leaderboard, QStringLiteral("host_top"));
        AdSlot *control = page.add(AdSize::banner, QStringLiteral("host_bottom"));
        QVERIFY(page.show());

        // By the time the safe banner arrived, an unsafe one would have been requested too.
        QTRY_VERIFY(control->hasImage());
        // The placement is configured, so the slot keeps its banner view; only the picture is
        // withheld.
        QCOMPARE(unsafe->view(), AdSlotView::banner);
        QVERIFY(!unsafe->isLoadingImage());
        QVERIFY(!unsafe->hasImage());
        // This count speaks for the rows that lead to the dev server. For the file and data rows
        // the missing image above is the proof.
        QCOMPARE(m_backend.server.requests(QStringLiteral("/ads/unsafe.png")).size(), 0);
    }

    // Whatever arrives instead of a usable image, the box stays empty and nothing breaks.
    void unusableImageShowsNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bytes");

        QByteArray truncated = pngBytes();
        // A PNG starts with an 8-byte signature and a 25-byte header chunk, 33 bytes in all.
        // Cutting at 40 keeps the header whole and loses the picture data.
        truncated.truncate(40);
        QTest::newRow("not an image") << 200 << QByteArray("<html>an error page</html>");
        QTest::newRow("truncated png") << 200 << truncated;
        QTest::newRow("empty body") << 200 << QByteArray("");
        // The bytes are a good image, so only the status can make the slot turn it down.
        QTest::newRow("png with an error status") << 404 << pngBytes();
        // A valid PNG followed by 5 MiB of zeros: the picture at the front is complete, so the row
        // is about the size and not the content.
        QTest::newRow("over the size limit") << 200 << (pngBytes() + QByteArray(5 * 1024 * 1024, '\0'));
    }

    void unusableImageShowsNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, bytes);

        serveImage(kImagePath, bytes, status);
        m_backend.server.script(
            "GET", kAdsPath, 200,
            adsGroup({{QStringLiteral("host_top"),
                       banner(m_backend.server.baseUrl() + kImagePath, QStringLiteral("https://example.com/x"))}}));
        Page page(*m_ads);
        AdSlot *slot = page.add(AdSize::leaderboard, QStringLiteral("host_top"));
        QVERIFY(page.show());

        QTRY_VERIFY(m_ads->loaded());
        // The request has to be seen before the loading flag is polled. Otherwise the flag could
        // be false because the fetch had not begun yet.
        QVERIFY(m_backend.server.waitForRequests(kImagePath, 1));
        QTRY_VERIFY(!slot->isLoadingImage());
        QVERIFY(!slot->hasImage());
        QCOMPARE(slot->view(), AdSlotView::banner);
        // An empty box is not a link.
        QTest::mouseClick(slot, Qt::LeftButton, {}, QPoint(10, 10));
        // The banner does carry an https link, so an opened address would mean that the empty box
        // took the click.
        QVERIFY(m_desktop.opened.isEmpty());
    }

    void clickOpensOnlyWebLinks_data()
    {
        QTest::addColumn<QString>("linkUrl");
        QTest::addColumn<bool>("releaseInside");
        QTest::addColumn<QString>("opened"); // empty: nothing opened
        QTest::addColumn<bool>("pointingHand");

        QTest::newRow("https link") << QStringLiteral("https://example.com/x") << true
                                    << QStringLiteral("https://example.com/x") << true;
        // The press lands on the banner and the release below it, which must not count as a click.
        QTest::newRow("released outside the banner")
            << QStringLiteral("https://example.com/x") << false << QString() << true;
        // The hand cursor goes with having a link at all, not with whether its scheme will be
        // opened, so this row expects the hand and no opened address.
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << true << QString() << true;
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << true << QString() << true;
        QTest::newRow("no link") << QString() << true << QString() << false;
    }

    void clickOpensOnlyWebLinks()
    {
        QFETCH(QString, linkUrl);
        QFETCH(bool, releaseInside);
        QFETCH(QString, opened);
        QFETCH(bool, pointingHand);

        serveImage();
        m_backend.server.script(
            "GET", kAdsPath, 200,
            adsGroup({{QStringLiteral("remote_between"), banner(m_backend.server.baseUrl() + kImagePath, linkUrl)}}));
        Page page(*m_ads);
        AdSlot *slot = page.add(AdSize::banner, QStringLiteral("remote_between"));
        QVERIFY(page.show());
        QTRY_VERIFY(slot->hasImage());
        // Checked once the image is there, since a box without one is no link.
        QCOMPARE(slot->cursor().shape() == Qt::PointingHandCursor, pointingHand);

        QTest::mousePress(slot, Qt::LeftButton, {}, QPoint(20, 20));
        // The outside point is 40 pixels below the slot's bottom edge. The release is still sent
        // to the slot, as happens when a widget holds the mouse after a press.
        QTest::mouseRelease(slot, Qt::LeftButton, {}, releaseInside ? QPoint(30, 30) : QPoint(30, slot->height() + 40));
        // The count is compared first, so that rows expecting nothing also fail on an unwanted
        // open.
        QCOMPARE(m_desktop.opened.isEmpty(), opened.isEmpty());
        if (!opened.isEmpty()) {
            QCOMPARE(m_desktop.opened, QList<QUrl>{QUrl(opened)});
        }
    }

    // A slot destroyed while the load or its image is still under way must not be called back.
    void destroyedSlotIsNotCalledBack()
    {
        // The settings reply is held back past the first page's end, and the image reply, held
        // back longer, past the second's.
        m_backend.server.script(
            "GET", kAdsPath, 200,
            adsGroup({{QStringLiteral("host_top"), banner(m_backend.server.baseUrl() + kImagePath)}}), 300);
        serveImage(kImagePath, pngBytes(), 200, 2000);
        auto page = std::make_unique<Page>(*m_ads);
        page->add(AdSize::leaderboard, QStringLiteral("host_top"));
        // The slot registers with the registry as soon as it is made; the page was never shown.
        QCOMPARE(m_ads->listenerCount(), 1);
        page.reset();
        QCOMPARE(m_ads->listenerCount(), 0);
        // The load goes on without the slot and has to finish with no listener left.
        QTRY_VERIFY(m_ads->loaded());

        // The registry is loaded by now, so the new slot can ask for its image without waiting for
        // the settings.
        page = std::make_unique<Page>(*m_ads);
        AdSlot *slot = page->add(AdSize::leaderboard, QStringLiteral("host_top"));
        QVERIFY(m_backend.server.waitForRequests(kImagePath, 1));
        QVERIFY(slot->isLoadingImage());
        // Destroys the slot in the middle of its image request.
        page.reset();
    }

    void coverCropsInsteadOfStretching_data()
    {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QRectF>("source");

        // The source is the part of the image that fills the box at one scale for both directions.
        // Here the scale is the larger of 200/400 and 100/100, so 1: 200 of the 400 wide are used,
        // starting at (400 - 200) / 2 = 100.
        QTest::newRow("wider image loses its sides")
            << QSizeF(400, 100) << QSizeF(200, 100) << QRectF(100, 0, 200, 100);
        // The scale is 200/100 = 2, so the box covers 100 by 50 of the image, starting at (400 -
        // 50) / 2 = 175 from the top.
        QTest::newRow("taller image loses top and bottom")
            << QSizeF(100, 400) << QSizeF(200, 100) << QRectF(0, 175, 100, 50);
        QTest::newRow("same shape is used whole") << QSizeF(300, 45) << QSizeF(600, 90) << QRectF(0, 0, 300, 45);
        // The scale is the larger of 480/60 = 8 and 90/20 = 4.5. At 8 the full width is used and
        // 90/8 = 11.25 of the height, starting at (20 - 11.25) / 2 = 4.375.
        QTest::newRow("small image is scaled up, then cropped")
            << QSizeF(60, 20) << QSizeF(480, 90) << QRectF(0, 4.375, 60, 11.25);
        // With a zero size there is no scale to work out, so this row and the next expect an empty
        // rectangle.
        QTest::newRow("empty image") << QSizeF(0, 0) << QSizeF(480, 90) << QRectF();
        QTest::newRow("collapsed box") << QSizeF(60, 20) << QSizeF(480, 0) << QRectF();
    }

    void coverCropsInsteadOfStretching()
    {
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, box);
        QFETCH(QRectF, source);

        QCOMPARE(coverSourceRect(image, box), source);
    }

private:
    void serveImage(const QString &path = kImagePath, const QByteArray &bytes = pngBytes(), int status = 200,
                    int delayMs = 0)
    {
        DevServer::Script script;
        script.path = path;
        script.status = status;
        script.delayMs = delayMs;
        // Sent for every body, even one that isn't an image, so the type header can't be what
        // makes a slot reject it.
        script.headers.insert("Content-Type", "image/png");
        script.binaryBody = bytes;
        m_backend.server.script(script);
    }

    test::BackendFixture m_backend;
    UrlReceiver m_desktop;
    // Declared last, so it is destroyed before the backend whose client and token it was made
    // with.
    std::unique_ptr<AdRegistry> m_ads;
};

// The classes with Q_OBJECT are defined in this .cpp, so their moc output has to be included below
// them.
QTEST_MAIN(TestAdSlot)
#include "tst_ad_slot.moc"
