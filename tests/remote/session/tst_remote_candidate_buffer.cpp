/*
 * Exercises RemoteCandidateBuffer, which decides for each arriving ICE candidate whether to apply
 * it now, hold it until a description exists, or refuse it as a duplicate or as too many. The flag
 * passed to arrive() says whether the description is already there, and takeHeld() later hands out
 * the held ones and counts them as applied. The tests pin down identity, order, both bounds, and
 * the two ways to make the buffer forget. Expectations build on earlier calls to the same buffer,
 * so the order of the steps matters.
 */
#include "remote/session/ice_candidate.h"

#include <QTest>

using lumo::PendingIceCandidate;
using lumo::RemoteCandidateBuffer;
using Arrival = lumo::RemoteCandidateBuffer::Arrival;

Q_DECLARE_METATYPE(lumo::RemoteCandidateBuffer::Arrival)

namespace {

// Different n give different candidate text, and equal arguments give equal values. Calling it
// twice with the same arguments therefore stands for the same candidate arriving again.
PendingIceCandidate candidate(int n, std::optional<QString> mid = QStringLiteral("0"), std::optional<int> index = 0)
{
    return PendingIceCandidate{QStringLiteral("candidate:%1 1 udp 1 127.0.0.1 %2 typ host").arg(n).arg(40000 + n),
                               std::move(mid), index};
}

} // namespace

class TestRemoteCandidateBuffer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondArrivalOfTheSameCandidate_data();
    void secondArrivalOfTheSameCandidate();
    void heldOnesAreTakenOnceInArrivalOrder();
    void heldListIsBounded();
    void appliedCountIsBounded();
    void forgottenCandidateMayBeAppliedAgain();
    void clearStartsANewExchange();
};

// Identity covers the candidate text, the mid and the line index together. The last three rows
// change only one of these and must be treated as new candidates.
void TestRemoteCandidateBuffer::secondArrivalOfTheSameCandidate_data()
{
    QTest::addColumn<bool>("firstWithDescription");
    QTest::addColumn<bool>("secondWithDescription");
    QTest::addColumn<PendingIceCandidate>("second");
    QTest::addColumn<Arrival>("expected");

    QTest::newRow("held twice") << false << false << candidate(1) << Arrival::duplicate;
    QTest::newRow("applied twice") << true << true << candidate(1) << Arrival::duplicate;
    // Having been applied outweighs the missing description: the repeat is not held, or it would
    // be handed out a second time later.
    QTest::newRow("applied, then again before a description") << true << false << candidate(1) << Arrival::duplicate;
    // Held but not yet taken: adding it now is fine, takeHeld() then skips it.
    QTest::newRow("held, then again with the description") << false << true << candidate(1) << Arrival::apply;
    QTest::newRow("other mid is another candidate")
        << true << true << candidate(1, QStringLiteral("1")) << Arrival::apply;
    QTest::newRow("absent mid is another candidate") << true << true << candidate(1, std::nullopt) << Arrival::apply;
    QTest::newRow("other line index is another candidate")
        << true << true << candidate(1, QStringLiteral("0"), 1) << Arrival::apply;
}

void TestRemoteCandidateBuffer::secondArrivalOfTheSameCandidate()
{
    QFETCH(bool, firstWithDescription);
    QFETCH(bool, secondWithDescription);
    QFETCH(PendingIceCandidate, second);
    QFETCH(Arrival, expected);

    RemoteCandidateBuffer buffer;
    // The first arrival is new in every row, so only the flag decides between applying and
    // holding.
    QCOMPARE(buffer.arrive(candidate(1), firstWithDescription), firstWithDescription ? Arrival::apply : Arrival::held);
    QCOMPARE(buffer.arrive(second, secondWithDescription), expected);
    // Applies to the row where a held candidate is then applied directly. Its held copy must not
    // come out again.
    if (!firstWithDescription && expected == Arrival::apply) {
        QVERIFY(buffer.takeHeld().isEmpty());
    }
}

