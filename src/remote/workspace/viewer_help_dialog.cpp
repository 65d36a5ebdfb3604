/*
 * Fills an options object with the fixed help text, the accent and the size limits, then hands it
 * to showInfoDialog together with the caller's widget. Nothing is kept here between calls.
 */
#include "remote/workspace/viewer_help_dialog.h"

#include "ui/info_dialog.h"
#include "remote/workspace/workspace_style.h"

namespace lumo {

void showViewerHelpDialog(QWidget *context)
{
    InfoDialogOptions options;
    options.namePrefix = QStringLiteral("viewerHelp");
    options.title = QStringLiteral("Viewer sayfasi yardimi");
    // Each string is one entry; the empty one separates the introduction from the points, which
    // carry their own dash.
    options.lines = {
        QStringLiteral("Bu sayfadan uzaktaki host cihaza baglanirsiniz."),
        QString(),
        QStringLiteral("- Yeni Baglanti ile kod ve sifre girilir."),
        QStringLiteral("- Baglanti kuruldugunda host ekranini gorursunuz."),
        QStringLiteral("- Kayit istegi geldiginde onay vererek kayda izin verirsiniz."),
        QStringLiteral("- Oturum kapatildiginda ilgili sekme sonlandirilir."),
        QStringLiteral("- Ctrl+Alt+Home klavyeyi uzak ekrandan alir ve sekmelere dondurur; bu tus hosta gitmez."),
    };
    options.accent = workspaceStyle().accent;
    options.width = workspaceStyle().helpCardWidth;
    options.maxBodyHeight = 320;
    showInfoDialog(context, options);
}

} // namespace lumo
