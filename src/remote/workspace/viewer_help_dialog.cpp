#include "remote/workspace/viewer_help_dialog.h"

#include "core/dialog_action_button.h"
#include "core/dialog_card.h"
#include "core/overlay_dialog.h"
#include "core/overlay_host.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "remote/workspace/workspace_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace lumo {

namespace {

constexpr int kBodyMaxHeight = 320;

} // namespace

ViewerHelpCard::ViewerHelpCard(QWidget *parent) : QWidget(parent)
{
    const WorkspaceStyle &s = workspaceStyle();
    setObjectName(QStringLiteral("viewerHelpDialog"));

    auto *icon = new QLabel(this);
    icon->setFixedSize(24, 24);
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paintToolbarGlyph(painter, ToolbarGlyph::help, QRectF(0, 0, 48, 48), s.accent);
    }
    pixmap.setDevicePixelRatio(2);
    icon->setPixmap(pixmap);
    auto *title = makeDialogLabel(QStringLiteral("Viewer sayfasi yardimi"), 17, true, s.title, this);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);

    auto *text = makeDialogLabel(bodyText(), 14, false, s.helpText, nullptr);
    text->setObjectName(QStringLiteral("viewerHelpText"));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(text);
    scroll->setMaximumHeight(kBodyMaxHeight);

    m_ok = new DialogActionButton(QStringLiteral("Tamam"), false, this);
    m_ok->setObjectName(QStringLiteral("viewerHelpOk"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, std::max(0, 24 - DialogActionButton::kShadowRoom));
    layout->setSpacing(16);
    layout->addLayout(titleRow);
    layout->addWidget(scroll);
    layout->addWidget(m_ok);
}

QString ViewerHelpCard::bodyText()
{
    return QStringList{
        QStringLiteral("Bu sayfadan uzaktaki host cihaza baglanirsiniz."),
        QString(),
        QStringLiteral("- Yeni Baglanti ile kod ve sifre girilir."),
        QStringLiteral("- Baglanti kuruldugunda host ekranini gorursunuz."),
        QStringLiteral("- Kayit istegi geldiginde onay vererek kayda izin verirsiniz."),
        QStringLiteral("- Oturum kapatildiginda ilgili sekme sonlandirilir."),
    }
        .join(QLatin1Char('\n'));
}

void ViewerHelpCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintDialogCard(painter, rect());
}

void showViewerHelpDialog(QWidget *context)
{
    OverlayHost *host = OverlayHost::of(context);
    if (host == nullptr) {
        return;
    }
    auto *card = new ViewerHelpCard;
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = workspaceStyle().helpCardWidth;
    auto *route = new OverlayDialogRoute(card, behaviour, [] {});
    card->okButton()->setOnTap([route] { route->finish([] {}); });
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, route, [route] { route->finish([] {}); });
    host->insert(route, OverlayFit::fill);
    route->open(card->okButton());
}

} // namespace lumo
