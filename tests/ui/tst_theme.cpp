#include "core/preferences.h"
#include "ui/theme.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace lumo;

Q_DECLARE_METATYPE(lumo::ThemeMode)

namespace {

QCoro::Task<> storeThemeText(Preferences &preferences, QString text)
{
    co_await preferences.setString(QString::fromLatin1(prefs::kThemeMode), text);
}

} // namespace

class TestTheme final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_config.resetProcessState(); }

    // Rows that end dark start from light, so a controller that ignores the text can't pass.
    void applyStoredThemeMode_data()
    {
        QTest::addColumn<QString>("stored"); // null: nothing stored
        QTest::addColumn<ThemeMode>("start");
        QTest::addColumn<ThemeMode>("expected");

        QTest::newRow("light") << "light" << ThemeMode::dark << ThemeMode::light;
        QTest::newRow("Light with a capital") << "Light" << ThemeMode::light << ThemeMode::dark;
        QTest::newRow("light with a blank") << "light " << ThemeMode::light << ThemeMode::dark;
        QTest::newRow("dark") << "dark" << ThemeMode::light << ThemeMode::dark;
        QTest::newRow("nothing stored") << QString() << ThemeMode::light << ThemeMode::dark;
        QTest::newRow("empty text") << "" << ThemeMode::light << ThemeMode::dark;
        QTest::newRow("light again") << "light" << ThemeMode::light << ThemeMode::light;
    }

    void applyStoredThemeMode()
    {
        QFETCH(QString, stored);
        QFETCH(ThemeMode, start);
        QFETCH(ThemeMode, expected);

        ThemeController controller;
        controller.setMode(start);
        QSignalSpy modeChanged(&controller, &ThemeController::modeChanged);
        controller.applyStoredThemeMode(stored.isNull() ? std::nullopt : std::optional<QString>(stored));
        QCOMPARE(controller.mode(), expected);
        // A rebuild only when the mode really changed.
        QCOMPARE(modeChanged.count(), start == expected ? 0 : 1);
    }

    void loadThemeModeReadsTheStoredChoice_data()
    {
        QTest::addColumn<QString>("stored"); // null: nothing stored
        QTest::addColumn<ThemeMode>("expected");

        QTest::newRow("light") << "light" << ThemeMode::light;
        QTest::newRow("dark") << "dark" << ThemeMode::dark;
        QTest::newRow("nothing stored") << QString() << ThemeMode::dark;
    }

    void loadThemeModeReadsTheStoredChoice()
    {
        QFETCH(QString, stored);
        QFETCH(ThemeMode, expected);

        if (!stored.isNull()) {
            test::await(storeThemeText(*m_config.preferences, stored));
        }
        ThemeController controller;
        // Read back from the file, as at the next start.
        test::await(controller.loadThemeMode(m_config.openOwnPreferences()));
        QCOMPARE(controller.mode(), expected);
    }

    void toggleTwiceReturnsAndStoresEachMode()
    {
        ThemeController controller;
        test::await(controller.toggleThemeMode(m_config.preferences));
        QCOMPARE(controller.mode(), ThemeMode::light);
        QVERIFY2(m_config.preferencesText().contains("lumo_theme_mode=light"), m_config.preferencesText());

        {
            ThemeController nextStart;
            test::await(nextStart.loadThemeMode(m_config.openOwnPreferences()));
            QCOMPARE(nextStart.mode(), ThemeMode::light);
        }

        test::await(controller.toggleThemeMode(m_config.preferences));
        QCOMPARE(controller.mode(), ThemeMode::dark);
        QVERIFY2(m_config.preferencesText().contains("lumo_theme_mode=dark"), m_config.preferencesText());
    }

    // The colour animation must land exactly on the new theme, also when turned around half-way.
    void paletteSettlesOnTheNewMode()
    {
        ThemeController controller;
        controller.setMode(ThemeMode::light);
        QTRY_VERIFY(controller.palette().scaffold != paletteFor(ThemeMode::dark).scaffold);
        controller.setMode(ThemeMode::dark);
        controller.setMode(ThemeMode::light);

        const AppPalette target = paletteFor(ThemeMode::light);
        QTRY_COMPARE(controller.palette().scaffold, target.scaffold);
        for (const PaletteRole &role : kPaletteRoles) {
            QVERIFY2(controller.palette().*role.colour == target.*role.colour, role.name);
        }
    }

    // A role missing from paletteFor in one theme keeps an invalid colour there; one missing from the
    // blend doesn't reach its end points, so the theme animation would end on a wrong colour.
    void everyRoleIsSetInBothThemesAndBlends_data()
    {
        QTest::addColumn<int>("role"); // index into kPaletteRoles
        for (size_t i = 0; i < kPaletteRoles.size(); ++i) {
            QTest::newRow(kPaletteRoles[i].name) << int(i);
        }
    }

    void everyRoleIsSetInBothThemesAndBlends()
    {
        QFETCH(int, role);
        QColor AppPalette::*colour = kPaletteRoles.at(role).colour;
        const AppPalette dark = paletteFor(ThemeMode::dark);
        const AppPalette light = paletteFor(ThemeMode::light);
        QVERIFY((dark.*colour).isValid());
        QVERIFY((light.*colour).isValid());
        QCOMPARE(blendPalettes(dark, light, 0).*colour, dark.*colour);
        QCOMPARE(blendPalettes(dark, light, 1).*colour, light.*colour);
        QCOMPARE(blendPalettes(light, dark, 0).*colour, light.*colour);
        QCOMPARE(blendPalettes(light, dark, 1).*colour, dark.*colour);
        // Style sheets get the roles as text; a translucent one must keep its alpha there.
        QCOMPARE(QColor(cssColour(dark.*colour)), dark.*colour);
        QCOMPARE(QColor(cssColour(light.*colour)), light.*colour);
    }

    // The build fails when the role list is shorter than the palette; a role listed twice could still
    // hide one that is missing.
    void everyRoleIsListedOnce()
    {
        for (size_t i = 0; i < kPaletteRoles.size(); ++i) {
            for (size_t j = i + 1; j < kPaletteRoles.size(); ++j) {
                QVERIFY2(kPaletteRoles[i].colour != kPaletteRoles[j].colour, kPaletteRoles[j].name);
                QVERIFY2(qstrcmp(kPaletteRoles[i].name, kPaletteRoles[j].name) != 0, kPaletteRoles[j].name);
            }
        }
    }

    // The controller goes with its window; a load still running then must not touch it.
    void controllerDestroyedWhileLoadingIsSafe()
    {
        test::await(storeThemeText(*m_config.preferences, QStringLiteral("light")));
        QPointer<ThemeController> controller = new ThemeController;
        auto load = controller->loadThemeMode(m_config.preferences);
        delete controller;
        test::await(std::move(load));
        QVERIFY(controller.isNull());
    }

    // The window may close in reaction to the switch; the choice is still stored.
    void toggleStoresWhenControllerDiesOnTheSwitch()
    {
        auto *controller = new ThemeController;
        connect(controller, &ThemeController::modeChanged, controller, [controller] { delete controller; });
        test::await(controller->toggleThemeMode(m_config.preferences));
        QVERIFY2(m_config.preferencesText().contains("lumo_theme_mode=light"), m_config.preferencesText());
    }

private:
    test::IsolatedConfig m_config;
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
