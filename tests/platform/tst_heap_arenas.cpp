// Video frames and screen grabs are allocated and freed on short-lived streaming threads. Once freed
// they must go back to the system, not stay in the allocator's arenas: kept, they made every ended
// share or resume leave tens of MB resident.
#include "platform/system/heap_arenas.h"

#include <QTest>

#include <malloc.h>

#include <cstring>
#include <thread>

class TestHeapArenas final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { lumo::platform::limitHeapArenas(); }
    void freedFramesAreNotKept_data();
    void freedFramesAreNotKept();
};

void TestHeapArenas::freedFramesAreNotKept_data()
{
    QTest::addColumn<qsizetype>("bytes");
    QTest::newRow("a megabyte") << qsizetype(1 << 20);
    QTest::newRow("1080p BGRx frame") << qsizetype(1920 * 1080 * 4);
    QTest::newRow("4K BGRx frame") << qsizetype(3840 * 2160 * 4);
}

void TestHeapArenas::freedFramesAreNotKept()
{
    QFETCH(qsizetype, bytes);
    const size_t keptBefore = mallinfo2().fordblks;
    // Several frames one after the other on a thread of its own, as a pipeline's thread makes them.
    std::thread([bytes] {
        for (int frame = 0; frame < 4; ++frame) {
            auto *block = static_cast<char *>(std::malloc(size_t(bytes)));
            if (block == nullptr) {
                return;
            }
            std::memset(block, frame, size_t(bytes)); // really used, so really resident
            std::free(block);
        }
    }).join();
    const size_t keptAfter = mallinfo2().fordblks;
    const qsizetype grown = keptAfter > keptBefore ? qsizetype(keptAfter - keptBefore) : 0;
    QVERIFY2(grown < bytes / 2,
             qPrintable(QStringLiteral("the allocator kept %1 of %2 freed bytes").arg(grown).arg(bytes)));
}

QTEST_GUILESS_MAIN(TestHeapArenas)
#include "tst_heap_arenas.moc"
