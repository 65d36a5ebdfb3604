// Video frames and screen grabs are allocated and freed on short-lived streaming threads. Once freed
// they must go back to the system, not stay in the allocator's arenas: kept, they made every ended
// share or resume leave tens of MB resident.
#include "platform/system/heap_arenas.h"

#include <QTest>

#include <glib.h>
#include <malloc.h>

#include <cstring>
#include <thread>
#include <vector>

class TestHeapArenas final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { lumo::platform::limitHeapArenas(); }
    void freedFramesAreNotKept_data();
    void freedFramesAreNotKept();
    void slicesFreedByEndedThreadsAreNotKept();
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

// GStreamer's small objects (buffers, events, caps) come from GLib's slice allocator, made and freed
// on a connection's streaming threads, which then end. An idle process must not keep them in use.
void TestHeapArenas::slicesFreedByEndedThreadsAreNotKept()
{
    constexpr int kThreads = 8;
    constexpr int kBlocks = 20000;
    constexpr gsize kBlockBytes = 64;
    const size_t usedBefore = mallinfo2().uordblks;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            std::vector<gpointer> blocks;
            blocks.reserve(kBlocks);
            for (int i = 0; i < kBlocks; ++i) {
                blocks.push_back(g_slice_alloc(kBlockBytes));
            }
            for (gpointer block : blocks) {
                g_slice_free1(kBlockBytes, block);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    const size_t usedAfter = mallinfo2().uordblks;
    const qsizetype kept = usedAfter > usedBefore ? qsizetype(usedAfter - usedBefore) : 0;
    const qsizetype made = qsizetype(kThreads) * kBlocks * qsizetype(kBlockBytes);
    QVERIFY2(kept < made / 10, qPrintable(QStringLiteral("%1 of %2 freed bytes still in use").arg(kept).arg(made)));
}

QTEST_GUILESS_MAIN(TestHeapArenas)
#include "tst_heap_arenas.moc"
