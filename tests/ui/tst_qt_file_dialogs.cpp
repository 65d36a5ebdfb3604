#include "ui/desktop_folder_picker.h"
#include "ui/desktop_image_picker.h"
#include "ui/qt_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace lumo;

namespace {

// What a user sees in the dialog that is open: where it starts, its labels and its buttons.
struct SeenDialog {
    QString folder;
    QStringList labels;
    QStringList buttons;
};

// Runs `pick` (which shows a modal file dialog and waits for it) and looks at the dialog once it is
// up, then cancels it.
SeenDialog seeDialogOf(const std::function<void()> &pick)
{
    SeenDialog seen;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        probe.stop();
        seen.folder = QDir(dialog->directory()).canonicalPath();
        for (const QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->isVisible() && !label->text().isEmpty()) {
                seen.labels << label->text();
            }
        }
        if (const auto *box = dialog->findChild<QDialogButtonBox *>()) {
            for (const QAbstractButton *button : box->buttons()) {
                seen.buttons << button->text();
            }
        }
        dialog->reject();
    });
    probe.start();
    pick();
    return seen;
}

} // namespace

// Qt's own file and folder dialogs as the user meets them: in the language of the window (Qt's
// translations), starting in Downloads for a received file's folder and in the home folder for a
// file to send, never in the process's working directory.
class TestQtFileDialogs final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_work.isValid());
        // A Downloads folder of the user's own naming, as the desktop's user-dirs file gives it.
        m_downloads = m_config.filePath(QStringLiteral("Indirilenler"));
        QVERIFY(QDir().mkpath(m_downloads));
        QFile dirs(m_config.filePath(QStringLiteral("user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write(QStringLiteral("XDG_DOWNLOAD_DIR=\"%1\"\n").arg(m_downloads).toUtf8());
        dirs.close();
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // The working directory is somewhere no dialog should start.
        QVERIFY(QDir::setCurrent(m_work.path()));
    }

    void dialogsSpeakTheLanguageAndStartInTheRightFolder_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("dialog"); // "folder", "file", "image"
        QTest::addColumn<QString>("expectedFolder"); // "downloads" or "home"
        QTest::addColumn<QString>("lookIn");
        QTest::addColumn<QStringList>("buttons");

        const QStringList turkishChoose{QStringLiteral("&Seç"), QStringLiteral("İptal")};
        const QStringList turkishOpen{QStringLiteral("&Aç"), QStringLiteral("İptal")};
        QTest::newRow("Turkish: folder for a received file, in Downloads")
            << "tr"
            << "folder"
            << "downloads" << QStringLiteral("Arama konumu:") << turkishChoose;
        QTest::newRow("Turkish: file to send, in the home folder")
            << "tr"
            << "file"
            << "home" << QStringLiteral("Arama konumu:") << turkishOpen;
        QTest::newRow("Turkish: profile photo, in the home folder")
            << "tr"
            << "image"
            << "home" << QStringLiteral("Arama konumu:") << turkishOpen;
        QTest::newRow("English: Qt's own texts") << "en"
                                                 << "folder"
                                                 << "downloads" << QStringLiteral("Look in:")
                                                 << QStringList{QStringLiteral("&Choose"), QStringLiteral("Cancel")};
    }

    void dialogsSpeakTheLanguageAndStartInTheRightFolder()
    {
        QFETCH(QString, language);
        QFETCH(QString, dialog);
        QFETCH(QString, expectedFolder);
        QFETCH(QString, lookIn);
        QFETCH(QStringList, buttons);

        QtTranslations translations;
        // From another language first: switching must replace, not add.
        translations.setLanguage(language == QLatin1String("tr") ? QStringLiteral("en") : QStringLiteral("tr"));
        translations.setLanguage(language);
        QCOMPARE(translations.isInstalled(), language != QLatin1String("en"));

        DesktopFolderPicker picker;
        DesktopImagePicker images;
        std::optional<std::string> picked = std::string("not asked");
        const SeenDialog seen = seeDialogOf([&] {
            if (dialog == QLatin1String("folder")) {
                picked = picker.pickFolder("Kaydetme klasoru secin");
            } else if (dialog == QLatin1String("file")) {
                picked = picker.pickFile("Gonderilecek dosyayi secin");
            } else {
                picked = images.pickImage("Profil fotografi secin");
            }
        });

        QVERIFY(!picked.has_value());
        const QString folder = expectedFolder == QLatin1String("downloads") ? QDir(m_downloads).canonicalPath()
                                                                            : QDir::home().canonicalPath();
        QCOMPARE(seen.folder, folder);
        QVERIFY2(seen.labels.contains(lookIn), qPrintable(seen.labels.join(QLatin1Char('|'))));
        QCOMPARE(seen.buttons, buttons);
    }

    // The translation goes with its owner: nothing of it stays installed.
    void translationsLeaveWithTheirOwner()
    {
        {
            QtTranslations translations;
            translations.setLanguage(QStringLiteral("tr"));
            QCOMPARE(QFileDialog::tr("Look in:"), QStringLiteral("Arama konumu:"));
        }
        QCOMPARE(QFileDialog::tr("Look in:"), QStringLiteral("Look in:"));
    }

private:
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_downloads;
};

QTEST_MAIN(TestQtFileDialogs)
#include "tst_qt_file_dialogs.moc"
