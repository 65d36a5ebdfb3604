/*
 * Operates the connection settings panel through its real controls, found by object name, and
 * compares the settings it hands to its store callback with the expected ones. SettingsWindow
 * opens the panel in a window of its own and appends each callback's settings to a list, so a test
 * can tell how often something was stored as well as what. Labels and checked states are read back
 * from the widgets to see that the display follows the same values. The panel runs as a task that
 * ends when it closes, and each helper window has to see that task through before it goes away.
 */
#include "remote/workspace/connection_settings_dialog.h"

#include "ui/overlay_host.h"
#include "support/await.h"
#include "support/dialog_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <optional>
#include <vector>

using namespace lumo;

// Allows a whole SessionSettings to be a table column, so that a row can carry the complete
// expected result and not just the changed field.
Q_DECLARE_METATYPE(lumo::SessionSettings)

namespace {

// A window with the panel of the tab "1234567" open over it, recording what it stores.
struct SettingsWindow : test::DialogWindow {
    explicit SettingsWindow(SessionSettings initial = defaultSessionSettings())
    {
        window->show();
        task.emplace(showConnectionSettingsDialog(field, QStringLiteral("1234567"), initial,
                                                  [this](const SessionSettings &s) { stored.push_back(s); }));
    }

    // Closes a panel that is still open, for instance when a failed check returned from the test
    // early. After close() the task is empty and nothing is left to do here.
    ~SettingsWindow()
    {
        if (task && !task->isReady() && !closed()) {
            close();
        }
    }

    // Finds a control by object name through the base class. The result can be null, which the
    // helpers below handle and the tests check before they use the pointer.
    template <typename T>
    [[nodiscard]] T *part(const QString &name) const
    {
        return top<T>(name);
    }

    // A missing label yields a text such as "<no targetFpsLabel>", so the comparison fails and
    // names the widget instead of reading through a null pointer.
    [[nodiscard]] QString label(const QString &name) const
    {
        const auto *l = part<QLabel>(name);
        return l == nullptr ? QStringLiteral("<no %1>").arg(name) : l->text();
    }

    // A missing button reads as unchecked.
    [[nodiscard]] bool checked(const QString &name) const
    {
        const auto *button = part<QAbstractButton>(name);
        return button != nullptr && button->isChecked();
    }

    // On a missing button QVERIFY2 records the failure and returns from this helper only; the
    // calling test runs on.
    void click(const QString &name) const
    {
        auto *button = part<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Needs a task that has not been awaited yet, since it is dereferenced without a check. Moving
    // from the task leaves the optional engaged, so the reset is what tells the destructor that
    // the panel is done.
    void close()
    {
        click(QStringLiteral("connectionSettingsCloseButton"));
        test::await(std::move(*task));
        task.reset();
    }

    // Holds one entry per callback, oldest first. It is declared before the task and so destroyed
    // after it.
    std::vector<SessionSettings> stored;
    std::optional<QCoro::Task<>> task;
};

// Takes the settings by value, so the rows can all start from the same defaults without one row's
// edit showing up in the next.
SessionSettings edited(SessionSettings settings, const std::function<void(SessionSettings &)> &edit)
{
    edit(settings);
    return settings;
}

} // namespace

class TestConnectionSettingsDialog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newTabShowsBalancedAndTheDefaultLabels()
    {
        SettingsWindow w;
        // The code of seven digits is grouped in threes from the right, so "1234567" becomes "1
        // 234 567".
        QCOMPARE(w.label(QStringLiteral("connectionSettingsTitle")), QStringLiteral("Baglanti Ayarlari (1 234 567)"));
        QVERIFY(w.checked(QStringLiteral("profileBalanced")));
        QVERIFY(!w.checked(QStringLiteral("profileFast")));
        QVERIFY(!w.checked(QStringLiteral("profileQuality")));
        QCOMPARE(w.label(QStringLiteral("targetFpsLabel")), QStringLiteral("Hedef FPS (60)"));
        QCOMPARE(w.label(QStringLiteral("resolutionScaleLabel")), QStringLiteral("Cozunurluk Olcegi (100%)"));
        QCOMPARE(w.label(QStringLiteral("pointerSpeedLabel")), QStringLiteral("Fare Hiz (1.00x)"));
        QCOMPARE(w.label(QStringLiteral("maxFileSizeLabel")), QStringLiteral("Maksimum Dosya Boyutu (200 MB)"));
        QCOMPARE(w.label(QStringLiteral("clipboardModeLabel")), QStringLiteral("Pano Modu: Cift Yon"));
        QCOMPARE(w.label(QStringLiteral("audioProfileLabel")), QStringLiteral("Ses Profili: Yuksek"));
        QCOMPARE(w.label(QStringLiteral("keepAliveLabel")), QStringLiteral("Keepalive Suresi (15 sn, 0 = kapali)"));
        QVERIFY(w.checked(QStringLiteral("adaptiveQualitySwitch")));
        QVERIFY(w.checked(QStringLiteral("clipboardBidirectional")));
        QVERIFY(w.checked(QStringLiteral("audioHigh")));
        QVERIFY(w.checked(QStringLiteral("fitContain")));
        // Opening alone stores nothing.
        QVERIFY(w.stored.empty());
        // Closing must not store either: the panel reports changes as they happen and has no final
        // save.
        w.close();
        QVERIFY(w.stored.empty());
    }

