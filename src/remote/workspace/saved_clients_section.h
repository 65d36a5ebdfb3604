#pragma once

#include "core/async.h"
#include "remote/workspace/saved_clients.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace lumo {

class FlowLayout;
class SavedClientsStore;
class ToolbarIconButton;

// "Baglanti Kayitlari" in the workspace's start view: the saved clients as cards or rows, with a
// search, favourites and removal. The connect action goes to `onPick`; the store does the rest.
class SavedClientsSection final : public QWidget {
    Q_OBJECT

public:
    SavedClientsSection(SavedClientsStore &store, std::function<void(const SavedClient &)> onPick,
                        QWidget *parent = nullptr);

    [[nodiscard]] QString searchText() const { return m_searchText; }
    [[nodiscard]] bool showsCards() const { return m_showCards; }
    // The entries listed now, in their order.
    [[nodiscard]] const QList<SavedClient> &shown() const { return m_shown; }

    void setSearchText(const QString &text);
    void toggleView();

private:
    void rebuild();
    void clearList();
    [[nodiscard]] QWidget *buildRow(const SavedClient &client, int index);
    [[nodiscard]] std::function<void()> favoriteAction(const QString &code);
    [[nodiscard]] std::function<void()> removeAction(const QString &code);
    [[nodiscard]] std::function<void()> pickAction(const SavedClient &client);

    QPointer<SavedClientsStore> m_store;
    std::function<void(const SavedClient &)> m_onPick;
    QString m_searchText;
    bool m_showCards = true;
    QList<SavedClient> m_shown;

    QLabel *m_count = nullptr;
    ToolbarIconButton *m_viewToggle = nullptr;
    QLineEdit *m_search = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_cards = nullptr;
    FlowLayout *m_cardsLayout = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    Liveness m_liveness;
};

} // namespace lumo
