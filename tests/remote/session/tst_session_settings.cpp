/*
 * Checks the session settings from their JSON form to the values each side applies.
 * `sessionSettingsToJson` and `sessionSettingsFromJson` are tested as a pair, then the quality
 * presets, then `applyViewerSettingsValues` for the viewer and `applyRemoteSessionSettings` for
 * the host. The two readers differ: stored settings replace a bad value with its default, while
 * the host keeps its earlier value or stops at the first mistyped key it uses. Expected results
 * are mostly written as a JSON patch over a known starting state, so a row names what changes and
 * the comparison still covers the remaining fields.
 */
#include "remote/session/session_settings.h"
#include "support/json_compare.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace lumo;

namespace {

// Parses text written in the tests themselves. Invalid JSON throws here, so a typing error in a
// row fails that row instead of passing as an empty patch.
Json parsed(const QByteArray &text)
{
    return Json::parse(text.toStdString());
}

// Being `qint64`, it makes products such as 2048 * kMb = 2147483648 come out in 64 bits; that
// value is one more than a 32-bit int can hold.
constexpr qint64 kMb = 1048576;

// Every field away from its default, so a field read from or written to the wrong key shows.
SessionSettings everythingChanged()
{
    // Fields of the same type get different numbers, such as 1.25, 0.5, 2.75 and 0.6 for the
    // reals, so two swapped fields show up as well. The file limit and keep-alive stay within the
    // viewer's ranges, because `viewerCopiesEachFlagFromItsOwnField` expects them to come through
    // unclamped.
    return copySessionSettings(defaultSessionSettings(), [](SessionSettings &s) {
        s.fitContain = false;
        s.pointerSpeed = 1.25;
        s.audioEnabled = false;
        s.showRemoteCursor = false;
        s.hideHostCursor = false;
        s.relativeMouseMode = true;
        s.relativePointerSensitivity = 0.5;
        s.scrollSensitivity = 2.75;
        s.suppressLocalShortcuts = false;
        s.adaptiveQuality = false;
        s.targetFps = 45;
        s.resolutionScale = 0.6;
        s.clipboardSyncMode = ClipboardSyncMode::viewerToHost;
        s.autoAcceptFiles = true;
        s.maxFileSizeMb = 512;
        s.audioQuality = AudioQualityProfile::low;
        s.autoReconnect = false;
        s.keepAliveSeconds = 0;
    });
}

// The host's values as JSON, so a failing row prints every value.
Json hostJson(const HostSessionValues &v)
{
    // Its keys are the ones the `expectedPatch` rows use. A new host field has to be added here
    // too, or the host tests will not notice it changing.
    return Json{{"clipboardSyncMode", toUtf8(v.clipboardSyncMode)},
                {"autoAcceptFiles", v.autoAcceptFiles},
                {"maxFileBytes", v.maxFileBytes},
                {"adaptiveQuality", v.adaptiveQuality},
                {"targetFps", v.targetFps},
                {"resolutionScale", v.resolutionScale},
                {"audioQuality", toUtf8(v.audioQuality)},
                {"keepAliveSeconds", v.keepAliveSeconds}};
}

// A host that has already taken settings once, so "kept" and "reset" are told apart.
HostSessionValues hostWithEarlierSettings()
{
    // `autoAcceptFiles` and `adaptiveQuality` keep the struct's own defaults. The 1024 MB limit
    // differs from the 200 MB default on purpose: it tells a reset limit from one that was kept.
    HostSessionValues v;
    v.clipboardSyncMode = QStringLiteral("hostToViewer");
    v.maxFileBytes = 1024 * kMb;
    v.targetFps = 30;
    v.resolutionScale = 0.8;
    v.audioQuality = QStringLiteral("medium");
    v.keepAliveSeconds = 20;
    return v;
}

} // namespace

// Qt Test stores row values as meta types, so the enum needs this before it can be a column type.
// The macro specialises a Qt template and has to stand outside any namespace.
Q_DECLARE_METATYPE(ConnectionQualityProfile)

