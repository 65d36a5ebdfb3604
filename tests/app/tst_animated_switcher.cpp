/*
 * Drives an AnimatedSwitcher through its page changes: the first page without a fade, a fade that
 * runs to its end, one interrupted by another switch, and calls that change nothing. Pages are
 * handed over with setCurrent(), and QPointers and the list of remaining child widgets then show
 * which of them were deleted.
 */
#include "app/animated_switcher.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace lumo;

namespace {

// Created without a parent; the switcher takes it over as a child.
QWidget *page(const char *name)
{
    auto *widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Pages that are still children of the switcher (deferred deletes flushed first).
QStringList livePages(const AnimatedSwitcher &switcher)
{
    // Otherwise a page already marked by deleteLater() would still be listed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList names;
    for (const QWidget *child : switcher.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        names.append(child->objectName());
    }
    return names;
}

} // namespace

class TestAnimatedSwitcher final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstPageAppearsAtOnce()
    {
        AnimatedSwitcher switcher;
        switcher.resize(400, 300);
        switcher.show();
        QWidget *first = page("first");
        switcher.setCurrent(first);
        // Checked without running the event loop: there is no old page to fade from.
        QVERIFY(!switcher.isFading());
        QVERIFY(first->isVisible());
        QCOMPARE(first->geometry(), switcher.rect());
    }

    void fadeEndsWithOnlyTheNewPage_data()
    {
        QTest::addColumn<bool>("interrupted");
        QTest::newRow("one switch") << false;
        QTest::newRow("second switch during the fade") << true;
    }

    void fadeEndsWithOnlyTheNewPage()
    {
        QFETCH(bool, interrupted);
        AnimatedSwitcher switcher;
        switcher.resize(400, 300);
        switcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&switcher));
        QPointer<QWidget> first = page("first");
        switcher.setCurrent(first);
        // Created after the first page is set, so it counts fades between pages only.
        QSignalSpy finished(&switcher, &AnimatedSwitcher::fadeFinished);

        QPointer<QWidget> second = page("second");
        switcher.setCurrent(second);
        QVERIFY(switcher.isFading());
        // The new page is current from the start of the fade, not from its end.
        QCOMPARE(switcher.current(), second.data());
        // Neither page is live during the fade; the switcher paints both.
        QVERIFY(!first->isVisible());
        QVERIFY(!second->isVisible());

        QPointer<QWidget> last = second;
        if (interrupted) {
            last = page("third");
            switcher.setCurrent(last);
            // The first fade was finished on the spot: its outgoing page is gone, the new one fades.
            QVERIFY(!livePages(switcher).contains(QStringLiteral("first")));
            QVERIFY(switcher.isFading());
        }

        QTRY_VERIFY(!switcher.isFading());
        QTRY_VERIFY(last->isVisible());
        QCOMPARE(last->geometry(), switcher.rect());
        QCOMPARE(livePages(switcher), QStringList{last->objectName()});
        QVERIFY(first.isNull());
        // An interruption deletes the second page too, and fadeFinished comes twice: once for the
        // fade cut short, once for the last.
        QCOMPARE(second.isNull(), interrupted);
        QCOMPARE(finished.size(), interrupted ? 2 : 1);
    }

    void settingTheCurrentPageAgainChangesNothing()
    {
        AnimatedSwitcher switcher;
        QWidget *only = page("only");
        switcher.setCurrent(only);
        switcher.setCurrent(only);
        // Null is ignored as well, so the current page stays.
        switcher.setCurrent(nullptr);
        QVERIFY(!switcher.isFading());
        QCOMPARE(switcher.current(), only);
    }
};

QTEST_MAIN(TestAnimatedSwitcher)
#include "tst_animated_switcher.moc"