    void fastPresetLeavesInputClipboardAndFilesAlone()
    {
        // The fields that the preset must leave alone get values other than the defaults, so a
        // reset to defaults would be noticed. Adaptive quality starts off because the preset has
        // to turn it on.
        SessionSettings start;
        start.pointerSpeed = 1.3;
        start.clipboardSyncMode = ClipboardSyncMode::hostToViewer;
        start.autoAcceptFiles = true;
        start.maxFileSizeMb = 512;
        start.adaptiveQuality = false;
        SettingsWindow w(start);

        w.click(QStringLiteral("profileFast"));

        SessionSettings expected = start;
        expected.targetFps = 30;
        expected.resolutionScale = 0.75;
        expected.audioQuality = AudioQualityProfile::low;
        expected.adaptiveQuality = true;
        // The preset changes several fields but reports them in a single callback with the
        // complete settings.
        QCOMPARE(w.stored.size(), size_t(1));
        QVERIFY(w.stored.front() == expected);
        QVERIFY(w.checked(QStringLiteral("profileFast")));
        QVERIFY(!w.checked(QStringLiteral("profileBalanced")));
        QCOMPARE(w.label(QStringLiteral("targetFpsLabel")), QStringLiteral("Hedef FPS (30)"));
        QCOMPARE(w.label(QStringLiteral("resolutionScaleLabel")), QStringLiteral("Cozunurluk Olcegi (75%)"));
        QCOMPARE(w.label(QStringLiteral("audioProfileLabel")), QStringLiteral("Ses Profili: Dusuk"));
        QCOMPARE(w.label(QStringLiteral("pointerSpeedLabel")), QStringLiteral("Fare Hiz (1.30x)"));
        QVERIFY(w.checked(QStringLiteral("clipboardHostToViewer")));
        QVERIFY(w.checked(QStringLiteral("adaptiveQualitySwitch")));
    }

    void adaptiveOnAfterQualityShowsBalanced()
    {
        SettingsWindow w;
        // Choosing quality switches adaptive quality off, which is what sets its values apart from
        // balanced here.
        w.click(QStringLiteral("profileQuality"));
        QVERIFY(w.checked(QStringLiteral("profileQuality")));
        QVERIFY(!w.checked(QStringLiteral("adaptiveQualitySwitch")));

        w.click(QStringLiteral("adaptiveQualitySwitch"));
        QCOMPARE(w.stored.size(), size_t(2));
        QVERIFY(w.stored.back().adaptiveQuality);
        // The highlighted profile follows from the current values and not from the last profile
        // clicked: with adaptive quality on again, the settings are those of balanced.
        QVERIFY(w.checked(QStringLiteral("profileBalanced")));
        QVERIFY(!w.checked(QStringLiteral("profileQuality")));
    }

    void fpsThirtyIsFastWhateverTheScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("adaptive");
        QTest::newRow("full scale, adaptive off (was Kalite)") << 1.0 << false;
        QTest::newRow("full scale, adaptive on (was Dengeli)") << 1.0 << true;
        QTest::newRow("scale 0.9") << 0.9 << true;
    }

    void fpsThirtyIsFastWhateverTheScale()
    {
        QFETCH(double, scale);
        QFETCH(bool, adaptive);
        SessionSettings start;
        start.resolutionScale = scale;
        start.adaptiveQuality = adaptive;
        SettingsWindow w(start);
        // The frame rate is still at its default of 60 here, and none of the scales in the table
        // may make that count as fast.
        QVERIFY(!w.checked(QStringLiteral("profileFast")));

        w.part<QSlider>(QStringLiteral("targetFpsSlider"))->setValue(3); // 15 + 3 * 5

        QCOMPARE(w.stored.size(), size_t(1));
        QCOMPARE(w.stored.front().targetFps, 30);
        // Reaching 30 by the slider lights up the fast profile but does not apply it: the scale
        // stays at 1.0 or 0.9, whereas a click on the preset would set 0.75.
        QCOMPARE(w.stored.front().resolutionScale, scale);
        QVERIFY(w.checked(QStringLiteral("profileFast")));
        QCOMPARE(w.label(QStringLiteral("targetFpsLabel")), QStringLiteral("Hedef FPS (30)"));
    }

    void eachControlStoresOneChangeOfItsField_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("step"); // slider step; -1 clicks the control
        QTest::addColumn<SessionSettings>("expected");
        QTest::addColumn<QString>("label"); // empty: no label to check
        QTest::addColumn<QString>("labelText");

        const SessionSettings d = defaultSessionSettings();
        // Builds a row from the defaults plus one edit, so each expected value differs from a
        // fresh panel in just the field under test. Rows that leave out the label get an empty
        // name, and the label check is then skipped.
        const auto row = [&d](const char *name, const QString &control, int step,
                              const std::function<void(SessionSettings &)> &edit, const QString &label = {},
                              const QString &labelText = {}) {
            QTest::newRow(name) << control << step << edited(d, edit) << label << labelText;
        };

        row(
            "fps slider lowest step is 15", QStringLiteral("targetFpsSlider"), 0,
            [](SessionSettings &s) { s.targetFps = 15; }, QStringLiteral("targetFpsLabel"),
            QStringLiteral("Hedef FPS (15)"));
        row(
            "scale slider second step is exactly 0.5", QStringLiteral("resolutionScaleSlider"), 1,
            [](SessionSettings &s) { s.resolutionScale = 0.5; }, QStringLiteral("resolutionScaleLabel"),
            QStringLiteral("Cozunurluk Olcegi (50%)"));
        row(
            "pointer speed top step", QStringLiteral("pointerSpeedSlider"), 10,
            [](SessionSettings &s) { s.pointerSpeed = 1.7; }, QStringLiteral("pointerSpeedLabel"),
            QStringLiteral("Fare Hiz (1.70x)"));
        row(
            "relative sensitivity lowest step", QStringLiteral("relativePointerSensitivitySlider"), 0,
            [](SessionSettings &s) { s.relativePointerSensitivity = 0.2; },
            QStringLiteral("relativePointerSensitivityLabel"), QStringLiteral("Nispi Fare Hassasiyeti (0.20x)"));
        row(
            "scroll sensitivity step 13 is 1.5", QStringLiteral("scrollSensitivitySlider"), 13,
            [](SessionSettings &s) { s.scrollSensitivity = 1.5; }, QStringLiteral("scrollSensitivityLabel"),
            QStringLiteral("Tekerlek Hassasiyeti (1.50x)"));
        row(
            "file size lowest step is 10 MB", QStringLiteral("maxFileSizeSlider"), 0,
            [](SessionSettings &s) { s.maxFileSizeMb = 10; }, QStringLiteral("maxFileSizeLabel"),
            QStringLiteral("Maksimum Dosya Boyutu (10 MB)"));
        row("file size step 1 is a whole 20 MB", QStringLiteral("maxFileSizeSlider"), 1,
            [](SessionSettings &s) { s.maxFileSizeMb = 20; });
        // Spread evenly, 10 MB at step 0 and 1024 MB at step 101 put the steps about 10.04 MB
        // apart. Step 50 then falls on 511.98 and has to be rounded to 512, as cutting off the
        // fraction would give 511; step 1 falls on 20.04 and becomes 20.
        row("file size middle step is a whole 512 MB", QStringLiteral("maxFileSizeSlider"), 50,
            [](SessionSettings &s) { s.maxFileSizeMb = 512; });
        row("file size top step is 1024 MB", QStringLiteral("maxFileSizeSlider"), 101,
            [](SessionSettings &s) { s.maxFileSizeMb = 1024; });
        // Zero is a valid setting that means off, and the label shows it in the same form as the
        // other values. The steps are 5 seconds apart, so step 12 below gives 60.
        row(
            "keep-alive off", QStringLiteral("keepAliveSlider"), 0, [](SessionSettings &s) { s.keepAliveSeconds = 0; },
            QStringLiteral("keepAliveLabel"), QStringLiteral("Keepalive Suresi (0 sn, 0 = kapali)"));
        row("keep-alive top step", QStringLiteral("keepAliveSlider"), 12,
            [](SessionSettings &s) { s.keepAliveSeconds = 60; });
        row(
            "clipboard viewer to host", QStringLiteral("clipboardViewerToHost"), -1,
            [](SessionSettings &s) { s.clipboardSyncMode = ClipboardSyncMode::viewerToHost; },
            QStringLiteral("clipboardModeLabel"), QStringLiteral("Pano Modu: Viewer -> Host"));
        row(
            "clipboard off", QStringLiteral("clipboardDisabled"), -1,
            [](SessionSettings &s) { s.clipboardSyncMode = ClipboardSyncMode::disabled; },
            QStringLiteral("clipboardModeLabel"), QStringLiteral("Pano Modu: Kapali"));
        row(
            "audio profile medium", QStringLiteral("audioMedium"), -1,
            [](SessionSettings &s) { s.audioQuality = AudioQualityProfile::medium; },
            QStringLiteral("audioProfileLabel"), QStringLiteral("Ses Profili: Orta"));
        row("fill the view", QStringLiteral("fitFill"), -1, [](SessionSettings &s) { s.fitContain = false; });
        // A click on a switch flips it, so these rows expect the opposite of the default: relative
        // mouse mode goes from off to on, while the suppression of shortcuts goes from on to off.
        row("relative mouse on", QStringLiteral("relativeMouseModeSwitch"), -1,
            [](SessionSettings &s) { s.relativeMouseMode = true; });
        row("shortcuts no longer suppressed", QStringLiteral("suppressLocalShortcutsSwitch"), -1,
            [](SessionSettings &s) { s.suppressLocalShortcuts = false; });
        row("files accepted automatically", QStringLiteral("autoAcceptFilesSwitch"), -1,
            [](SessionSettings &s) { s.autoAcceptFiles = true; });
        row("sound off", QStringLiteral("audioEnabledSwitch"), -1, [](SessionSettings &s) { s.audioEnabled = false; });
        row("no auto reconnect", QStringLiteral("autoReconnectSwitch"), -1,
            [](SessionSettings &s) { s.autoReconnect = false; });
        row("remote cursor hidden", QStringLiteral("showRemoteCursorSwitch"), -1,
            [](SessionSettings &s) { s.showRemoteCursor = false; });
        row("host cursor shown", QStringLiteral("hideHostCursorSwitch"), -1,
            [](SessionSettings &s) { s.hideHostCursor = false; });
    }

    void eachControlStoresOneChangeOfItsField()
    {
        QFETCH(QString, control);
        QFETCH(int, step);
        QFETCH(SessionSettings, expected);
        QFETCH(QString, label);
        QFETCH(QString, labelText);

        SettingsWindow w;
        if (step < 0) {
            w.click(control);
        } else {
            auto *slider = w.part<QSlider>(control);
            QVERIFY(slider);
            // QSlider signals only a real change of value, so a row has to name a step other than
            // the default one. Step 3 of the keep-alive slider, for example, would store nothing.
            slider->setValue(step);
        }

        // This has to come before front() is used, which is undefined on an empty vector; a failed
        // QCOMPARE leaves the test here.
        QCOMPARE(w.stored.size(), size_t(1));
        // A failed comparison of two structs would say nothing about their fields, so the message
        // carries the stored settings as JSON.
        QVERIFY2(w.stored.front() == expected,
                 qPrintable(QString::fromStdString(sessionSettingsToJson(w.stored.front()).dump())));
        if (!label.isEmpty()) {
            QCOMPARE(w.label(label), labelText);
        }
    }

    void slidersStoreOneValuePerStepPassed()
    {
        SettingsWindow w;
        auto *slider = w.part<QSlider>(QStringLiteral("keepAliveSlider"));
        QVERIFY(slider);
        slider->setFocus();
        QCOMPARE(slider->value(), 3); // 15 s
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Left);

        std::vector<int> seconds;
        for (const SessionSettings &s : w.stored) {
            seconds.push_back(s.keepAliveSeconds);
        }
        // From 15 seconds, two keys to the right and one to the left pass 20, 25 and 20. The
        // second 20 is stored again because each step counts as a change of its own.
        QCOMPARE(seconds, (std::vector<int>{20, 25, 20}));
        QCOMPARE(w.label(QStringLiteral("keepAliveLabel")), QStringLiteral("Keepalive Suresi (20 sn, 0 = kapali)"));
    }

    void wheelOverAnUnpickedSliderScrollsInsteadOfStoring()
    {
        SettingsWindow w;
        auto *slider = w.part<QSlider>(QStringLiteral("keepAliveSlider"));
        QVERIFY(slider);
        // Sends one notch downwards (-120) straight to the middle of the slider, so the result
        // does not depend on where the real mouse pointer is.
        const auto wheelDown = [slider] {
            const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
            QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &event);
        };

        // Without focus the slider must leave the wheel alone, or scrolling through the panel
        // would change settings in passing.
        wheelDown();
        QVERIFY(w.stored.empty());
        QCOMPARE(slider->value(), 3);

        // A widget only holds keyboard focus while its window is active, so the window is
        // activated before setFocus and the second turn of the wheel.
        QApplication::setActiveWindow(w.window);
        QVERIFY(QTest::qWaitForWindowActive(w.window));
        slider->setFocus();
        QVERIFY(slider->hasFocus());
        wheelDown();
        QCOMPARE(w.stored.size(), size_t(1));
        // One notch moves the slider by one step, from 3 to 2, which is from 15 to 10 seconds.
        QCOMPARE(w.stored.front().keepAliveSeconds, 10);
    }

    void theSelectedSegmentStaysSelected_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::newRow("profile") << QStringLiteral("profileBalanced");
        QTest::newRow("clipboard") << QStringLiteral("clipboardBidirectional");
        QTest::newRow("audio") << QStringLiteral("audioHigh");
        QTest::newRow("scaling") << QStringLiteral("fitContain");
    }

    void theSelectedSegmentStaysSelected()
    {
        QFETCH(QString, segment);
        SettingsWindow w;
        // The table relies on these segments being the selected ones in a fresh panel, so that is
        // checked before the click.
        QVERIFY(w.checked(segment));
        w.click(segment);
        QVERIFY(w.checked(segment));
        // Clicking the segment that is already selected must neither deselect it nor report a
        // change, as no setting differs.
        QVERIFY(w.stored.empty());
    }

    void valuesOffTheStepsAreShownAsStored()
    {
        // A stored value between two steps (or out of range) is shown as it is; only the thumb snaps.
        SessionSettings start;
        // With steps about 10.04 MB apart from 10 MB, the neighbouring steps give 191 and 201 MB,
        // so 200 lies between them.
        start.maxFileSizeMb = 200;
        start.pointerSpeed = 9.0;
        SettingsWindow w(start);
        QCOMPARE(w.label(QStringLiteral("maxFileSizeLabel")), QStringLiteral("Maksimum Dosya Boyutu (200 MB)"));
        QCOMPARE(w.label(QStringLiteral("pointerSpeedLabel")), QStringLiteral("Fare Hiz (9.00x)"));
        // The top step stands for 1.7, so a stored 9.0 puts the thumb at the end of the slider
        // while the label keeps 9.00x.
        QCOMPARE(w.part<QSlider>(QStringLiteral("pointerSpeedSlider"))->value(), 10);
        // Placing the thumb while the panel opens must not count as a change, or the snapped value
        // would replace the stored one unasked.
        QVERIFY(w.stored.empty());
    }

    void tabNeverLeavesThePanel()
    {
        SettingsWindow w;
        QApplication::setActiveWindow(w.window);
        QVERIFY(QTest::qWaitForWindowActive(w.window));
        QWidget *card = w.part<QWidget>(QStringLiteral("connectionSettingsDialog"));
        QVERIFY(card);
        // Focus can arrive a little after the window becomes active, and the loop needs a focused
        // widget to send its first key to.
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);

        bool reachedClose = false;
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            // Checked after each key press, so a single step out of the panel fails even if a
            // later one leads back in.
            QVERIFY(card->isAncestorOf(focused));
            reachedClose = reachedClose || focused->objectName() == QStringLiteral("connectionSettingsCloseButton");
        }
        // Shows that the walk got as far as the close button and did not just circle among a few
        // controls.
        QVERIFY(reachedClose);
        QVERIFY(w.stored.empty());
    }

    void closesOnKapatOrBesideTheCard_data()
    {
        QTest::addColumn<bool>("besideTheCard");
        QTest::newRow("Kapat") << false;
        QTest::newRow("click beside the card") << true;
    }

    void closesOnKapatOrBesideTheCard()
    {
        QFETCH(bool, besideTheCard);
        SettingsWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(w.window));
        // One real change comes first, so the count of one at the end shows that neither way of
        // closing stores again.
        w.click(QStringLiteral("fitFill"));
        if (besideTheCard) {
            QWidget *barrier = w.host->entries().last();
            QWidget *card = w.part<QWidget>(QStringLiteral("connectionSettingsDialog"));
            QVERIFY(card);
            // The click at (2, 2) has to land beside the card, so a layout in which the card
            // covers that point fails here with a clear cause.
            QVERIFY(!card->geometry().contains(QPoint(2, 2)));
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(2, 2));
            // Does by hand what close() does after its click: wait for the task to end and then
            // empty it, so the destructor has nothing left to close.
            test::await(std::move(*w.task));
            w.task.reset();
        } else {
            w.close();
        }
        // The overlay entry may still be there for a moment after the task has ended, so the check
        // is retried.
        QTRY_VERIFY(w.host->entries().isEmpty());
        QCOMPARE(w.stored.size(), size_t(1));
    }
};

QTEST_MAIN(TestConnectionSettingsDialog)
#include "tst_connection_settings_dialog.moc"
