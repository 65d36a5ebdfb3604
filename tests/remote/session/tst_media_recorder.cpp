#include "remote/session/rtc/media_recorder.h"
#include "remote/session/rtc/rtc_types.h"

#include "support/await.h"
#include "support/media_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>

#include <algorithm>
#include <memory>

using namespace lumo::rtc;
using lumo::test::await;
using lumo::test::probeMedia;

namespace {

// A live picture ending in a tee, like the session pipelines' recording hooks.
struct TeeSource {
    explicit TeeSource(const QString &format)
    {
        ensureGstInitialised();
        const QString description =
            QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,format=%1,width=320,height=240,"
                           "framerate=30/1 ! tee name=rec allow-not-linked=true ! queue ! fakesink sync=false")
                .arg(format);
        pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_parse_launch(description.toUtf8().constData(), nullptr))));
        tee.reset(gst_bin_get_by_name(GST_BIN(pipeline.get()), "rec"));
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    }
    ~TeeSource() { stop(); }
    void stop() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }

    GstPtr<GstElement> pipeline;
    GstPtr<GstElement> tee;
};

// Names of this process's threads that run as background work. The recording branch's own
// streaming thread ("in:src") should be among them only while it records: the thread comes from a
// pool that the live pipelines draw from too.
QStringList backgroundThreads()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (sched_getscheduler(tid.toInt()) != SCHED_BATCH) {
            continue;
        }
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        names.append(comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : tid);
    }
    return names;
}

bool onlyTheBranchThread(const QStringList &names)
{
    return !names.isEmpty() &&
           std::all_of(names.begin(), names.end(), [](const QString &name) { return name.startsWith(u"in:"); });
}

} // namespace

class TestMediaRecorder final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordsPlayableFile_data();
    void recordsPlayableFile();
    void unwritablePlaces_data();
    void unwritablePlaces();
    void droppedRecorderFinishesItsFile();
};

void TestMediaRecorder::recordsPlayableFile_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("sourceStopsFirst");
    // The viewer's tee carries what its decoder gives, the host's what its encoder takes.
    QTest::newRow("bgrx picture, stopped while live") << QStringLiteral("BGRx") << false;
    QTest::newRow("i420 picture, stopped while live") << QStringLiteral("I420") << false;
    // A session that ends tears its pipeline down: the file must still be finished.
    QTest::newRow("session pipeline gone before stop") << QStringLiteral("BGRx") << true;
}

void TestMediaRecorder::recordsPlayableFile()
{
    QFETCH(QString, format);
    QFETCH(bool, sourceStopsFirst);
    QTemporaryDir dir;
    TeeSource source(format);
    // The session has been running a while: the file must still start at zero.
    QTest::qWait(2500);
    const QString path = dir.filePath(QStringLiteral("clip.webm"));
    QElapsedTimer recorded;
    recorded.start();
    MediaRecorder recorder(source.tee.get(), path);
    QSignalSpy failures(&recorder, &MediaRecorder::failed);
    QTest::qWait(1500);
    // The encoder yields to the live picture, whose threads stay as they were.
    QVERIFY2(onlyTheBranchThread(backgroundThreads()), qPrintable(backgroundThreads().join(u',')));
    if (sourceStopsFirst) {
        source.stop();
    }
    await(recorder.stop());
    const qint64 wallMs = recorded.elapsed();
    QVERIFY(recorder.isFinished());
    QCOMPARE(failures.size(), 0);

    const auto probe = probeMedia(path);
    QVERIFY2(probe.hasVp8Video, qPrintable(probe.output));
    QVERIFY2(probe.duration.has_value(), qPrintable(probe.output));
    // Neither the time before the recording started nor nothing at all.
    QVERIFY2(probe.duration->count() >= 500 && probe.duration->count() <= wallMs + 500,
             qPrintable(QString::number(probe.duration->count())));
    // The live picture went on without the branch.
    QCOMPARE(GST_ELEMENT(source.tee.get())->numsrcpads, 1u);
    // The branch's thread went back to the pool as an ordinary thread.
    QCOMPARE(backgroundThreads(), QStringList());
}

void TestMediaRecorder::unwritablePlaces_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("startFails");
    QTest::newRow("folder missing") << QStringLiteral("/nonexistent-lumo/clip.webm") << true;
    // Every write fails as on a full disk: the branch fails while the picture keeps going.
    QTest::newRow("disk full") << QStringLiteral("/dev/full") << false;
}

void TestMediaRecorder::unwritablePlaces()
{
    QFETCH(QString, path);
    QFETCH(bool, startFails);
    TeeSource source(QStringLiteral("I420"));
    if (startFails) {
        QVERIFY_THROWS_EXCEPTION(RtcError, MediaRecorder(source.tee.get(), path));
        QCOMPARE(GST_ELEMENT(source.tee.get())->numsrcpads, 1u);
        return;
    }
    MediaRecorder recorder(source.tee.get(), path);
    QSignalSpy failures(&recorder, &MediaRecorder::failed);
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 10000);
    await(recorder.stop());
    QVERIFY(recorder.isFinished());
    QCOMPARE(GST_ELEMENT(source.tee.get())->numsrcpads, 1u);
    GstState state = GST_STATE_NULL;
    gst_element_get_state(source.pipeline.get(), &state, nullptr, 0);
    QCOMPARE(state, GST_STATE_PLAYING);
    QCOMPARE(backgroundThreads(), QStringList());
}

// The session goes without stopping its recording: the branch writes the file's end on its own and
// its pipeline stops as soon as that end is out, well before the finish limit would stop it.
void TestMediaRecorder::droppedRecorderFinishesItsFile()
{
    QTemporaryDir dir;
    TeeSource source(QStringLiteral("I420"));
    const QString path = dir.filePath(QStringLiteral("clip.webm"));
    auto recorder = std::make_unique<MediaRecorder>(source.tee.get(), path);
    QTRY_VERIFY_WITH_TIMEOUT(recorder->framesEncoded() > 10, 10000);
    recorder.reset();

    QTRY_COMPARE_WITH_TIMEOUT(backgroundThreads(), QStringList(), int(MediaRecorder::kFinishLimit.count()) - 1000);
    QCOMPARE(GST_ELEMENT(source.tee.get())->numsrcpads, 1u);
    const auto probe = probeMedia(path);
    QVERIFY2(probe.hasVp8Video, qPrintable(probe.output));
    QVERIFY2(probe.duration.has_value() && probe.duration->count() > 0, qPrintable(probe.output));
}

QTEST_GUILESS_MAIN(TestMediaRecorder)
#include "tst_media_recorder.moc"
