/*
 * Drives the saved-clients view inside a real workspace page with clicks, keystrokes and
 * accessibility actions, and checks both what is visible and what reaches the stored preference.
 * Before each test a history with one unreadable entry is seeded, the page is built against the
 * test backend, and its new-connection dialog is replaced by a callback that records the offered
 * entry and can confirm it with a password. Widgets are mostly found by object name and accessible
 * name. Results that arrive after a click are polled for. The later tests cover the cards' moving
 * sheen: which paint events it causes, and whether the screen agrees with a fresh rendering.
 */
#include "remote/workspace/saved_clients_section.h"

#include "core/ad_registry.h"
#include "core/preferences.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/workspace/new_connection_dialog.h"
#include "remote/workspace/saved_client_card.h"
#include "remote/workspace/saved_clients_store.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "remote/workspace/viewer_workspace_page.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/dialog_window.h"
#include "ui/gradient_button.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "ui/toast_view.h"

#include <QAccessible>
#include <QVariantAnimation>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace lumo;

namespace {

// An object without an accessible interface gives an empty string, so a search by name simply
// passes over it. For cards and rows the name is the grouped code, such as "1 234 567".
QString accessibleName(QObject *object)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(object);
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

QString storedText()
{
    return Preferences::openDefault()->string(QString::fromLatin1(kViewerHistoryKey)).value_or(QString());
}

// Gives the stored order and plain codes, whereas shownCardCodes() gives the displayed order and
// grouped codes. For the seeded history this starts with 1234567, while the view starts with 5 551
// 234.
QStringList storedCodes()
{
    QStringList codes;
    for (const SavedClient &client : readSavedClients(storedText()).clients) {
        codes.append(client.code + (client.isFavorite ? QStringLiteral("*") : QString()));
    }
    return codes;
}

} // namespace

