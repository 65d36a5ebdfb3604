/*
 * Builds a message card with an icon, a title, text and one button, and shows it as a modal
 * overlay. The card puts its text straight into the layout or, when a height limit is set, inside
 * a scroll area that reports the text's own height up to that limit. showInfoDialog wraps the card
 * in a route, which owns it from then on, and both ways of closing end in the route's finish().
 */
#include "ui/info_dialog.h"

#include "ui/dialog_action_button.h"
#include "ui/dialog_card.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace lumo {

namespace {

struct InfoDialogLook {
    QColor text = paletteFor(ThemeMode::dark).panelLabel;
    int iconSide = 24;
    int titlePixelSize = 17;
    int textPixelSize = 14;
    int titleGap = 10;
    int spacing = 16;
};

const InfoDialogLook &look()
{
    static const InfoDialogLook s;
    return s;
}

// The lines of a dialog that may be long: as tall as the text needs up to `maxHeight`, scrolling
// beyond it. A plain scroll area asks for a fixed few lines whatever the text, which cut it short.
class InfoDialogBody final : public QScrollArea {
public:
    InfoDialogBody(QLabel *text, int maxHeight) : m_text(text), m_maxHeight(maxHeight)
    {
        // Reads the label's object name, so the label must be named before it is passed in.
        setObjectName(text->objectName() + QStringLiteral("Scroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }") +
                      dialogScrollBarStyle(paletteFor(ThemeMode::dark).scrollHandle));
        // The scroll area takes ownership of the label here; m_text only borrows it for measuring.
        setWidget(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override
    {
        // With a limit of 300, text that needs 120 gets 120, and text that needs 900 gets 300 and
        // scrolls.
        return std::min(m_text->heightForWidth(width), m_maxHeight);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // Measures the height at the text's preferred width, so the hint follows the same limit as
        // heightForWidth().
        const int width = m_text->sizeHint().width();
        return {width, heightForWidth(width)};
    }
    // A zero minimum lets the layout squeeze the body when the window is too low for the card; the
    // hidden part can still be reached by scrolling.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, 0}; }

private:
    QLabel *m_text;
    int m_maxHeight;
};

} // namespace

InfoDialogCard::InfoDialogCard(const InfoDialogOptions &options, QWidget *parent) : DialogCardWidget(parent)
{
    const InfoDialogLook &s = look();
    const int padding = dialogCardLook().padding;
    setObjectName(options.namePrefix + QStringLiteral("Dialog"));

    QLabel *icon = makeDialogIcon(options.icon, options.accent, s.iconSide, this);
    auto *title = makeDialogLabel(options.title, s.titlePixelSize, true, dialogCardLook().title, this);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(s.titleGap);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);

    // Created without a parent because its owner depends on the limit: either the scroll area
    // adopts it, or the card does when the layout adds it.
    auto *text = makeDialogLabel(options.lines.join(QLatin1Char('\n')), s.textPixelSize, false, s.text, nullptr);
    text->setObjectName(options.namePrefix + QStringLiteral("Text"));
    QWidget *body = text;
    if (options.maxBodyHeight > 0) {
        body = new InfoDialogBody(text, options.maxBodyHeight);
    }

    m_ok = new DialogActionButton(QStringLiteral("Tamam"), false, this);
    m_ok->setObjectName(options.namePrefix + QStringLiteral("Ok"));

    auto *layout = new QVBoxLayout(this);
    // The button keeps room for its shadow inside its own bounds, so the bottom margin shrinks by
    // that much. With a padding of 20 and a shadow room of 6 it would be 14; max() stops it going
    // below zero.
    layout->setContentsMargins(padding, padding, padding, std::max(0, padding - DialogActionButton::kShadowRoom));
    layout->setSpacing(s.spacing);
    layout->addLayout(titleRow);
    layout->addWidget(body);
    layout->addWidget(m_ok);
}

void showInfoDialog(QWidget *context, const InfoDialogOptions &options)
{
    OverlayHost *host = OverlayHost::of(context);
    // Checked before anything is allocated, so a context without a host leaves no ownerless card
    // behind.
    if (host == nullptr) {
        return;
    }
    auto *card = new InfoDialogCard(options);
    OverlayDialogBehaviour behaviour;
    behaviour.cardWidth = options.width;
    // Nobody waits for a result here, so the callback for an unanswered route is empty, as are
    // those given to finish().
    auto *route = new OverlayDialogRoute(card, behaviour, [] {});
    // Capturing the bare pointer works because the button sits in the card, a child of the route,
    // and so cannot outlive it.
    card->okButton()->setOnTap([route] { route->finish([] {}); });
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, route, [route] { route->finish([] {}); });
    host->insert(route, OverlayFit::fill);
    // If the host keeps the route waiting behind another dialog, this only records the request and
    // the focus target; the entry runs once the host presents it.
    route->open(card->okButton());
}

} // namespace lumo
