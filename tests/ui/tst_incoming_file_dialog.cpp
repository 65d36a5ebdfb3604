/*
 * Opens the dialog that asks about an offered file, checks its title, message and button texts,
 * then clicks one of the two buttons and awaits the answer. The call returns a task whose result
 * is an optional bool: true for the confirm button, false for the cancel button. The rows vary the
 * name and the size, which both end up in the message.
 */
#include "ui/dialog_action_button.h"
#include "ui/incoming_file_dialog.h"
#include "support/await.h"
#include "support/dialog_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace lumo;

using lumo::test::DialogWindow;

class TestIncomingFileDialog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void asksAboutTheOfferedFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("sizeLine");

        // Sizes are divided by 1024 and shown with one decimal: 1536 gives 1.5, 100 gives 0.098
        // and so 0.1, and -7 has to come out as 0.0, without a sign.
        QTest::newRow("accepted, one and a half KB") << "rapor.pdf" << qint64(1536) << true << "Boyut: 1.5 KB";
        QTest::newRow("refused, under one KB") << "a.txt" << qint64(100) << false << "Boyut: 0.1 KB";
        QTest::newRow("hostile size shown as none") << "b.bin" << qint64(-7) << false << "Boyut: 0.0 KB";
        QTest::newRow("markup in the name") << "<b>x</b>.txt" << qint64(1024) << true << "Boyut: 1.0 KB";
    }

    void asksAboutTheOfferedFile()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, accept);
        QFETCH(QString, sizeLine);

        DialogWindow w;
        QVERIFY(w.show());
        // The view is looked up right after this call, so the dialog has to open before the task
        // first waits.
        auto task = showIncomingFileDialog(w.field, name, size);
        ConfirmDialogView *view = w.top<ConfirmDialogView>();
        QVERIFY(view);
        QStringList texts;
        for (const QLabel *label : view->findChildren<QLabel *>()) {
            texts.append(label->text());
        }
        QVERIFY2(texts.contains(QStringLiteral("Dosya Transferi")), qPrintable(texts.join('|')));
        // The name comes from the peer: it is shown as text, never read as markup.
        const QString message =
            QStringLiteral("Karsi taraf size &quot;%1&quot; dosyasini gondermek istiyor.<br>%2<br><br>"
                           "Kabul etmek ister misiniz?")
                .arg(name.toHtmlEscaped(), sizeLine);
        // Looks for the message inside a label's text rather than as the whole of it, so text
        // around it does not matter.
        QVERIFY2(std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(message); }),
                 qPrintable(texts.join('|')));
        QCOMPARE(view->confirmButton()->text(), QStringLiteral("Kabul Et"));
        QCOMPARE(view->cancelButton()->text(), QStringLiteral("Reddet"));

        QTest::mouseClick(accept ? view->confirmButton() : view->cancelButton(), Qt::LeftButton);
        QCOMPARE(test::await(std::move(task)), std::optional<bool>(accept));
    }
};

QTEST_MAIN(TestIncomingFileDialog)
#include "tst_incoming_file_dialog.moc"