class TestSessionSettings final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultsWriteEveryKeyInOrderWithRealFractions()
    {
        // The bytes are compared, not the parsed values, so key order and number style count: a
        // real written as 1 instead of 1.0 fails here, although it would be equal as a number.
        const QByteArray expected =
            R"({"fitContain":true,"pointerSpeed":1.0,"audioEnabled":true,"showRemoteCursor":true,)"
            R"("hideHostCursor":true,"relativeMouseMode":false,"relativePointerSensitivity":1.0,)"
            R"("scrollSensitivity":1.0,"suppressLocalShortcuts":true,"adaptiveQuality":true,"targetFps":60,)"
            R"("resolutionScale":1.0,"clipboardSyncMode":"bidirectional","autoAcceptFiles":false,)"
            R"("maxFileSizeMb":200,"audioQuality":"high","autoReconnect":true,"keepAliveSeconds":15})";
        QCOMPARE(dumpJsonBytes(sessionSettingsToJson(defaultSessionSettings())), expected);
        // The function and a plainly constructed struct have to agree, so a default changed in one
        // place has to be changed in the other.
        QCOMPARE(defaultSessionSettings(), SessionSettings{});
    }

    void nonFiniteRealsAreWrittenAsDefaults()
    {
        // Two of the reals are broken and one is sound: the sound 2.5 has to survive, which shows
        // that the replacement is made per field and not for the whole object.
        const SessionSettings broken = copySessionSettings(defaultSessionSettings(), [](SessionSettings &s) {
            s.pointerSpeed = std::numeric_limits<double>::quiet_NaN();
            s.resolutionScale = std::numeric_limits<double>::infinity();
            s.scrollSensitivity = 2.5;
        });
        const Json json = sessionSettingsToJson(broken);
        QCOMPARE(json.at("pointerSpeed"), Json(1.0));
        QCOMPARE(json.at("resolutionScale"), Json(1.0));
        // Without this check, a writer that fell back to a full set of defaults would pass.
        QCOMPARE(json.at("scrollSensitivity"), Json(2.5));
        // Still JSON the peer can read (NaN would come out as null).
        QVERIFY(!Json::parse(dumpJson(json), nullptr, false).is_discarded());
    }

    void jsonRoundTripKeepsEveryField()
    {
        const SessionSettings changed = everythingChanged();
        // The two enum texts are checked literally below, because a round trip alone would accept
        // any spelling that writer and reader share.
        const Json json = sessionSettingsToJson(changed);
        QCOMPARE(json.at("clipboardSyncMode"), Json("viewerToHost"));
        QCOMPARE(json.at("audioQuality"), Json("low"));
        // Number kinds matter to the peer: a scale has to stay a real and a size an integer after
        // writing.
        QVERIFY(json.at("resolutionScale").is_number_float());
        QVERIFY(json.at("maxFileSizeMb").is_number_integer());
        // This trip goes through the text form, the next one straight from the JSON object. A loss
        // in dumping or parsing would appear in the first alone.
        QCOMPARE(sessionSettingsToJson(sessionSettingsFromJson(parsed(dumpJsonBytes(json)))), json);
        QCOMPARE(sessionSettingsFromJson(json), changed);
    }

    void storedJsonIsReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("expectedPatch"); // over the defaults' JSON

        // A list instead of an object is not an error; it reads as if no key were stored, and the
        // empty patch leaves the plain defaults expected.
        QTest::newRow("not an object") << QByteArray(R"([1, 2])") << QByteArray("{}");
        QTest::newRow("empty object") << QByteArray("{}") << QByteArray("{}");
        // Nothing is coerced: the text "1.5" is not read as 1.5, true is not read as 1, and 0 is
        // not read as false.
        QTest::newRow("mistyped values take defaults")
            << QByteArray(
                   R"({"fitContain": "false", "pointerSpeed": "1.5", "targetFps": true, "keepAliveSeconds": [], "autoReconnect": 0})")
            << QByteArray("{}");
        QTest::newRow("null takes the default")
            << QByteArray(R"({"maxFileSizeMb": null, "audioEnabled": null})") << QByteArray("{}");
        // Enum names are case-sensitive, so "HIGH" is as unknown as "sideways".
        QTest::newRow("unknown enum names take defaults")
            << QByteArray(R"({"clipboardSyncMode": "sideways", "audioQuality": "HIGH"})") << QByteArray("{}");
        QTest::newRow("whole number for a real")
            << QByteArray(R"({"pointerSpeed": 2})") << QByteArray(R"({"pointerSpeed": 2.0})");
        // Cutting goes towards zero, not down: 45.9 becomes 45 and -3.7 becomes -3, not -4. The
        // reader does not apply the 0 to 60 keep-alive range, which is why -3 remains.
        QTest::newRow("real for an integer is cut") << QByteArray(R"({"targetFps": 45.9, "keepAliveSeconds": -3.7})")
                                                    << QByteArray(R"({"targetFps": 45, "keepAliveSeconds": -3})");
        // Converting a double outside the int range is undefined in C++, so the value has to be
        // limited first. 1e300 ends at 2147483647 and -1e300 at -2147483648. The last number is
        // the largest unsigned 64-bit value, which would turn into -1 if it were merely narrowed.
        QTest::newRow("huge numbers clamp before converting")
            << QByteArray(R"({"targetFps": 1e300, "maxFileSizeMb": -1e300, "keepAliveSeconds": 18446744073709551615})")
            << QByteArray(R"({"targetFps": 2147483647, "maxFileSizeMb": -2147483648, "keepAliveSeconds": 2147483647})");
    }

    void storedJsonIsReadLeniently()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, expectedPatch);
        // `merge_patch` overwrites the keys named in the patch and leaves the others, so "{}"
        // means that the defaults are expected unchanged. A null in a patch would remove the key,
        // so a patch cannot express an expected null.
        Json expected = sessionSettingsToJson(defaultSessionSettings());
        expected.merge_patch(parsed(expectedPatch));
        QCOMPARE(sessionSettingsToJson(sessionSettingsFromJson(parsed(stored))), expected);
    }

    void enumNamesRoundTrip()
    {
        // The enumerators are listed by hand. A new one is not covered until it is added to its
        // list.
        for (const auto mode : {ClipboardSyncMode::disabled, ClipboardSyncMode::bidirectional,
                                ClipboardSyncMode::hostToViewer, ClipboardSyncMode::viewerToHost}) {
            QCOMPARE(clipboardSyncModeFromName(clipboardSyncModeName(mode)), mode);
        }
        for (const auto profile : {AudioQualityProfile::low, AudioQualityProfile::medium, AudioQualityProfile::high}) {
            QCOMPARE(audioQualityProfileFromName(audioQualityProfileName(profile)), profile);
        }
        for (const auto profile :
             {ConnectionQualityProfile::fast, ConnectionQualityProfile::balanced, ConnectionQualityProfile::quality}) {
            QCOMPARE(connectionQualityProfileFromName(connectionQualityProfileName(profile)), profile);
        }
        // Pins one literal name, since the loops above hold for any set of distinct names.
        QCOMPARE(clipboardSyncModeName(ClipboardSyncMode::hostToViewer), QStringLiteral("hostToViewer"));
        // A name in the wrong case yields no value instead of a guess, which lets the caller
        // choose the fallback.
        QCOMPARE(clipboardSyncModeFromName(QStringLiteral("Disabled")), std::nullopt);
    }

    void presetsChangeOnlyTheirFourFields_data()
    {
        QTest::addColumn<ConnectionQualityProfile>("profile");
        QTest::addColumn<bool>("adaptiveQuality");
        QTest::addColumn<int>("targetFps");
        QTest::addColumn<double>("resolutionScale");
        QTest::addColumn<QString>("audioQuality");

        // The three presets have to land on their own profile when read back: 30 fps counts as
        // fast, 45 fps at 0.9 as balanced, and 60 fps at full scale with adaptation off as
        // quality.
        QTest::newRow("fast") << ConnectionQualityProfile::fast << true << 30 << 0.75 << QStringLiteral("low");
        QTest::newRow("balanced") << ConnectionQualityProfile::balanced << true << 45 << 0.9
                                  << QStringLiteral("medium");
        QTest::newRow("quality") << ConnectionQualityProfile::quality << false << 60 << 1.0 << QStringLiteral("high");
    }

    void presetsChangeOnlyTheirFourFields()
    {
        QFETCH(ConnectionQualityProfile, profile);
        QFETCH(bool, adaptiveQuality);
        QFETCH(int, targetFps);
        QFETCH(double, resolutionScale);
        QFETCH(QString, audioQuality);

        // The base is far from the defaults, so a preset that started from default settings would
        // lose fields such as `maxFileSizeMb` = 512 and fail.
        SessionSettings base = everythingChanged();
        base.scrollSensitivity = 2.0;
        base.clipboardSyncMode = ClipboardSyncMode::disabled;
        const SessionSettings preset = applyQualityPreset(base, profile);

        // The expected value is built from the same base with the four preset fields replaced, so
        // any fifth field changed by the preset makes the two differ.
        const SessionSettings expected = copySessionSettings(base, [&](SessionSettings &s) {
            s.adaptiveQuality = adaptiveQuality;
            s.targetFps = targetFps;
            s.resolutionScale = resolutionScale;
            // Dereferencing is fine because the rows use names that `enumNamesRoundTrip` covers; a
            // misspelt name in a row would leave the optional empty.
            s.audioQuality = *audioQualityProfileFromName(audioQuality);
        });
        QCOMPARE(sessionSettingsToJson(preset), sessionSettingsToJson(expected));
        // The panel shows the chosen preset as selected.
        QCOMPARE(qualityProfileOf(preset), profile);
    }

    void shownProfileFollowsTheThresholds_data()
    {
        QTest::addColumn<int>("targetFps");
        QTest::addColumn<double>("resolutionScale");
        QTest::addColumn<bool>("adaptiveQuality");
        QTest::addColumn<ConnectionQualityProfile>("expected");

        // The rows describe a ladder. 30 fps or a scale of 0.8 is enough for fast; quality needs
        // 55 fps, a scale of 0.95 and adaptation off together; the rest is balanced. The defaults
        // reach 60 fps at full scale but have adaptation on, so they show as balanced.
        QTest::newRow("defaults") << 60 << 1.0 << true << ConnectionQualityProfile::balanced;
        QTest::newRow("45 fps full scale fixed") << 45 << 1.0 << false << ConnectionQualityProfile::balanced;
        // Exactly on both quality limits. The next two rows miss one limit each, by 1 fps and by
        // 0.01, and fall back to balanced.
        QTest::newRow("55 fps 0.95 fixed") << 55 << 0.95 << false << ConnectionQualityProfile::quality;
        QTest::newRow("54 fps full scale fixed") << 54 << 1.0 << false << ConnectionQualityProfile::balanced;
        QTest::newRow("60 fps 0.94 fixed") << 60 << 0.94 << false << ConnectionQualityProfile::balanced;
        QTest::newRow("60 fps scale 0.8") << 60 << 0.8 << true << ConnectionQualityProfile::fast;
        // The fast test takes precedence: full scale and fixed quality do not help at 30 fps.
        QTest::newRow("30 fps beats quality values") << 30 << 1.0 << false << ConnectionQualityProfile::fast;
        // Just above both fast limits, 30 fps and 0.8, so neither applies.
        QTest::newRow("31 fps scale 0.81") << 31 << 0.81 << true << ConnectionQualityProfile::balanced;
    }

    void shownProfileFollowsTheThresholds()
    {
        QFETCH(int, targetFps);
        QFETCH(double, resolutionScale);
        QFETCH(bool, adaptiveQuality);
        QFETCH(ConnectionQualityProfile, expected);
        const SessionSettings settings = copySessionSettings(defaultSessionSettings(), [&](SessionSettings &s) {
            s.targetFps = targetFps;
            s.resolutionScale = resolutionScale;
            s.adaptiveQuality = adaptiveQuality;
        });
        QCOMPARE(qualityProfileOf(settings), expected);
    }

    void viewerClampsItsOwnValues_data()
    {
        // The first five columns are what the user set; the five `applied` columns are what the
        // viewer then uses, in the same order.
        QTest::addColumn<double>("pointerSpeed");
        QTest::addColumn<double>("relativeSensitivity");
        QTest::addColumn<double>("scrollSensitivity");
        QTest::addColumn<int>("maxFileSizeMb");
        QTest::addColumn<int>("keepAliveSeconds");
        QTest::addColumn<double>("appliedPointerSpeed");
        QTest::addColumn<double>("appliedRelativeSensitivity");
        QTest::addColumn<double>("appliedScrollSensitivity");
        QTest::addColumn<qint64>("appliedMaxFileBytes");
        QTest::addColumn<int>("appliedKeepAliveSeconds");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("defaults") << 1.0 << 1.0 << 1.0 << 200 << 15 << 1.0 << 1.0 << 1.0 << 200 * kMb << 15;
        // A limit of 0 means neither "no files" nor "no limit"; it is raised to 1 MB, which is
        // 1048576 bytes.
        QTest::newRow("file limit 0") << 1.0 << 1.0 << 1.0 << 0 << 15 << 1.0 << 1.0 << 1.0 << qint64(1048576) << 15;
        // 5000 MB is limited to 2048 MB before it is used, giving 2048 * 1048576 = 2147483648
        // bytes. That exceeds a 32-bit int, so both the product and the field have to be 64-bit.
        QTest::newRow("file limit 5000 without overflow")
            << 1.0 << 1.0 << 1.0 << 5000 << 15 << 1.0 << 1.0 << 1.0 << qint64(2147483648) << 15;
        QTest::newRow("file limit int max")
            << 1.0 << 1.0 << 1.0 << std::numeric_limits<int>::max() << 15 << 1.0 << 1.0 << 1.0 << 2048 * kMb << 15;
        // Keep-alive is held between 0 and 60 seconds, so 90 becomes 60 and -5 becomes 0.
        QTest::newRow("keep-alive 90") << 1.0 << 1.0 << 1.0 << 200 << 90 << 1.0 << 1.0 << 1.0 << 200 * kMb << 60;
        QTest::newRow("keep-alive negative") << 1.0 << 1.0 << 1.0 << 200 << -5 << 1.0 << 1.0 << 1.0 << 200 * kMb << 0;
        // With the next row this fixes the three ranges: pointer speed 0.7 to 1.7, relative
        // sensitivity 0.2 to 2.5 and scrolling 0.2 to 3.0. The factors get different values, so a
        // range applied to the wrong one shows.
        QTest::newRow("all above range") << 2.0 << 3.0 << 5.0 << 200 << 15 << 1.7 << 2.5 << 3.0 << 200 * kMb << 15;
        QTest::newRow("all below range") << 0.1 << 0.1 << 0.1 << 200 << 15 << 0.7 << 0.2 << 0.2 << 200 * kMb << 15;
        // Comparisons with NaN are false, so an ordinary clamp can let it through; it has to be
        // caught separately and replaced by the neutral factor 1.
        QTest::newRow("NaN factors apply as 1")
            << nan << nan << nan << 200 << 15 << 1.0 << 1.0 << 1.0 << 200 * kMb << 15;
    }

    void viewerClampsItsOwnValues()
    {
        QFETCH(double, pointerSpeed);
        QFETCH(double, relativeSensitivity);
        QFETCH(double, scrollSensitivity);
        QFETCH(int, maxFileSizeMb);
        QFETCH(int, keepAliveSeconds);
        const SessionSettings settings = copySessionSettings(defaultSessionSettings(), [&](SessionSettings &s) {
            s.pointerSpeed = pointerSpeed;
            s.relativePointerSensitivity = relativeSensitivity;
            s.scrollSensitivity = scrollSensitivity;
            s.maxFileSizeMb = maxFileSizeMb;
            s.keepAliveSeconds = keepAliveSeconds;
        });
        const ViewerAppliedSettings applied = applyViewerSettingsValues(settings);
        // `QTEST` compares with the column of that name in the current row, so the strings have to
        // match the column names above.
        QTEST(applied.pointerSpeed, "appliedPointerSpeed");
        QTEST(applied.relativePointerSensitivity, "appliedRelativeSensitivity");
        QTEST(applied.scrollSensitivity, "appliedScrollSensitivity");
        QTEST(applied.maxFileBytes, "appliedMaxFileBytes");
        QTEST(applied.keepAliveSeconds, "appliedKeepAliveSeconds");
        // The host is sent the value as set, not the viewer's clamped copy.
        if (!std::isnan(pointerSpeed)) {
            // In the "all above range" row the viewer applies 1.7 while the JSON still holds 2.0.
            // NaN is left out because the writer replaces it with 1.0.
            QCOMPARE(sessionSettingsToJson(settings).at("pointerSpeed"), Json(pointerSpeed));
        }
    }

    void viewerCopiesEachFlagFromItsOwnField()
    {
        const ViewerAppliedSettings applied = applyViewerSettingsValues(everythingChanged());
        // Binding the returned temporary to a const reference keeps it alive until the end of this
        // function.
        const SessionSettings &c = everythingChanged();
        QCOMPARE(applied.fitContain, c.fitContain);
        QCOMPARE(applied.audioEnabled, c.audioEnabled);
        QCOMPARE(applied.showRemoteCursor, c.showRemoteCursor);
        QCOMPARE(applied.hideHostCursor, c.hideHostCursor);
        QCOMPARE(applied.relativeMouseMode, c.relativeMouseMode);
        QCOMPARE(applied.suppressLocalShortcuts, c.suppressLocalShortcuts);
        QCOMPARE(applied.clipboardSyncMode, c.clipboardSyncMode);
        QCOMPARE(applied.autoAcceptFiles, c.autoAcceptFiles);
        QCOMPARE(applied.autoReconnect, c.autoReconnect);
        // Zero is inside the allowed range and has to arrive as zero, not be taken for a missing
        // value.
        QCOMPARE(applied.keepAliveSeconds, 0);
        QCOMPARE(applied.maxFileBytes, 512 * kMb);
        // The defaults flip the other way, so a field copied from a neighbour shows in one of the two.
        QCOMPARE(applyViewerSettingsValues(defaultSessionSettings()), ViewerAppliedSettings{});
    }

    void hostAppliesTheViewersSettings_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QByteArray>("expectedPatch"); // over hostWithEarlierSettings()

        // 200 * 1048576 = 209715200, the limit used when the viewer names none. Many patches
        // repeat it because a missing limit does not keep the host's earlier 1024 MB.
        const QByteArray limit200 = R"({"maxFileBytes": 209715200})";
        QTest::newRow("no keys: all kept but the file limit") << QByteArray("{}") << true << limit200;
        // A full settings message as a viewer writes it. The patch omits `autoAcceptFiles` and
        // `adaptiveQuality`, because the starting host is expected to hold the default for these
        // two already.
        QTest::newRow("defaults from a viewer")
            << dumpJsonBytes(sessionSettingsToJson(defaultSessionSettings())) << true
            << QByteArray(R"({"clipboardSyncMode": "bidirectional", "maxFileBytes": 209715200,
                                                   "targetFps": 60, "resolutionScale": 1.0, "audioQuality": "high", "keepAliveSeconds": 15})");
        // The host's frame rate range is 15 to 60, so 90.7 becomes 60 and 10 becomes 15 in the
        // next row. Inside the range the fraction is cut: 44.9 gives 44.
        QTest::newRow("fps 90.7") << QByteArray(R"({"targetFps": 90.7})") << true
                                  << QByteArray(R"({"targetFps": 60, "maxFileBytes": 209715200})");
        QTest::newRow("fps 10") << QByteArray(R"({"targetFps": 10})") << true
                                << QByteArray(R"({"targetFps": 15, "maxFileBytes": 209715200})");
        QTest::newRow("fps 44.9 cut") << QByteArray(R"({"targetFps": 44.9})") << true
                                      << QByteArray(R"({"targetFps": 44, "maxFileBytes": 209715200})");
        // The fraction goes before the multiplication: 512 * 1048576 = 536870912, with nothing
        // added for the 0.9.
        QTest::newRow("file limit 512.9")
            << QByteArray(R"({"maxFileSizeMb": 512.9})") << true << QByteArray(R"({"maxFileBytes": 536870912})");
        // Half a megabyte does not become 524288 bytes; the lower bound of 1 MB holds.
        QTest::newRow("file limit 0.5") << QByteArray(R"({"maxFileSizeMb": 0.5})") << true
                                        << QByteArray(R"({"maxFileBytes": 1048576})");
        QTest::newRow("file limit 5000") << QByteArray(R"({"maxFileSizeMb": 5000})") << true
                                         << QByteArray(R"({"maxFileBytes": 2147483648})");
        // Of the numbers in these messages the scale alone may keep its fraction; cutting it would
        // turn 0.55 into 0.
        QTest::newRow("scale 0.55 stays real") << QByteArray(R"({"resolutionScale": 0.55})") << true
                                               << QByteArray(R"({"resolutionScale": 0.55, "maxFileBytes": 209715200})");
        QTest::newRow("keep-alive 90.9") << QByteArray(R"({"keepAliveSeconds": 90.9})") << true
                                         << QByteArray(R"({"keepAliveSeconds": 60, "maxFileBytes": 209715200})");
        // The host takes these two as free text and does not check them against the known names,
        // unlike `sessionSettingsFromJson`, which falls back to a default.
        QTest::newRow("unknown clipboard and audio texts taken")
            << QByteArray(R"({"clipboardSyncMode": "sideways", "audioQuality": "ultra"})") << true
            << QByteArray(R"({"clipboardSyncMode": "sideways", "audioQuality": "ultra", "maxFileBytes": 209715200})");
        // A null is not a type error. The message counts as handled, and the three fields keep
        // their earlier values.
        QTest::newRow("null keeps like absent")
            << QByteArray(R"({"clipboardSyncMode": null, "targetFps": null, "autoAcceptFiles": null})") << true
            << limit200;
        // Keys the host has no use for are not looked at, so a wrong type in them cannot stop the
        // message.
        QTest::newRow("viewer-only keys ignored even when mistyped")
            << QByteArray(R"({"pointerSpeed": "fast", "fitContain": 7, "autoReconnect": "x", "targetFps": 45})") << true
            << QByteArray(R"({"targetFps": 45, "maxFileBytes": 209715200})");
        // Together with the next row this shows the host's ranges at both ends: 1 to 2048 MB, 15
        // to 60 fps, scale 0.4 to 1.0 and keep-alive 0 to 60.
        QTest::newRow("1e300 everywhere")
            << QByteArray(
                   R"({"maxFileSizeMb": 1e300, "targetFps": 1e300, "resolutionScale": 1e300, "keepAliveSeconds": 1e300})")
            << true
            << QByteArray(
                   R"({"maxFileBytes": 2147483648, "targetFps": 60, "resolutionScale": 1.0, "keepAliveSeconds": 60})");
        QTest::newRow("-1e300 everywhere")
            << QByteArray(
                   R"({"maxFileSizeMb": -1e300, "targetFps": -1e300, "resolutionScale": -1e300, "keepAliveSeconds": -1e300})")
            << true
            << QByteArray(
                   R"({"maxFileBytes": 1048576, "targetFps": 15, "resolutionScale": 0.4, "keepAliveSeconds": 0})");
        // These are integers in JSON, not reals: the largest unsigned and the smallest signed
        // 64-bit value. Narrowing either one before clamping would give a wrong result.
        QTest::newRow("64-bit extremes")
            << QByteArray(R"({"targetFps": 18446744073709551615, "keepAliveSeconds": -9223372036854775808})") << true
            << QByteArray(R"({"targetFps": 60, "keepAliveSeconds": 0, "maxFileBytes": 209715200})");
        // Keys are applied in a fixed order, clipboard first. A stop there leaves the whole host
        // state untouched, including the file limit.
        QTest::newRow("number for clipboard stops at once")
            << QByteArray(R"({"clipboardSyncMode": 3, "autoAcceptFiles": true, "maxFileSizeMb": 64})") << false
            << QByteArray("{}");
        // The second key fails, so the clipboard text is already stored while the limit, which
        // comes later, is not reset to 200 MB.
        QTest::newRow("text for a flag stops after the clipboard")
            << QByteArray(R"({"clipboardSyncMode": "disabled", "autoAcceptFiles": "true", "targetFps": 45})") << false
            << QByteArray(R"({"clipboardSyncMode": "disabled"})");
        // There is no rollback. The four keys ahead of `targetFps` keep their new values, with 64
        // * 1048576 = 67108864 bytes, and the sound keys after it are not applied.
        QTest::newRow("text for fps keeps the keys before it")
            << QByteArray(R"({"clipboardSyncMode": "disabled", "autoAcceptFiles": true, "maxFileSizeMb": 64,
                             "adaptiveQuality": false, "targetFps": "45", "resolutionScale": 0.5, "keepAliveSeconds": 5})")
            << false
            << QByteArray(R"({"clipboardSyncMode": "disabled", "autoAcceptFiles": true, "maxFileBytes": 67108864,
                             "adaptiveQuality": false})");
        QTest::newRow("missing file limit still resets before a later stop")
            << QByteArray(R"({"keepAliveSeconds": "5"})") << false << limit200;
        // Shows that audio quality is read after the frame rate: 20 fps is stored before the list
        // ends the run.
        QTest::newRow("list for audio quality") << QByteArray(R"({"targetFps": 20, "audioQuality": ["low"]})") << false
                                                << QByteArray(R"({"targetFps": 20, "maxFileBytes": 209715200})");
        // Rejected before anything is applied, so not even the file limit is reset.
        QTest::newRow("settings not an object") << QByteArray(R"(["targetFps", 15])") << false << QByteArray("{}");
    }

    void hostAppliesTheViewersSettings()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, handled);
        QFETCH(QByteArray, expectedPatch);

        HostSessionValues values = hostWithEarlierSettings();
        // The expected state is taken before the call, because `applyRemoteSessionSettings`
        // changes `values` in place.
        Json expected = hostJson(values);
        expected.merge_patch(parsed(expectedPatch));

        QCOMPARE(applyRemoteSessionSettings(values, parsed(message)), handled);
        // Checked for refused messages as well, since a false return may still leave some values
        // applied.
        QCOMPARE(hostJson(values), expected);
    }

    void hostSurvivesNonFiniteNumbersBuiltInCode_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("expectedPatch");

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // NaN has no place on any range, so it counts as no value: the patch omits `targetFps`,
        // and the earlier 30 stays.
        QTest::newRow("NaN fps keeps") << QStringLiteral("targetFps") << nan
                                       << QByteArray(R"({"maxFileBytes": 209715200})");
        // The same rule gives another result here, because a file limit without a value goes to
        // 200 MB instead of being kept.
        QTest::newRow("NaN file limit is the default")
            << QStringLiteral("maxFileSizeMb") << nan << QByteArray(R"({"maxFileBytes": 209715200})");
        QTest::newRow("NaN scale keeps") << QStringLiteral("resolutionScale") << nan
                                         << QByteArray(R"({"maxFileBytes": 209715200})");
        // Infinity does have a side, so it is clamped like any large number: 60 at the top, and 0
        // for the negative keep-alive below.
        QTest::newRow("inf fps") << QStringLiteral("targetFps") << inf
                                 << QByteArray(R"({"targetFps": 60, "maxFileBytes": 209715200})");
        QTest::newRow("-inf keep-alive") << QStringLiteral("keepAliveSeconds") << -inf
                                         << QByteArray(R"({"keepAliveSeconds": 0, "maxFileBytes": 209715200})");
    }

    void hostSurvivesNonFiniteNumbersBuiltInCode()
    {
        QFETCH(QString, key);
        QFETCH(double, value);
        QFETCH(QByteArray, expectedPatch);

        HostSessionValues values = hostWithEarlierSettings();
        Json expected = hostJson(values);
        expected.merge_patch(parsed(expectedPatch));

        // JSON text cannot carry NaN or infinity, so the message is built as an object instead of
        // parsed. The inner pair of key and value makes it an object with a single member.
        QVERIFY(applyRemoteSessionSettings(values, Json{{toUtf8(key), value}}));
        QCOMPARE(hostJson(values), expected);
    }
};

QTEST_GUILESS_MAIN(TestSessionSettings)
#include "tst_session_settings.moc"