// The start view's saved clients inside a real workspace page: what it lists after reading a
// partly broken history, searching, the two views, favourites, removal and a reconnect.
class TestSavedClientsSection final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The server is started once for the whole run and only reset between tests; if it can't
    // start, the failure here keeps the test functions from running.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    // The order matters: the history is written before the page exists because the page loads it
    // by itself, and the dialog opener is installed before the window is shown so that the page's
    // own first opening lands in the callback.
    void init()
    {
        m_backend.reset();
        // Newest first; the second entry can't be read and must not cost the others.
        test::await(m_backend.config.preferences->setString(
            QString::fromLatin1(kViewerHistoryKey),
            QStringLiteral(
                R"([{"code":"1234567","name":"Cihaz 1234567","date":"2024-05-01 14:03"},)"
                R"({"code":7654321,"name":"Cihaz 7654321","date":"2024-05-01 14:02"},)"
                R"({"code":"5551234","name":"Cihaz 5551234","date":"2024-04-30 09:00","isFavorite":true},)"
                R"({"code":"9990000","name":"Cihaz 9990000","date":"2024-04-29 08:00","isFavorite":false}])")));

        m_dialogOpenings = 0;
        m_ads = std::make_unique<AdRegistry>(m_backend.accountClient(), m_backend.config.token);
        m_window = std::make_unique<QWidget>();
        m_window->resize(1400, 900);
        m_page = new ViewerWorkspacePage(ViewerServices{m_backend.sessionApi(), std::make_shared<ViewerCommandBus>()},
                                         *m_ads, m_backend.config.preferences);
        // Stands in for the dialog and finishes without suspending. With m_confirmWithPassword off
        // it returns without connecting, as if the user had closed the dialog.
        m_page->setNewConnectionDialogOpener([this](QWidget *, std::shared_ptr<NewConnectionEntry> entry,
                                                    std::function<void()> connect) -> QCoro::Task<> {
            ++m_dialogOpenings;
            // Copied before the password is filled in, so m_lastEntry shows what the page offered
            // and not what the callback typed.
            m_lastEntry = *entry;
            if (m_confirmWithPassword) {
                // What the user does in the dialog: types the password and confirms.
                entry->password = QStringLiteral("secret");
                // The entry is shared with the page, so the password set just before is the one
                // the connection uses; the order of these two statements matters.
                connect();
            }
            co_return;
        });
        m_host = test::buildOverlayWindow(*m_window, m_page);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(m_page->savedClients().isLoaded());
        // Each test therefore starts with a count of 1, and an opening caused by picking an entry
        // shows up as 2.
        QTRY_COMPARE(m_dialogOpenings, 1); // the page's own first opening
    }

    void cleanup()
    {
        // The window takes the page with it. This has to happen before the next init() replaces
        // m_ads, which the page was given by reference.
        m_window.reset();
        // Objects handed to deleteLater() are destroyed now instead of during the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Has to be off again before the next init(), or the page's own first opening would
        // already confirm and connect.
        m_confirmWithPassword = false;
    }

    void listsReadableEntriesFavouritesFirst()
    {
        QCOMPARE(shownCardCodes(), (QStringList{"5 551 234", "1 234 567", "9 990 000"}));
        QCOMPARE(countText(), QStringLiteral("3 kayit"));
        QVERIFY(!emptyNote()->isVisible());
    }

    void searchFiltersAndCounts_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");

        // 5551234 contains 123 as well, and as a favourite it comes before 1234567.
        QTest::newRow("code part") << "123" << QStringList{"5 551 234", "1 234 567"};
        QTest::newRow("every name") << "cihaz" << QStringList{"5 551 234", "1 234 567", "9 990 000"};
        // The cards show "1 234 567", but the search runs on the stored code, which has no spaces.
        QTest::newRow("grouped form matches nothing") << "1 234" << QStringList();
        QTest::newRow("no match") << "42424" << QStringList();
    }

    void searchFiltersAndCounts()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);

        QLineEdit *field = m_page->savedClientsSection()->findChild<QLineEdit *>(QStringLiteral("savedClientsSearch"));
        QVERIFY(field != nullptr);
        QCOMPARE(field->placeholderText(), QStringLiteral("Kayitli istemci ara..."));
        // Typed one key at a time, as a user would. The checks that follow don't poll, so the list
        // has to be up to date once the last key is handled.
        QTest::keyClicks(field, search);

        QCOMPARE(shownCardCodes(), shown);
        QCOMPARE(countText(), QString::number(shown.size()) + QStringLiteral(" kayit"));
        // The same note serves for an empty history and for a search without matches.
        QCOMPARE(emptyNote()->isVisible(), shown.isEmpty());
        QCOMPARE(emptyNote()->text(), QStringLiteral("Henuz baglanti gecmisi yok"));
    }

    void rowsViewOffersTheSameActions()
    {
        click(button(m_page->savedClientsSection(), QStringLiteral("Liste gorunumu")));
        // shownCardCodes() looks at visible cards only, so this holds whether the cards were
        // destroyed or merely hidden.
        QVERIFY(shownCardCodes().isEmpty());
        const QList<QWidget *> rows = visibleChildren(QStringLiteral("savedClientRow"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(accessibleName(rows.first()), QStringLiteral("5 551 234"));

        // A favourite toggled in a row is written and moves the entry up.
        click(button(rows.at(2), QStringLiteral("Favoriye al")));
        QTRY_COMPARE(storedCodes(), (QStringList{"1234567", "5551234*", "9990000*"}));
        // The rows are looked up again because the toggle changed their order; the earlier list no
        // longer tells which row is where.
        const QList<QWidget *> after = visibleChildren(QStringLiteral("savedClientRow"));
        QCOMPARE(accessibleName(after.at(1)), QStringLiteral("9 990 000"));
        QVERIFY(button(after.at(1), QStringLiteral("Favoriden cikar")) != nullptr);
    }

    void removingAnEntryIsWrittenAtOnce()
    {
        click(button(card(QStringLiteral("1 234 567")), QStringLiteral("Kaydi kaldir")));

        QTRY_COMPARE(storedCodes(), (QStringList{"5551234*", "9990000"}));
        QCOMPARE(shownCardCodes(), (QStringList{"5 551 234", "9 990 000"}));
        QCOMPARE(countText(), QStringLiteral("2 kayit"));
        // The broken entry went with the first write.
        QVERIFY(!storedText().contains(QLatin1String("7654321")));
    }

    void pickingAnEntryAsksForThePassword()
    {
        // A password left from earlier typing has to be cleared by the pick, or it would be
        // offered for a different client.
        m_page->entry()->password = QStringLiteral("typed before");
        click(button(card(QStringLiteral("9 990 000")), QStringLiteral("Giris Yap")));

        QTRY_COMPARE(m_dialogOpenings, 2);
        QCOMPARE(m_lastEntry.codeText, QStringLiteral("9 990 000"));
        QVERIFY(m_lastEntry.password.isEmpty());
        QTRY_VERIFY(hasToast(QStringLiteral("Sifre giriniz."), ToastType::warning));
        // Nothing connects until the password is confirmed.
        QVERIFY(m_page->tabs().isEmpty());
        // Picking alone neither reorders the list nor stamps a date; the entry moves to the front
        // only in the test that goes on to connect.
        QCOMPARE(storedCodes(), (QStringList{"1234567", "5551234*", "9990000"}));
    }

    void pickingAnEntryWorksByEveryMeans_data()
    {
        QTest::addColumn<QString>("means");
        QTest::newRow("mouse") << QStringLiteral("mouse");
        QTest::newRow("keyboard") << QStringLiteral("keyboard");
        QTest::newRow("accessibility action") << QStringLiteral("accessibility");
    }

    // An idle card paints from a held picture; its button must still answer every way of pressing it.
    void pickingAnEntryWorksByEveryMeans()
    {
        QFETCH(QString, means);
        QWidget *pick = button(card(QStringLiteral("9 990 000")), QStringLiteral("Giris Yap"));
        QVERIFY(pick != nullptr);
        QTest::qWait(1200); // long enough for the card to count as idle
        if (means == u"mouse") {
            click(pick);
        } else if (means == u"keyboard") {
            // A widget can hold keyboard focus only in an active window, so the window is
            // activated before the button is focused.
            m_window->activateWindow();
            pick->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(pick->hasFocus());
            QTest::keyClick(pick, Qt::Key_Space);
        } else {
            // Presses the button through its action interface, with no pointer or focus involved,
            // as assistive tools do.
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(pick);
            QVERIFY(iface != nullptr && iface->actionInterface() != nullptr);
            QVERIFY(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
            iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }

        QTRY_COMPARE(m_dialogOpenings, 2);
        QCOMPARE(m_lastEntry.codeText, QStringLiteral("9 990 000"));
    }

    void reconnectFromTheListOpensATabAndMovesTheEntryFirst()
    {
        // Set after init(), so only the opening caused by the click below is confirmed.
        m_confirmWithPassword = true;
        click(button(card(QStringLiteral("5 551 234")), QStringLiteral("Giris Yap")));

        QTRY_COMPARE(m_page->tabs().size(), 1);
        QCOMPARE(m_page->tabs().first().code, QStringLiteral("5551234"));
        QCOMPARE(m_page->tabs().first().password, QStringLiteral("secret"));
        // The entry moves from second place to the front and keeps its star.
        QTRY_COMPARE(storedCodes(), (QStringList{"5551234*", "1234567", "9990000"}));
        const SavedClient first = readSavedClients(storedText()).clients.first();
        // The page stamps the real current time, so the test can only check that the seeded date
        // was replaced and that the new one has the right form.
        QVERIFY(first.date != QStringLiteral("2024-04-30 09:00"));
        QVERIFY(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}$")).match(first.date).hasMatch());
        // The password never reaches the stored list.
        QVERIFY(!storedText().contains(QLatin1String("secret")));
    }

    // The sheen keeps moving on an idle card, yet neither the card nor its children get a paint
    // event for it: the step is drawn from what the card holds. A hovered card paints for real,
    // and then each step repaints only the strip the band covers, never the whole card. A hidden
    // page stops it.
    void idleCardsRepaintOnlyTheBand()
    {
        auto *shown = qobject_cast<SavedClientCard *>(card(QStringLiteral("1 234 567")));
        QVERIFY(shown != nullptr);
        // Parks the pointer in the window's bottom left corner so that no hover keeps the card
        // from becoming idle.
        QTest::mouseMove(m_window.get(), QPoint(2, m_window->height() - 2));
        QTRY_VERIFY(shown->holdsRestingPicture());
        PaintRecorder recorder;
        shown->installEventFilter(&recorder);
        // The children are watched too, since a repaint of the card's button or labels would also
        // mean that the step was not drawn from the held picture alone.
        const QList<QWidget *> children = shown->findChildren<QWidget *>();
        for (QWidget *child : children) {
            child->installEventFilter(&recorder);
        }
        // Ten samples 100 ms apart need at least six different values, which proves motion while
        // allowing for repeated values.
        QSet<qreal> sheenValues;
        for (int i = 0; i < 10; ++i) {
            sheenValues.insert(shown->sheenValue());
            QTest::qWait(100);
        }
        QVERIFY2(sheenValues.size() >= 6, "the band stopped");
        QVERIFY2(recorder.regions.isEmpty(),
                 qPrintable(QStringLiteral("%1 paint events on a card left alone").arg(recorder.regions.size())));

        const int cardArea = shown->width() * shown->height();
        // Adds up the region's rectangles, which don't overlap, instead of using the bounding
        // rectangle, since a slanted strip can have bounds nearly as large as the card. For a card
        // of 208 by 140, an area of 29120, a step has to stay below 17472.
        const auto isBandStep = [cardArea](const QRegion &region) {
            int area = 0;
            for (const QRect &rect : region) {
                area += rect.width() * rect.height();
            }
            return area < cardArea * 6 / 10;
        };
        // From here on only the card's own paints count. A child's paint is small and would pass
        // as a band step whatever caused it.
        for (QWidget *child : children) {
            child->removeEventFilter(&recorder);
        }
        QTest::mouseMove(shown, QPoint(4, shown->height() / 2));
        QTRY_VERIFY(shown->underMouse());
        // The hover's own animation repaints everything; once it has ended only the band's steps come.
        auto *hover = shown->findChild<QVariantAnimation *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(hover != nullptr);
        // An animation that has not started yet is also Stopped, so the value has to have reached
        // its end as well.
        QTRY_VERIFY(hover->state() == QAbstractAnimation::Stopped && hover->currentValue() == hover->endValue());
        // Waits until the last full repaint of the hover is over, then clears the record so that
        // the steps judged below all come from the band.
        QTRY_VERIFY(!recorder.regions.isEmpty() && isBandStep(recorder.regions.last()));
        recorder.regions.clear();
        QTRY_VERIFY(recorder.regions.size() >= 6);
        for (const QRegion &region : std::as_const(recorder.regions)) {
            QVERIFY2(isBandStep(region), qPrintable(QStringLiteral("a paint of %1 px high and %2 px wide")
                                                        .arg(region.boundingRect().height())
                                                        .arg(region.boundingRect().width())));
        }

        QVERIFY(shown->isSheenRunning());
        m_window->hide();
        // Checked without polling: hiding the window has to stop the sheen and drop the held
        // picture at once, not on the next timer step.
        QVERIFY(!shown->isSheenRunning());
        QVERIFY(!shown->holdsRestingPicture());
        recorder.regions.clear();
        QTest::qWait(200);
        QVERIFY(recorder.regions.isEmpty());
    }

    // What a card shows on screen while its band moves is what it and its children paint, also
    // after something changed their look, and while the pointer or the keyboard focus is on it.
    void cardShowsWhatItPaints_data()
    {
        QTest::addColumn<int>("change");
        // Tells whether the card is expected to return to its held picture after the change.
        QTest::addColumn<bool>("idle");
        QTest::newRow("untouched") << int(Change::none) << true;
        QTest::newRow("page disabled") << int(Change::disabled) << true;
        QTest::newRow("theme switched to light") << int(Change::theme) << true;
        QTest::newRow("pointer came and went") << int(Change::hoverLeft) << true;
        QTest::newRow("keyboard focus came and went") << int(Change::focusLeft) << true;
        QTest::newRow("pointer on the button") << int(Change::hover) << false;
        QTest::newRow("keyboard focus on the button") << int(Change::focus) << false;
    }

    void cardShowsWhatItPaints()
    {
        QFETCH(int, change);
        QFETCH(bool, idle);
        auto *shown = qobject_cast<SavedClientCard *>(card(QStringLiteral("1 234 567")));
        QVERIFY(shown != nullptr);
        QTest::mouseMove(m_window.get(), QPoint(2, m_window->height() - 2));
        // The change is made only once a picture is held, so a picture that was not renewed would
        // show up as a difference.
        QTRY_VERIFY(shown->holdsRestingPicture());
        auto *connectButton = shown->findChild<GradientButton *>(QStringLiteral("savedClientConnect"));
        QVERIFY(connectButton != nullptr);
        switch (Change(change)) {
        case Change::none:
            break;
        case Change::disabled:
            m_page->setEnabled(false);
            break;
        case Change::theme:
            // The palette is set on the window and reaches the card by inheritance, not through a
            // call on the card itself.
            m_window->setPalette(toQPalette(paletteFor(ThemeMode::light)));
            break;
        case Change::hover:
        case Change::hoverLeft:
            QTest::mouseMove(connectButton, connectButton->rect().center());
            QTRY_VERIFY(shown->underMouse());
            if (Change(change) == Change::hoverLeft) {
                // Gives the hover time to take effect before the pointer leaves; otherwise the
                // card might never have looked any different.
                QTest::qWait(300);
                QTest::mouseMove(m_window.get(), QPoint(2, m_window->height() - 2));
                QTRY_VERIFY(!shown->underMouse());
            }
            break;
        case Change::focus:
        case Change::focusLeft:
            connectButton->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(connectButton->hasFocus());
            if (Change(change) == Change::focusLeft) {
                QTest::qWait(300);
                m_page->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY(!connectButton->hasFocus());
            }
            break;
        }
        // Long enough for the card to settle (the band may be off the card for a while after).
        QTest::qWait(1500);
        if (idle) {
            QTRY_VERIFY(shown->holdsRestingPicture());
        } else {
            // Checked once, after the wait: a card under the pointer or with focus inside it must
            // not have settled in that time.
            QVERIFY(!shown->holdsRestingPicture());
        }

        // The last step painted and compared before the band can move again.
        QCoreApplication::sendPostedEvents();
        const QRect area(shown->mapTo(m_window.get(), QPoint()), shown->size());
        // Reads back what is really on screen, while grab() below makes the widgets paint
        // themselves again. Both are converted to one format so that their pixels can be compared
        // directly.
        const QImage screen = m_window->screen()
                                  ->grabWindow(m_window->winId(), area.x(), area.y(), area.width(), area.height())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage painted = m_window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        // Has to come before the loops, which use the first image's size to read pixels from both.
        QCOMPARE(screen.size(), painted.size());
        int worst = 0;
        QPoint where;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) {
                const QRgb a = screen.pixel(x, y);
                const QRgb b = painted.pixel(x, y);
                // The largest difference of the three channels counts: (10, 20, 30) against (12,
                // 20, 29) gives 2. Only a greater difference replaces the recorded position, so it
                // names the first of equally bad pixels.
                const int difference = std::max(
                    {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                if (difference > worst) {
                    worst = difference;
                    where = QPoint(x, y);
                }
            }
        }
        // Drawn in layers rather than straight onto the window: rounding, nothing to see.
        QVERIFY2(worst <= 3, qPrintable(QStringLiteral("off by %1 at %2,%3").arg(worst).arg(where.x()).arg(where.y())));
    }

    // The strip the sheen repaints holds every pixel the band lights, wherever the band is.
    void sheenRegionHoldsTheBand_data()
    {
        QTest::addColumn<qreal>("t");
        for (const qreal t : {0.3, 0.5, 0.62, 0.8}) {
            QTest::addRow("t=%.2f", t) << t;
        }
    }

    void sheenRegionHoldsTheBand()
    {
        QFETCH(qreal, t);
        const QSize size(208, 140);
        // The band as the card paints it, alone, on transparent.
        QImage band(size, QImage::Format_ARGB32_Premultiplied);
        band.fill(Qt::transparent);
        {
            QPainter painter(&band);
            // Maps coordinates from -1 to 1 onto the card, so that x of -1, 0 and 1 become 0, 104
            // and 208.
            const auto toCard = [&size](qreal x, qreal y) {
                return QPointF((x + 1) * size.width() / 2.0, (y + 1) * size.height() / 2.0);
            };
            // At t = 0.5 the gradient runs from (104, 49) to (176.8, 91). Only its middle half is
            // lit, and the band lies across that slanted line.
            QLinearGradient gradient(toCard(2.8 * t - 1.4, -0.3), toCard(2.8 * t - 0.7, 0.3));
            gradient.setColorAt(0.25, Qt::transparent);
            gradient.setColorAt(0.5, Qt::white);
            gradient.setColorAt(0.75, Qt::transparent);
            painter.fillRect(band.rect(), gradient);
        }
        const QRegion region = SavedClientCard::sheenRegion(QSizeF(size), t);
        // Together with the count of lit pixels at the end, this keeps the test from passing with
        // nothing to compare.
        QVERIFY(!region.isEmpty());
        int lit = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Even the faintest pixel counts, because one left outside the repainted strip
                // would stay on screen after the band has moved on.
                if (qAlpha(band.pixel(x, y)) > 0) {
                    ++lit;
                    QVERIFY2(region.contains(QPoint(x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                }
            }
        }
        QVERIFY(lit > 0);
    }

private:
    // After the first five changes the card is expected to become idle again; hover and focus
    // leave the pointer or the focus on it.
    enum class Change { none, disabled, theme, hoverLeft, focusLeft, hover, focus };

    // Notes the region of every paint a widget gets.
    class PaintRecorder final : public QObject {
    public:
        QList<QRegion> regions;

    protected:
        // Passes the event on, so watching does not stop the widget from painting. Regions are in
        // the watched widget's own coordinates, and one recorder collects them for all the widgets
        // it is installed on.
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                regions.append(static_cast<QPaintEvent *>(event)->region());
            }
            return QObject::eventFilter(watched, event);
        }
    };

    [[nodiscard]] QList<QWidget *> visibleChildren(const QString &objectName) const
    {
        QList<QWidget *> found;
        for (QWidget *widget : m_page->savedClientsSection()->findChildren<QWidget *>(objectName)) {
            if (widget->isVisible()) {
                found.append(widget);
            }
        }
        // findChildren() follows the object tree, which need not match the layout, so the widgets
        // are sorted as they are read: cards at (20, 100), (240, 100) and (20, 260) come out in
        // that order.
        std::sort(found.begin(), found.end(), [](const QWidget *a, const QWidget *b) {
            const QPoint pa = a->mapTo(a->window(), QPoint());
            const QPoint pb = b->mapTo(b->window(), QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return found;
    }

    [[nodiscard]] QStringList shownCardCodes() const
    {
        QStringList codes;
        for (QWidget *card : visibleChildren(QStringLiteral("savedClientCard"))) {
            codes.append(accessibleName(card));
        }
        return codes;
    }

    // Takes the grouped form, such as "1 234 567". Hidden cards are not found, so this gives null
    // after a switch to rows or when a search filters the card out.
    [[nodiscard]] QWidget *card(const QString &code) const
    {
        for (QWidget *candidate : visibleChildren(QStringLiteral("savedClientCard"))) {
            if (accessibleName(candidate) == code) {
                return candidate;
            }
        }
        return nullptr;
    }

    // A control inside `parent` found by its accessible name, as a screen reader would.
    [[nodiscard]] static QWidget *button(QWidget *parent, const QString &name)
    {
        // Null is passed through so that lookups can be nested, as in click(button(card(...))); a
        // missing card is then reported by click().
        if (parent == nullptr) {
            return nullptr;
        }
        for (QWidget *candidate : parent->findChildren<QWidget *>()) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(candidate);
            // The role is checked as well, so a label with the same text is not taken for the
            // button.
            if (candidate->isVisible() && iface != nullptr && iface->role() == QAccessible::Button &&
                iface->text(QAccessible::Name) == name) {
                return candidate;
            }
        }
        return nullptr;
    }

    [[nodiscard]] QString countText() const
    {
        return m_page->savedClientsSection()->findChild<QLabel *>(QStringLiteral("savedClientsCount"))->text();
    }

    [[nodiscard]] QLabel *emptyNote() const
    {
        return m_page->savedClientsSection()->findChild<QLabel *>(QStringLiteral("savedClientsEmpty"));
    }

    [[nodiscard]] bool hasToast(const QString &message, ToastType type) const
    {
        // Toasts are looked for below the overlay host, not inside the page.
        const QList<ToastView *> toasts = m_host->findChildren<ToastView *>();
        return std::any_of(toasts.cbegin(), toasts.cend(), [&](const ToastView *toast) {
            return toast->message() == message && toast->type() == type;
        });
    }

    // A failed check here returns only from this helper. The calling test is marked as failed but
    // goes on with its next statement.
    static void click(QWidget *widget)
    {
        QVERIFY(widget != nullptr);
        QVERIFY(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    test::BackendFixture m_backend;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<AdRegistry> m_ads;
    // Both belong to the window and are gone after cleanup(); init() sets them again before the
    // next test.
    OverlayHost *m_host = nullptr;
    ViewerWorkspacePage *m_page = nullptr;
    int m_dialogOpenings = 0;
    NewConnectionEntry m_lastEntry;
    bool m_confirmWithPassword = false;
};

// Real widgets are shown here, so a full QApplication is needed.
QTEST_MAIN(TestSavedClientsSection)
#include "tst_saved_clients_section.moc"