void TestRemoteCandidateBuffer::heldOnesAreTakenOnceInArrivalOrder()
{
    RemoteCandidateBuffer buffer;
    // The order 3, 1, 2 is deliberately unsorted, so a result sorted by number would fail. The
    // repeated 3 neither adds an entry nor moves the first one.
    QCOMPARE(buffer.arrive(candidate(3), false), Arrival::held);
    QCOMPARE(buffer.arrive(candidate(1), false), Arrival::held);
    QCOMPARE(buffer.arrive(candidate(3), false), Arrival::duplicate);
    QCOMPARE(buffer.arrive(candidate(2), false), Arrival::held);

    QCOMPARE(buffer.takeHeld(), (QList<PendingIceCandidate>{candidate(3), candidate(1), candidate(2)}));
    QVERIFY(buffer.takeHeld().isEmpty());
    // Taken ones count as applied.
    QCOMPARE(buffer.arrive(candidate(1), true), Arrival::duplicate);
    QCOMPARE(buffer.arrive(candidate(4), true), Arrival::apply);
}

void TestRemoteCandidateBuffer::heldListIsBounded()
{
    RemoteCandidateBuffer buffer;
    for (int n = 0; n < RemoteCandidateBuffer::kMaxHeld; ++n) {
        QCOMPARE(buffer.arrive(candidate(n), false), Arrival::held);
    }
    // The list is exactly full here, so the next new candidate is the first to be refused.
    QCOMPARE(buffer.arrive(candidate(RemoteCandidateBuffer::kMaxHeld), false), Arrival::dropped);
    // One already held still reads as a duplicate, not as dropped.
    QCOMPARE(buffer.arrive(candidate(0), false), Arrival::duplicate);
    // Neither the dropped candidate nor the duplicate changed the list. Since all of them come
    // out, the bound on applied ones cannot be smaller than the bound on held ones.
    QCOMPARE(buffer.takeHeld().size(), RemoteCandidateBuffer::kMaxHeld);
}

void TestRemoteCandidateBuffer::appliedCountIsBounded()
{
    RemoteCandidateBuffer buffer;
    for (int n = 0; n < RemoteCandidateBuffer::kMaxApplied; ++n) {
        QCOMPARE(buffer.arrive(candidate(n), true), Arrival::apply);
    }
    QCOMPARE(buffer.arrive(candidate(RemoteCandidateBuffer::kMaxApplied), true), Arrival::dropped);
    // Duplicates are recognised before the bound is checked, even when the buffer is full.
    QCOMPARE(buffer.arrive(candidate(0), true), Arrival::duplicate);

    // Held ones beyond the bound are not handed out either.
    QCOMPARE(buffer.arrive(candidate(RemoteCandidateBuffer::kMaxApplied + 1), false), Arrival::held);
    // Holding has its own bound, so the candidate above was accepted, but taking it would exceed
    // the number of applied ones.
    QVERIFY(buffer.takeHeld().isEmpty());
}

void TestRemoteCandidateBuffer::forgottenCandidateMayBeAppliedAgain()
{
    RemoteCandidateBuffer buffer;
    QCOMPARE(buffer.arrive(candidate(1), true), Arrival::apply);
    // Forgetting removes the record of one application. The candidate can be applied once more,
    // and after that a repeat is a duplicate again.
    buffer.forget(candidate(1));
    QCOMPARE(buffer.arrive(candidate(1), true), Arrival::apply);
    QCOMPARE(buffer.arrive(candidate(1), true), Arrival::duplicate);

    QCOMPARE(buffer.arrive(candidate(2), false), Arrival::held);
    QCOMPARE(buffer.takeHeld(), QList<PendingIceCandidate>{candidate(2)});
    // A candidate that was applied by way of takeHeld() can be forgotten in the same way as one
    // applied directly.
    buffer.forget(candidate(2));
    QCOMPARE(buffer.arrive(candidate(2), true), Arrival::apply);
}

void TestRemoteCandidateBuffer::clearStartsANewExchange()
{
    RemoteCandidateBuffer buffer;
    QCOMPARE(buffer.arrive(candidate(1), true), Arrival::apply);
    QCOMPARE(buffer.arrive(candidate(2), false), Arrival::held);
    // Clearing drops both the held list and the record of applied ones. Otherwise candidate 2
    // would still be handed out below and candidate 1 would read as a duplicate.
    buffer.clear();
    QVERIFY(buffer.takeHeld().isEmpty());
    QCOMPARE(buffer.arrive(candidate(1), true), Arrival::apply);
    QCOMPARE(buffer.arrive(candidate(2), false), Arrival::held);
}

QTEST_GUILESS_MAIN(TestRemoteCandidateBuffer)
#include "tst_remote_candidate_buffer.moc"
