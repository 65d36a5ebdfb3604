/*
 * Shows the saved clients as cards or rows under a heading, a count and a search field. The frame
 * is built once, and each change of search text, view or store then runs a full rebuild that
 * filters the store's list and creates fresh widgets for the current view. Favourite and remove
 * taps go to the store, whose changed signal brings the result back here; a connect tap goes to
 * the callback given at construction. The section keeps no client data of its own beyond the list
 * it last showed.
 */
#include "remote/workspace/saved_clients_section.h"

#include "core/async.h"
#include "remote/session/session_code_format.h"
#include "remote/workspace/saved_client_card.h"
#include "remote/workspace/saved_clients_store.h"
#include "remote/workspace/saved_clients_style.h"
#include "remote/workspace/toolbar_icon_button.h"
#include "remote/workspace/workspace_style.h"
#include "ui/flow_layout.h"
#include "ui/host_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace lumo {

namespace {

// The circle has its centre at (13, 13) and radius 8, so its rim crosses the diagonal near 18.7;
// the handle starts at 19 to join it there.
QIcon searchIcon(const QColor &colour)
{
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(5, 5, 16, 16));
    painter.drawLine(QPointF(19, 19), QPointF(27, 27));
    return QIcon(pixmap);
}

} // namespace

// The parts made here live as long as the section. What depends on the data, such as the count
// text, the visible area and the cards or rows, is left to the rebuild() at the end, so it must
// come after the widgets and layouts exist.
SavedClientsSection::SavedClientsSection(SavedClientsStore &store, std::function<void(const SavedClient &)> onPick,
                                         QWidget *parent)
    : QWidget(parent), m_store(&store), m_onPick(std::move(onPick))
{
    const SavedClientsStyle &s = savedClientsStyle();
    setObjectName(QStringLiteral("savedClientsSection"));

    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    QLabel *title = makeSavedClientLabel(QStringLiteral("Baglanti Kayitlari"), s.heading, 16, true, this);
    title->setObjectName(QStringLiteral("savedClientsTitle"));
    m_count = makeSavedClientLabel(QString(), s.muted, 12, false, this);
    m_count->setObjectName(QStringLiteral("savedClientsCount"));
    m_viewToggle =
        new ToolbarIconButton(ToolbarGlyph::rowsView, QStringLiteral("Liste gorunumu"), s.text, s.iconSize, this);
    m_viewToggle->setObjectName(QStringLiteral("savedClientsViewToggle"));
    m_viewToggle->setOnTap([this] { toggleView(); });
    heading->addWidget(title);
    heading->addWidget(m_count);
    heading->addStretch(1);
    heading->addWidget(m_viewToggle);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("savedClientsSearch"));
    m_search->setPlaceholderText(QStringLiteral("Kayitli istemci ara..."));
    m_search->setAccessibleName(QStringLiteral("Kayitli istemci ara..."));
    m_search->addAction(searchIcon(s.muted), QLineEdit::LeadingPosition);
    const WorkspaceStyle &w = workspaceStyle();
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                           "border-radius: 8px; padding: 6px; }")
                                .arg(w.fieldBackground.name(QColor::HexArgb), s.heading.name(QColor::HexArgb),
                                     w.fieldBorder.name(QColor::HexArgb)));
    connect(m_search, &QLineEdit::textChanged, this, &SavedClientsSection::setSearchText);

    m_empty = makeSavedClientLabel(QStringLiteral("Henuz baglanti gecmisi yok"), s.muted, 13, false, this);
    m_empty->setObjectName(QStringLiteral("savedClientsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);

    // Cards and rows each have a container of their own, and switching views shows one and hides
    // the other.
    m_cards = new QWidget(this);
    m_cards->setObjectName(QStringLiteral("savedClientsCards"));
    m_cardsLayout = new FlowLayout(m_cards, s.spacing, s.spacing);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_rows = new QWidget(this);
    m_rows->setObjectName(QStringLiteral("savedClientsRows"));
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(heading);
    column->addWidget(m_search);
    column->addWidget(m_empty);
    column->addWidget(m_cards);
    column->addWidget(m_rows);

    // Connected before the first fill. That first fill is needed as well, because a store that is
    // already loaded may not signal again soon.
    connect(&store, &SavedClientsStore::changed, this, &SavedClientsSection::rebuild);
    rebuild();
}

void SavedClientsSection::setSearchText(const QString &text)
{
    if (text == m_searchText) {
        return;
    }
    // Must be set before setText(), whose textChanged signal calls this method again. The nested
    // call then finds equal texts and returns, so the list is rebuilt once. When the user types,
    // the field already holds the text and setText() is skipped.
    m_searchText = text;
    if (m_search->text() != text) {
        m_search->setText(text);
    }
    rebuild();
}

void SavedClientsSection::toggleView()
{
    m_showCards = !m_showCards;
    rebuild();
}

// Captures the guarded store pointer and the code but not the section, so the action still works
// if the section is gone and does nothing once the store is. The list changes on screen through
// the store's changed signal, not from here.
std::function<void()> SavedClientsSection::favoriteAction(const QString &code)
{
    return [store = m_store, code] {
        if (store) {
            spawn(store->toggleFavorite(code));
        }
    };
}

std::function<void()> SavedClientsSection::removeAction(const QString &code)
{
    return [store = m_store, code] {
        if (store) {
            spawn(store->remove(code));
        }
    };
}

// Holds its own copy of the client, because a rebuild replaces m_shown while a button may still
// carry this action. It does use the section, so the liveness token is tested before m_onPick is
// touched.
std::function<void()> SavedClientsSection::pickAction(const SavedClient &client)
{
    return [this, alive = m_liveness.token(), client] {
        if (alive && m_onPick) {
            m_onPick(client);
        }
    };
}

void SavedClientsSection::clearList()
{
    // Later: the click that changed the list may still be running inside a card or row.
    const auto drop = [](QLayout *layout) {
        // takeAt() hands over the layout item but not its widget, which remains a child of the
        // container. Hence the item is deleted here at once, while the widget is hidden so that it
        // can't show among its successors until its deferred deletion.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
    };
    drop(m_cardsLayout);
    drop(m_rowsLayout);
}

// The row is a child of m_rows, but the caller adds it to the layout. `index` is the position in
// the filtered list, so the stripes alternate whatever the search leaves out.
QWidget *SavedClientsSection::buildRow(const SavedClient &client, int index)
{
    const SavedClientsStyle &s = savedClientsStyle();
    auto *row = new QWidget(m_rows);
    row->setObjectName(QStringLiteral("savedClientRow"));
    row->setAccessibleName(formatSessionCode(client.code));
    // Without this a plain child widget would not paint the palette's Window colour and the
    // stripes would not show.
    row->setAutoFillBackground(true);
    QPalette palette = row->palette();
    palette.setColor(QPalette::Window, index % 2 == 0 ? s.rowEven : s.rowOdd);
    row->setPalette(palette);

    auto *icon = new QLabel(row);
    QPixmap pixmap(QSize(40, 40));
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paintHostGlyph(painter, HostGlyph::monitor, QRectF(0, 0, 40, 40), s.accent);
    }
    // Set after painting, so the glyph could be drawn in plain pixels from 0 to 40. The label then
    // shows the pixmap at 20 by 20 logical pixels, sharp on a double-density screen.
    pixmap.setDevicePixelRatio(2);
    icon->setPixmap(pixmap);

    QLabel *code = makeSavedClientLabel(formatSessionCode(client.code), s.heading, 14, true, row);
    code->setObjectName(QStringLiteral("savedClientCode"));
    // Starts from the label's own font, so the size and weight given above are kept.
    QFont spaced = code->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    code->setFont(spaced);
    QLabel *name = makeSavedClientLabel(client.name, s.text, 13, false, row);
    name->setObjectName(QStringLiteral("savedClientName"));
    QLabel *date = makeSavedClientLabel(client.date, s.muted, 11, false, row);
    date->setObjectName(QStringLiteral("savedClientDate"));

    auto *connectButton = new ToolbarIconButton(ToolbarGlyph::connect, QStringLiteral("Giris Yap"),
                                                workspaceStyle().accent, s.iconSize, row);
    connectButton->setObjectName(QStringLiteral("savedClientConnect"));
    connectButton->setOnTap(pickAction(client));

    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(10);
    layout->addWidget(icon);
    layout->addWidget(code);
    // The stretch gives the name the spare width and keeps the date and the buttons at the right
    // edge.
    layout->addWidget(name, 1);
    layout->addWidget(date);
    layout->addWidget(makeFavoriteButton(client.isFavorite, favoriteAction(client.code), row));
    layout->addWidget(connectButton);
    layout->addWidget(makeRemoveButton(removeAction(client.code), row));
    return row;
}

