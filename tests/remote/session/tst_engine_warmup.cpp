#include "remote/session/rtc/engine_warmup.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gst/gst.h>

#include <memory>

using lumo::rtc::EngineWarmup;

namespace {

// Lets a worker that is still in a step end, then delivers what it posted.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

bool pluginLoaded(const char *feature)
{
    GstElementFactory *factory = gst_element_factory_find(feature);
    if (factory == nullptr) {
        return false;
    }
    GstPlugin *plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
    const bool loaded = plugin != nullptr && gst_plugin_is_loaded(plugin);
    if (plugin != nullptr) {
        gst_object_unref(plugin);
    }
    gst_object_unref(factory);
    return loaded;
}

} // namespace

// The engine's warm-up against the machine's real GStreamer: what it readies, and that a cancelled
// or abandoned one reports nothing and can start again.
class TestEngineWarmup final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsOnceAndReadiesTheEngine()
    {
        EngineWarmup warmup;
        QSignalSpy finished(&warmup, &EngineWarmup::finished);
        warmup.start();
        QCOMPARE(warmup.state(), EngineWarmup::State::running);
        // A second start while it runs starts nothing more.
        warmup.start();
        QVERIFY(finished.wait(60000));
        settle();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(warmup.state(), EngineWarmup::State::done);
        QVERIFY(EngineWarmup::processWarm());
        QVERIFY(pluginLoaded("webrtcbin"));
        QVERIFY(pluginLoaded("dtlssrtpenc"));
        QVERIFY(pluginLoaded("videoconvert"));

        // Done stays done: nothing runs again for this object.
        warmup.start();
        QCOMPARE(warmup.state(), EngineWarmup::State::done);
        settle();
        QCOMPARE(finished.count(), 1);
    }

    void cancelledWorkReportsNothing_data()
    {
        QTest::addColumn<bool>("destroy");

        QTest::newRow("cancelled by its owner") << false;
        QTest::newRow("destroyed while working") << true;
    }

    void cancelledWorkReportsNothing()
    {
        QFETCH(bool, destroy);

        auto warmup = std::make_unique<EngineWarmup>();
        QPointer<EngineWarmup> watched(warmup.get());
        int finished = 0;
        connect(warmup.get(), &EngineWarmup::finished, this, [&finished] { ++finished; });
        warmup->start();
        if (destroy) {
            warmup.reset();
        } else {
            warmup->cancel();
            QCOMPARE(warmup->state(), EngineWarmup::State::cancelled);
        }
        // The worker ends the step it was in, releases what it made there and posts nothing.
        settle();
        QCOMPARE(finished, 0);
        if (destroy) {
            QVERIFY(watched.isNull());
            return;
        }
        QCOMPARE(warmup->state(), EngineWarmup::State::cancelled);

        // A cancelled warm-up starts again when asked (a new session on the same page).
        QSignalSpy again(warmup.get(), &EngineWarmup::finished);
        warmup->start();
        QCOMPARE(warmup->state(), EngineWarmup::State::running);
        QVERIFY(again.wait(60000));
        QCOMPARE(warmup->state(), EngineWarmup::State::done);
    }
};

QTEST_GUILESS_MAIN(TestEngineWarmup)
#include "tst_engine_warmup.moc"
