/*
 * Drives the footer with the legal links, the dialog that shows a document and the browser inside
 * it, mostly through real mouse, keyboard and accessibility events. Window rebuilds the main
 * window's layout: a click on a link in the footer puts a dialog into the overlay host, where
 * entries() holds what is on screen and waitingDialogs() what is queued behind it. Links that
 * leave the application go through QDesktopServices, whose handlers are pointed at a UrlCatcher
 * for the whole run. Focus changes, closing and relayout may finish only in the event loop, so
 * such results are polled with QTRY macros. The last tests check rendering, blocked resources and
 * the change of theme.
 */
#include "core/async.h"
#include "portal/update_dialogs.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"
#include "portal/legal_document_dialog.h"
#include "portal/legal_footer.h"
#include "support/backend_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QPushButton>
#include <QSignalSpy>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace lumo;

namespace {

// Schemes that must be refused are listed too, so that a leaked link is recorded and fails a test.
// Setting and removing the handlers both go through this list.
const QStringList kUrlSchemes{QStringLiteral("https"), QStringLiteral("http"),       QStringLiteral("mailto"),
                              QStringLiteral("file"),  QStringLiteral("javascript"), QStringLiteral("lumo-custom")};

// Catches what would go to the desktop's browser or mail client, for every scheme a link might
// smuggle out; nothing is opened for real.
class UrlCatcher final : public QObject {
    Q_OBJECT

public:
    // Collects across calls; init() empties it, so a test sees only its own links.
    QList<QUrl> urls;

public Q_SLOTS:
    // Has to be a slot taking one QUrl, because QDesktopServices calls it by its name, given as
    // the string "handle".
    void handle(const QUrl &url) { urls.append(url); }
};

// The main window's arrangement: pages in an overlay host, the footer below it.
struct Window {
    explicit Window(QSize size)
    {
        auto *column = new QVBoxLayout(&widget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        host = new OverlayHost(&widget);
        host->setContent(new QWidget);
        footer = new LegalFooter(theme, &widget);
        // The stretch of 1 gives all spare height to the host, while the footer keeps the height
        // it needs. With margins and spacing at zero, the host covers everything above the footer.
        column->addWidget(host, 1);
        column->addWidget(footer);
        // As the window frame does: the footer lies outside the content area.
        host->addInertWhileModal(footer);
        widget.resize(size);
        widget.show();
    }

    [[nodiscard]] QList<LegalChip *> chipsInReadingOrder() const
    {
        QList<LegalChip *> chips = footer->findChildren<LegalChip *>();
        // findChildren() says nothing about positions, so the links are sorted by line and then
        // from left to right. Once wrapped, a link at x = 0 on the second line comes after one at
        // x = 200 on the first.
        std::sort(chips.begin(), chips.end(), [this](LegalChip *a, LegalChip *b) {
            const QPoint pa = a->mapTo(footer, QPoint());
            const QPoint pb = b->mapTo(footer, QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        return chips;
    }

    // Looks links up by accessible name, which showsLinksInOrderAndVersion checks to be the
    // visible text. Gives nullptr when no link has that label.
    [[nodiscard]] LegalChip *chip(const QString &label) const
    {
        for (LegalChip *chip : footer->findChildren<LegalChip *>()) {
            if (chip->accessibleName() == label) {
                return chip;
            }
        }
        return nullptr;
    }

    // The card of the one dialog on screen; its parent is the dialog's barrier.
    [[nodiscard]] LegalDocumentDialog *dialog() const
    {
        // Gives nullptr for no entry, for more than one, and for a single entry that is not a
        // legal dialog, such as the update prompt. A non-null result therefore also says that
        // nothing else is on screen. Queued dialogs are not among the entries.
        const QList<QWidget *> entries = host->entries();
        return entries.size() == 1 ? entries.first()->findChild<LegalDocumentDialog *>() : nullptr;
    }

    // Positions relative to the footer can be compared with each other whatever the direct parent
    // of each child is.
    [[nodiscard]] QRect inFooter(const QWidget *child) const
    {
        return QRect(child->mapTo(footer, QPoint()), child->size());
    }

    // Declared before widget so that it is destroyed after it: the footer and the dialogs are
    // given this theme and go away together with widget.
    ThemeController theme;
    QWidget widget;
    OverlayHost *host = nullptr;
    LegalFooter *footer = nullptr;
};

// Privacy stays at its default, so a test can tell replaced documents from untouched ones.
LegalDocuments serverDocuments()
{
    LegalDocuments documents = defaultLegalDocuments();
    documents.terms.title = QStringLiteral("Kullanim Kosullari 2024");
    documents.terms.html = QStringLiteral("<h2>Madde</h2><p>Sunucudan gelen kosullar.</p>");
    documents.support.title = QStringLiteral("Yardim Merkezi");
    documents.support.html = QStringLiteral("<p>Bize <b>yazin</b>.</p>");
    return documents;
}

// Gives the character format at the first occurrence of probe, which must be present in the
// document.
QTextCharFormat formatAt(const QTextDocument *document, const QString &probe)
{
    const QTextCursor found = document->find(probe);
    // QTextCursor takes only a non-const document; nothing is changed through it here.
    QTextCursor inside(const_cast<QTextDocument *>(document));
    // charFormat() describes the character before the cursor. At the start of "buraya" in "Bak
    // buraya" that would be the blank in front of the link, so the cursor moves one character into
    // the word.
    inside.setPosition(found.selectionStart() + 1);
    return inside.charFormat();
}

} // namespace

class TestLegalFooter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
        for (const QString &scheme : kUrlSchemes) {
            // Handlers apply to the whole process and stay set until cleanupTestCase() removes
            // them.
            QDesktopServices::setUrlHandler(scheme, &m_urls, "handle");
        }
    }

    void cleanupTestCase()
    {
        // The handlers refer to m_urls, so they have to go before this object does.
        for (const QString &scheme : kUrlSchemes) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    // Runs before each row as well, so that neither requests nor caught links of one row count in
    // the next.
    void init()
    {
        m_backend.reset();
        m_urls.urls.clear();
    }

    void showsLinksInOrderAndVersion()
    {
        Window window({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));

        QStringList labels;
        for (LegalChip *chip : window.chipsInReadingOrder()) {
            // Screen readers must hear what is written on the link; Window::chip() also depends on
            // this.
            QCOMPARE(chip->accessibleName(), chip->text());
            labels.append(chip->accessibleName());
        }
        QCOMPARE(labels, (QStringList{QStringLiteral("Gizlilik"), QStringLiteral("Kullanım Koşulları"),
                                      QStringLiteral("Destek")}));

        const QList<QLabel *> texts = window.footer->findChildren<QLabel *>();
        // The version is written out here, so this text has to change together with the version
        // the footer shows.
        QVERIFY(std::any_of(texts.begin(), texts.end(),
                            [](QLabel *label) { return label->text() == QStringLiteral("v1.2.17"); }));
        QCOMPARE(window.footer->objectName(), QStringLiteral("legalFooter"));
    }

    void chipOpensItsDocument_data()
    {
        QTest::addColumn<bool>("fromServer");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");

        QTest::newRow("default privacy") << false << QStringLiteral("Gizlilik") << QStringLiteral("Gizlilik Politikasi")
                                         << QStringLiteral("Gizlilik metni bulunamadi.");
        // The heading and the paragraph are two blocks, and toPlainText() puts a line end between
        // them.
        QTest::newRow("server terms") << true << QStringLiteral("Kullanım Koşulları")
                                      << QStringLiteral("Kullanim Kosullari 2024")
                                      << QStringLiteral("Madde\nSunucudan gelen kosullar.");
        QTest::newRow("server support") << true << QStringLiteral("Destek") << QStringLiteral("Yardim Merkezi")
                                        << QStringLiteral("Bize yazin.");
    }

    void chipOpensItsDocument()
    {
        QFETCH(bool, fromServer);
        QFETCH(QString, label);
        QFETCH(QString, title);
        QFETCH(QString, text);

        Window window({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        if (fromServer) {
            // Set after the footer is built and shown, so the click has to use the current
            // documents and not those the footer started with.
            window.footer->setDocuments(serverDocuments());
        }
        LegalChip *chip = window.chip(label);
        QVERIFY(chip != nullptr);
        QCOMPARE(chip->text(), label); // labels never follow the server

        QTest::mouseClick(chip, Qt::LeftButton);

        LegalDocumentDialog *dialog = window.dialog();
        // dialog() is null for two entries as well, which is why the message speaks of exactly
        // one.
        QVERIFY2(dialog != nullptr, "the click did not open exactly one overlay entry");
        QVERIFY(dialog->isVisible());
        // The barrier must fill the host completely, or the page behind it could be clicked at the
        // edges.
        QCOMPARE(dialog->parentWidget()->geometry(), window.host->rect());
        auto *titleLabel = dialog->findChild<QLabel *>(QStringLiteral("legalDocumentTitle"));
        QVERIFY(titleLabel != nullptr);
        QCOMPARE(titleLabel->text(), title);
        QCOMPARE(dialog->browser()->toPlainText(), text);
    }

    // Each value of "how" selects a branch in closes(). The title row is handled by the final
    // else, so a new kind of row needs a branch of its own.
    void closes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");

        QTest::newRow("click on the barrier") << QStringLiteral("barrier") << true;
        QTest::newRow("close button") << QStringLiteral("button") << true;
        QTest::newRow("escape in the text") << QStringLiteral("escape") << true;
        QTest::newRow("click on the card padding stays open") << QStringLiteral("card") << false;
        QTest::newRow("click on the title stays open") << QStringLiteral("title") << false;
    }

    void closes()
    {
        QFETCH(QString, how);
        QFETCH(bool, closes);

        Window window({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        showLegalDocumentDialog(window.footer, defaultLegalDocuments().privacy, window.theme);
        // A QPointer becomes null when its object is destroyed, so it can be asked after the
        // dialog may be gone. A plain pointer would dangle.
        QPointer<LegalDocumentDialog> dialog = window.dialog();
        QVERIFY(dialog != nullptr);

        if (how == QStringLiteral("barrier")) {
            // The card is centred and leaves a margin, so a point near the corner hits the barrier
            // and not the card.
            QTest::mouseClick(dialog->parentWidget(), Qt::LeftButton, {}, QPoint(4, 4));
        } else if (how == QStringLiteral("button")) {
            auto *button = dialog->findChild<LegalCloseButton *>();
            QVERIFY(button != nullptr);
            QCOMPARE(button->toolTip(), QStringLiteral("Kapat"));
            QCOMPARE(button->accessibleName(), QStringLiteral("Kapat"));
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (how == QStringLiteral("escape")) {
            // Sent to the browser, where the focus may be while reading: the text view must not
            // swallow Escape.
            QTest::keyClick(dialog->browser(), Qt::Key_Escape);
        } else if (how == QStringLiteral("card")) {
            // Qt passes a mouse event that a widget ignores on to its parent, here the barrier,
            // which closes on a click. The card has to stop it.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        } else {
            QTest::mouseClick(dialog->findChild<QLabel *>(QStringLiteral("legalDocumentTitle")), Qt::LeftButton);
        }

        if (closes) {
            // The dialog is not necessarily destroyed within the click, so this polls while the
            // event loop runs.
            QTRY_VERIFY(dialog.isNull());
            QVERIFY(window.host->entries().isEmpty());
        } else {
            // Carries out pending deleteLater() calls now. Without this, a dialog that was wrongly
            // closed could still exist below and the checks would pass.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(!dialog.isNull());
            QVERIFY(dialog->isVisible());
        }
    }

    void oneLegalDialogAtATime()
    {
        Window window({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        // QApplication::focusWidget() is null while no window of the application is active, and
        // the focus checks and key presses below depend on it.
        QApplication::setActiveWindow(&window.widget);
        QVERIFY(QTest::qWaitForWindowActive(&window.widget));
        QTest::mouseClick(window.chip(QStringLiteral("Gizlilik")), Qt::LeftButton);
        LegalDocumentDialog *privacy = window.dialog();
        QVERIFY(privacy != nullptr);
        QTRY_VERIFY(privacy->isAncestorOf(QApplication::focusWidget()));

        // The footer lies outside the barrier: a click on another link must not reach it ...
        LegalChip *support = window.chip(QStringLiteral("Destek"));
        // childAt() gives the widget that a real click at this place would reach, with the inert
        // state of the footer taken into account. Clicking the link directly through QTest would
        // go around exactly what is being tested.
        QWidget *hit = window.widget.childAt(support->mapTo(&window.widget, support->rect().center()));
        QVERIFY2(hit != support, "the footer link is still clickable under the dialog");
        // The position is translated into the coordinates of the widget that was hit, so the event
        // arrives as it would from a mouse.
        QTest::mouseClick(hit, Qt::LeftButton, {},
                          hit->mapFrom(&window.widget, support->mapTo(&window.widget, support->rect().center())));
        QCOMPARE(window.host->entries().size(), 1);
        // ... and one pressed through its accessibility action waits for the open one.
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(support);
        QVERIFY(node != nullptr && node->actionInterface() != nullptr);
        // An accessibility press ignores what lies on top of the link, so it really does ask for a
        // second dialog. That dialog has to queue up.
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(window.host->waitingDialogs().size(), 1);
        QCOMPARE(window.host->entries().size(), 1);
        QCOMPARE(window.dialog(), privacy);

        // Escape closes the top one, then the next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Both conditions are needed: dialog() may be null between the two dialogs, and the first
        // one may still be on screen for a moment.
        QTRY_VERIFY(window.dialog() != nullptr && window.dialog() != privacy);
        LegalDocumentDialog *next = window.dialog();
        QCOMPARE(next->document().label, QStringLiteral("Destek"));
        // The next Escape goes to whatever has the focus, so the new dialog must have taken it
        // first.
        QTRY_VERIFY(next->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(window.host->entries().isEmpty());
    }

    void keyboardStaysInTheDialogAndReturnsToTheLink_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab") << false;
        QTest::newRow("Shift+Tab") << true;
    }

    void keyboardStaysInTheDialogAndReturnsToTheLink()
    {
        QFETCH(bool, backwards);

        Window window({900, 600});
        // A button on the page behind the dialog, as a target that neither Tab nor Enter may reach
        // while the dialog is open.
        auto *pageButton = new QPushButton(QStringLiteral("Paylaşımı Başlat"), window.host->content());
        QSignalSpy pagePresses(pageButton, &QAbstractButton::clicked);
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        QApplication::setActiveWindow(&window.widget);
        QVERIFY(QTest::qWaitForWindowActive(&window.widget));
        LegalDocument document = defaultLegalDocuments().terms;
        // QTextBrowser treats a link as a stop of its own for Tab, so the focus also has to find
        // its way out of the text again.
        document.html = QStringLiteral("<p>Bir <a href=\"https://127.0.0.1/a\">bag</a> ve metin.</p>");
        window.footer->setDocuments({defaultLegalDocuments().privacy, document, defaultLegalDocuments().support});
        LegalChip *terms = window.chip(QStringLiteral("Kullanım Koşulları"));
        // The link needs the focus before it opens the dialog, since the last check expects the
        // focus to come back to it.
        terms->setFocus(Qt::TabFocusReason);
        QTest::keyClick(terms, Qt::Key_Space);
        LegalDocumentDialog *dialog = window.dialog();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));

        QSet<QWidget *> visited;
        // Eight presses leave room to pass the close button, the text and its one link and to wrap
        // around, which is where focus would escape to the page or the footer.
        for (int press = 0; press < 8; ++press) {
            // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QVERIFY2(dialog->isAncestorOf(QApplication::focusWidget()), "focus left the legal dialog");
            visited.insert(QApplication::focusWidget());
        }
        // Staying inside is not enough: focus stuck on one widget would pass the loop above, so
        // both stops must have been visited.
        QVERIFY(visited.contains(dialog->closeButton()));
        QVERIFY(visited.contains(dialog->browser()));
        // Enter inside the dialog never reaches the page behind it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(pagePresses.count(), 0);

        // Sent to the browser directly, because after the loop the focus may be on either stop.
        QTest::keyClick(dialog->browser(), Qt::Key_Escape);
        QTRY_VERIFY(window.host->entries().isEmpty());
        QCOMPARE(QApplication::focusWidget(), terms);
    }

    void mandatoryUpdatePromptStaysOnTop()
    {
        Window window({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        OverlayUpdatePrompts prompts(window.host);
        // Shared with the coroutine, which keeps its own copy. If a failed check ends this test
        // early, a coroutine that is still suspended does not refer to a dead local variable.
        auto choice = std::make_shared<std::optional<UpdateChoice>>();
        // The lambda takes parameters and captures nothing. Parameters are copied into the
        // coroutine's frame, whereas captures live in the lambda object, which is gone after this
        // statement while the coroutine still waits for the choice.
        spawn([](OverlayUpdatePrompts *p, std::shared_ptr<std::optional<UpdateChoice>> out) -> QCoro::Task<> {
            // Named first: g++ 12 destroys a braced temporary inside a co_await twice.
            const MandatoryUpdatePrompt prompt{QStringLiteral("1.2.17"), QStringLiteral("1.4")};
            *out = co_await p->askMandatory(prompt);
        }(&prompts, choice));
        QTRY_COMPARE(window.host->entries().size(), 1);
        // Kept to show later that the prompt is still the only entry, and to find its buttons.
        QWidget *prompt = window.host->entries().first();

        // These two are asked for through the footer, and terms follows by a direct call below, so
        // both ways of opening are tried against the prompt.
        for (const QString &label : {QStringLiteral("Gizlilik"), QStringLiteral("Destek")}) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(window.chip(label));
            node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        }
        QTRY_COMPARE(window.host->waitingDialogs().size(), 2);
        showLegalDocumentDialog(window.footer, defaultLegalDocuments().terms, window.theme);
        // The queued dialogs already exist as children of the host, so findChildren() sees all
        // three although entries() holds only the prompt.
        QTRY_COMPARE(window.host->findChildren<LegalDocumentDialog *>().size(), 3);
        QCOMPARE(window.host->entries(), QList<QWidget *>{prompt});
        for (LegalDocumentDialog *waiting : window.host->findChildren<LegalDocumentDialog *>()) {
            QVERIFY2(!waiting->isVisible(), "a legal dialog shows over the mandatory prompt");
        }

        const QList<QAbstractButton *> buttons = prompt->findChildren<QAbstractButton *>();
        // Finds the button by its text. If no button matches, nothing is clicked and the check for
        // a choice below times out.
        for (QAbstractButton *button : buttons) {
            if (button->text() == QStringLiteral("Güncelle ve kur")) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        // The coroutine resumes after the click and stores the answer; only then may the queue
        // move on.
        QTRY_VERIFY(choice->has_value());
        // Then the legal dialogs, one after the other, in the order they were asked for.
        QTRY_VERIFY(window.dialog() != nullptr);
        // Gizlilik was asked for first, before Destek and the terms.
        QCOMPARE(window.dialog()->document().label, QStringLiteral("Gizlilik"));
    }

    void cardFitsTheHost_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("large window: full card") << QSize(1400, 1000);
        QTest::newRow("small window: card shrinks") << QSize(520, 420);
    }

    void cardFitsTheHost()
    {
        QFETCH(QSize, windowSize);

        Window window(windowSize);
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        showLegalDocumentDialog(window.footer, defaultLegalDocuments().privacy, window.theme);
        LegalDocumentDialog *dialog = window.dialog();
        QVERIFY(dialog != nullptr);

        const QRect card = dialog->geometry();
        const QRect barrier = dialog->parentWidget()->rect();
        // The limits hold for both rows; the branches below tell full size and shrunk apart.
        QVERIFY(card.width() <= 760 && card.height() <= 620);
        QVERIFY2(barrier.contains(card), "the card overflows the content area");
        // QRect::center() rounds to whole pixels, so two centres may differ by one even when the
        // card is placed correctly.
        QVERIFY(std::abs(card.center().x() - barrier.center().x()) <= 1);
        // Decided by the host and not by the window, because the footer takes part of the height.
        // Full size needs a host of at least 808 by 668: the 1400 by 1000 window is meant for this
        // branch, and 520 by 420 is too small for it in both directions.
        if (window.host->width() >= 760 + 48 && window.host->height() >= 620 + 48) {
            QCOMPARE(card.size(), QSize(760, 620));
        } else {
            // In the small window the card must give way in both directions, not just in one.
            QVERIFY(card.width() < 760 && card.height() < 620);
        }
    }

    void linksWrapAndContentIsCentred()
    {
        Window window({1600, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        auto *version = window.footer->findChild<QLabel *>(QStringLiteral("legalFooterVersion"));
        QVERIFY(version != nullptr);

        QList<LegalChip *> chips = window.chipsInReadingOrder();
        QCOMPARE(chips.size(), 3);
        // Height with all links on one line, for comparison after the window becomes narrow.
        const int oneLineHeight = window.footer->height();
        // The list is sorted by line first, so when the first and the last link have the same y,
        // the middle one has it too.
        QCOMPARE(window.inFooter(chips[0]).y(), window.inFooter(chips[2]).y());
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A link that
        // ends at pixel 349 and a neighbour that starts at 364 have 364 - 349 - 1 = 14 pixels
        // between them.
        QCOMPARE(window.inFooter(chips[1]).left() - window.inFooter(chips[0]).right() - 1, 14);
        // 1020 wide at most, centred in 1600.
        QVERIFY(window.inFooter(chips[0]).left() >= (1600 - 1020) / 2);
        // The centred area runs from (1600 - 1020) / 2 = 290 to (1600 + 1020) / 2 = 1310, and the
        // version ends at its right edge. One pixel is allowed for rounding.
        QVERIFY(std::abs(window.inFooter(version).right() + 1 - (1600 + 1020) / 2) <= 1);

        // Too narrow for the three links in one line, so at least one has to wrap.
        window.widget.resize(260, 600);
        // Resizing only starts the relayout. The links are looked up and sorted anew at each
        // attempt, since their order by position can change meanwhile.
        QTRY_VERIFY(window.inFooter(window.chipsInReadingOrder().last()).y() >
                    window.inFooter(window.chipsInReadingOrder().first()).y());
        QTRY_VERIFY(window.footer->height() > oneLineHeight);

        // Sorted again, because the list from before the resize reflects the wide layout.
        chips = window.chipsInReadingOrder();
        const QRect versionRect = window.inFooter(version);
        for (qsizetype i = 0; i < chips.size(); ++i) {
            const QRect chip = window.inFooter(chips[i]);
            QVERIFY2(window.footer->rect().contains(chip), "a link lies outside the footer");
            QVERIFY2(!chip.intersects(versionRect), "a link overlaps the version");
            // Compares each link with the one before it in reading order; the first has none.
            if (i > 0) {
                QVERIFY(!chip.intersects(window.inFooter(chips[i - 1])));
            }
        }
        const QRect first = window.inFooter(chips[0]);
        const QRect last = window.inFooter(chips[2]);
        // first.bottom() + 1 is the edge below the link, and at least 6 pixels must follow it. If
        // the first link ends at pixel 29, the last one may start at 36 or later.
        QVERIFY(last.top() >= first.bottom() + 1 + 6);
        // The whole footer stays visible inside the window.
        QVERIFY(window.footer->geometry().bottom() < window.widget.height());
    }

    void openLegalLinkPassesOnlyWebAndMail_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened"); // empty: nothing may leave the app

        QTest::newRow("https") << QStringLiteral("https://127.0.0.1/gizlilik")
                               << QStringLiteral("https://127.0.0.1/gizlilik");
        // The address is trimmed before it is opened: the expected text has no blanks and no line
        // end.
        QTest::newRow("https with blanks around")
            << QStringLiteral("  https://127.0.0.1/a?b=1 \n") << QStringLiteral("https://127.0.0.1/a?b=1");
        QTest::newRow("mailto") << QStringLiteral("mailto:destek@example.com")
                                << QStringLiteral("mailto:destek@example.com");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << QString();
        // In the program the text reads \\server\share, a Windows network path without a scheme,
        // so it counts as neither web nor mail.
        QTest::newRow("unc path") << QStringLiteral("\\\\server\\share") << QString();
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("custom scheme") << QStringLiteral("lumo-custom://x") << QString();
        // Without a scheme there is no telling what the path refers to, so it is refused like a
        // local file.
        QTest::newRow("relative path") << QStringLiteral("/etc/passwd") << QString();
        QTest::newRow("blank") << QStringLiteral("   ") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void openLegalLinkPassesOnlyWebAndMail()
    {
        QFETCH(QString, address);
        QFETCH(QString, opened);

        const bool handedOver = openLegalLink(address);

        // The return value must agree with what really reached the handlers, which is checked
        // separately below.
        QCOMPARE(handedOver, !opened.isEmpty());
        if (opened.isEmpty()) {
            // With an empty expectation even a changed address must not have been passed on, so
            // the whole list is checked and not just this address.
            QVERIFY(m_urls.urls.isEmpty());
        } else {
            QCOMPARE(m_urls.urls, (QList<QUrl>{QUrl(opened)}));
        }
    }

    // A click in the rendered document goes through openLegalLink and never navigates the view.
    void clickedLinkInDocument_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("opened");

        QTest::newRow("https link") << QStringLiteral("https://127.0.0.1/kosullar")
                                    << QStringLiteral("https://127.0.0.1/kosullar");
        QTest::newRow("mailto link") << QStringLiteral("mailto:destek@example.com")
                                     << QStringLiteral("mailto:destek@example.com");
        QTest::newRow("script link") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("file link") << QStringLiteral("file:///etc/passwd") << QString();
        // A plain QTextBrowser would try to load this as its next page, so this row matters most
        // for the checks of source and text.
        QTest::newRow("relative link") << QStringLiteral("baska.html") << QString();
    }

    void clickedLinkInDocument()
    {
        QFETCH(QString, href);
        QFETCH(QString, opened);

        Window window({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        LegalDocument document = defaultLegalDocuments().support;
        document.html = QStringLiteral("<p>Basla <a href=\"%1\">BURAYA</a> tikla.</p>").arg(href);
        showLegalDocumentDialog(window.footer, document, window.theme);
        LegalDocumentDialog *dialog = window.dialog();
        QVERIFY(dialog != nullptr);
        LegalTextBrowser *browser = dialog->browser();
        // The position of the link can only be asked for once the view is on screen.
        QTRY_VERIFY(browser->viewport()->isVisible());

        QTextCursor anchor = browser->document()->find(QStringLiteral("BURAYA"));
        QVERIFY(!anchor.isNull());
        // Moves two characters into the word and drops the selection, so that the point lies well
        // inside the link and not on its edge.
        anchor.setPosition(anchor.selectionStart() + 2);
        const QPoint point = browser->cursorRect(anchor).center();
        // Makes sure the click will land on the link. Without it, the rows that expect nothing to
        // open would also pass when the click missed.
        QCOMPARE(browser->anchorAt(point), href);
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, point);

        if (opened.isEmpty()) {
            QVERIFY(m_urls.urls.isEmpty());
        } else {
            QCOMPARE(m_urls.urls, (QList<QUrl>{QUrl(opened)}));
        }
        // An empty source shows that the browser did not navigate, and the unchanged text shows
        // that no failed attempt cleared the page.
        QVERIFY(browser->source().isEmpty());
        QCOMPARE(browser->toPlainText(), QStringLiteral("Basla BURAYA tikla."));
    }

    void remoteResourcesAreNotFetched()
    {
        Window window({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        // The addresses point to a server that is really running and records requests, so an
        // attempted download would be noticed and not just fail quietly.
        const QString base = m_backend.server.baseUrl();
        LegalDocument document = defaultLegalDocuments().privacy;
        // Covers a style sheet, an image with a fixed size and one without. arg() replaces all
        // three places marked %1 with the same base address.
        document.html = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1/style.css\"></head><body>"
                                       "<p>Metin</p><img src=\"%1/tracker.png\" width=\"1\" height=\"1\">"
                                       "<img src=\"%1/inline.png\"></body></html>")
                            .arg(base);

        showLegalDocumentDialog(window.footer, document, window.theme);
        QVERIFY(window.dialog() != nullptr);
        QTest::qWait(300); // room for a request to arrive, were one sent

        // Counts requests for all paths, not for one of the three resources.
        QCOMPARE(m_backend.server.requests().size(), 0);
    }

    void localResourcesAreNotRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Much taller than a line of text, so the height of the document shows whether the image
        // was loaded.
        QImage big(400, 400, QImage::Format_RGB32);
        big.fill(Qt::red);
        QVERIFY(big.save(dir.filePath(QStringLiteral("big.png"))));
        QFile css(dir.filePath(QStringLiteral("strike.css")));
        QVERIFY(css.open(QIODevice::WriteOnly));
        // Two marks that the test can read back from the character format of "Metin".
        css.write("p { text-decoration: line-through; font-style: italic; }");
        // Writes out buffered text, so that the file is complete before the document could try to
        // read it.
        css.close();

        Window window({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        LegalDocument document = defaultLegalDocuments().privacy;
        // Plain paths: Qt's own loader reads those (it leaves file: URLs alone).
        document.html = QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head>"
                                       "<body><p>Metin</p><img src=\"%2\"></body></html>")
                            .arg(css.fileName(), dir.filePath(QStringLiteral("big.png")));
        showLegalDocumentDialog(window.footer, document, window.theme);
        LegalDocumentDialog *dialog = window.dialog();
        QVERIFY(dialog != nullptr);
        QTextDocument *text = dialog->browser()->document();
        // Images are fetched when the view lays the text out, which it does after showing.
        QTRY_VERIFY(text->size().height() > 0);
        // A little more time for a late image, which would otherwise be added only after the check
        // of the height.
        QTest::qWait(50);

        // One short paragraph stays far below 400 pixels, while the image alone would reach that
        // height.
        QVERIFY2(text->size().height() < 400, "the local image was loaded");
        const QTextCharFormat format = formatAt(text, QStringLiteral("Metin"));
        QVERIFY2(!format.fontStrikeOut() && !format.fontItalic(), "the local style sheet was applied");
    }

    // Qt ignores CSS it doesn't understand without a word; these are the rules that must land.
    void documentStylesTakeEffect_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("probe");
        // Maps the name of a check to its expected value. A row lists only what it is about;
        // documentStylesTakeEffect() interprets the names.
        QTest::addColumn<QVariantMap>("expected");

        // The second paragraph keeps the tested one from being the last block, so its bottom
        // margin is one between paragraphs.
        QTest::newRow("bare paragraph gets the body style")
            << QStringLiteral("<p>Govde</p><p>Iki</p>") << QStringLiteral("Govde")
            << QVariantMap{{"pixelSize", 14}, {"colour", "body"}, {"lineHeight", 155}, {"bottomMargin", 14}};
        // The same style has to apply whether the server sends a fragment or a page with its own
        // body element.
        QTest::newRow("full document gets the body style too")
            << QStringLiteral("<html><body><p>Govde</p><p>Iki</p></body></html>") << QStringLiteral("Govde")
            << QVariantMap{{"pixelSize", 14}, {"colour", "body"}, {"lineHeight", 155}};
        QTest::newRow("h1") << QStringLiteral("<h1>Baslik</h1>") << QStringLiteral("Baslik")
                            << QVariantMap{{"pixelSize", 22}, {"bold", true}, {"colour", "heading"}};
        QTest::newRow("h2") << QStringLiteral("<h2>Baslik</h2>") << QStringLiteral("Baslik")
                            << QVariantMap{{"pixelSize", 20}, {"bold", true}, {"colour", "heading"}};
        QTest::newRow("h3") << QStringLiteral("<h3>Baslik</h3>") << QStringLiteral("Baslik")
                            << QVariantMap{{"pixelSize", 18}, {"bold", true}, {"colour", "heading"}};
        QTest::newRow("link") << QStringLiteral("<p>Bak <a href=\"https://127.0.0.1/\">buraya</a></p>")
                              << QStringLiteral("buraya") << QVariantMap{{"underline", true}, {"colour", "link"}};
        // Together with the next row this separates two margins: 8 between items, and 14 after the
        // last item, where the list itself ends.
        QTest::newRow("list item that is not the last") << QStringLiteral("<ul><li>Bir</li><li>Iki</li></ul>")
                                                        << QStringLiteral("Bir") << QVariantMap{{"bottomMargin", 8}};
        QTest::newRow("list ends with its own margin") << QStringLiteral("<ol><li>Bir</li></ol><p>Sonra</p>")
                                                       << QStringLiteral("Bir") << QVariantMap{{"bottomMargin", 14}};
        QTest::newRow("code") << QStringLiteral("<p>Komut <code>lumo --help</code></p>") << QStringLiteral("lumo")
                              << QVariantMap{{"background", true}};
        QTest::newRow("blockquote") << QStringLiteral("<blockquote>Alinti</blockquote><p>Sonra</p>")
                                    << QStringLiteral("Alinti") << QVariantMap{{"quote", true}, {"bottomMargin", 14}};
    }

    void documentStylesTakeEffect()
    {
        QFETCH(QString, html);
        QFETCH(QString, probe);
        QFETCH(QVariantMap, expected);

        const AppPalette palette = paletteFor(ThemeMode::dark);
        // Needs no window or dialog: the formats are read from the document and not from the
        // screen.
        LegalTextBrowser browser;
        browser.setStyledHtml(legalStyleSheet(palette), html);
        const QTextCharFormat format = formatAt(browser.document(), probe);
        // Line height, margins and quote level belong to the block, while size, colour and
        // underline belong to the characters, so both formats are needed.
        const QTextBlockFormat block = browser.document()->find(probe).blockFormat();

        // Lets the rows name a colour by its role, so the table stays the same when the palette
        // changes.
        const QMap<QString, QColor> colours{{QStringLiteral("body"), palette.bodyText},
                                            {QStringLiteral("heading"), palette.headingText},
                                            {QStringLiteral("link"), palette.link}};
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QString &key = it.key();
            if (key == QStringLiteral("pixelSize")) {
                // Reads the pixel size property itself, which is 0 when no size in pixels was set.
                QCOMPARE(format.intProperty(QTextFormat::FontPixelSize), it->toInt());
            } else if (key == QStringLiteral("bold")) {
                QVERIFY(format.fontWeight() >= QFont::Bold);
            } else if (key == QStringLiteral("colour")) {
                QCOMPARE(format.foreground().color(), colours.value(it->toString()));
            } else if (key == QStringLiteral("underline")) {
                QVERIFY(format.fontUnderline());
            } else if (key == QStringLiteral("background")) {
                QCOMPARE(format.background().color(), palette.codeBackground);
            } else if (key == QStringLiteral("lineHeight")) {
                // The height means something only together with its type: 155 is a percentage for
                // ProportionalHeight, but would be pixels for a fixed height.
                QCOMPARE(block.lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
                QCOMPARE(block.lineHeight(), it->toReal());
            } else if (key == QStringLiteral("bottomMargin")) {
                QCOMPARE(block.bottomMargin(), it->toReal());
            } else if (key == QStringLiteral("quote")) {
                QVERIFY2(block.intProperty(QTextFormat::BlockQuoteLevel) > 0, "the quote line would not be drawn");
            } else {
                // A misspelt name in the table would otherwise check nothing and let the row pass.
                QFAIL(qPrintable(QStringLiteral("unknown expectation ") + key));
            }
        }
    }

    void openDialogFollowsThemeMode()
    {
        Window window({900, 600});
        QVERIFY(QTest::qWaitForWindowExposed(&window.widget));
        showLegalDocumentDialog(window.footer, defaultLegalDocuments().privacy, window.theme);
        LegalDocumentDialog *dialog = window.dialog();
        QVERIFY(dialog != nullptr);
        const QString probe = QStringLiteral("Gizlilik");
        // Shows the starting point: without the dark colour here, the light one below would not
        // prove a change.
        QCOMPARE(formatAt(dialog->browser()->document(), probe).foreground().color(),
                 paletteFor(ThemeMode::dark).bodyText);

        // The check that follows does not wait, so an open dialog has to be restyled before
        // setMode() returns.
        window.theme.setMode(ThemeMode::light);

        // The document and the format are fetched again, because restyling may rebuild the content
        // and leave older cursors without meaning.
        QCOMPARE(formatAt(dialog->browser()->document(), probe).foreground().color(),
                 paletteFor(ThemeMode::light).bodyText);
        // Restyling must neither lose the text nor add it a second time.
        QCOMPARE(dialog->browser()->toPlainText(), QStringLiteral("Gizlilik metni bulunamadi."));
    }

private:
    test::BackendFixture m_backend;
    // Registered as the handler for the listed schemes until cleanupTestCase(), so it has to live
    // as long as the test object.
    UrlCatcher m_urls;
};

// Creates a full QApplication, which widgets, focus and the accessibility interface need.
QTEST_MAIN(TestLegalFooter)
#include "tst_legal_footer.moc"