void SavedClientsSection::rebuild()
{
    // A store that has been destroyed counts as an empty list.
    m_shown = m_store ? shownSavedClients(m_store->clients(), m_searchText) : QList<SavedClient>();
    m_count->setText(QString::number(m_shown.size()) + QStringLiteral(" kayit"));
    // Names the view that a tap would switch to, not the one on show.
    m_viewToggle->setToolTip(m_showCards ? QStringLiteral("Liste gorunumu") : QStringLiteral("Kart gorunumu"));

    // Comes before the early return, so a search without a match also removes the previous
    // entries.
    clearList();
    const bool empty = m_shown.isEmpty();
    // Exactly one of the three areas is visible: the empty text, the cards or the rows.
    m_empty->setVisible(empty);
    m_cards->setVisible(!empty && m_showCards);
    m_rows->setVisible(!empty && !m_showCards);
    if (empty) {
        return;
    }
    for (int i = 0; i < m_shown.size(); ++i) {
        const SavedClient &client = m_shown.at(i);
        if (m_showCards) {
            // The order must follow the fields of SavedClientActions: connect, favorite, remove.
            // They share one type, so the compiler would accept a swap.
            SavedClientActions actions{pickAction(client), favoriteAction(client.code), removeAction(client.code)};
            auto *card = new SavedClientCard(client, std::move(actions), m_cards);
            m_cardsLayout->addWidget(card);
            // At once, not when the layout gets round to it: the list must match the search now.
            card->show();
        } else {
            QWidget *row = buildRow(client, i);
            m_rowsLayout->addWidget(row);
            row->show();
        }
    }
}

} // namespace lumo
