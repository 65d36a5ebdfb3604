/*
 * Declares the widget that ties the account services to a controller it owns as a child, and
 * reports through finished() that the user has left.
 */
#pragma once

#include "account/account_pages.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace lumo {

class GradientButton;
class OutlinedActionButton;
class ProfilePageController;

// The account's e-mail, name and role (read-only) and the local profile photo.
class ProfilePage final : public QWidget {
    Q_OBJECT

public:
    explicit ProfilePage(AccountPageServices services, QWidget *parent = nullptr);
    ~ProfilePage() override;

    [[nodiscard]] ProfilePageController &controller() const { return *m_controller; }

Q_SIGNALS:
    void finished();

private:
    void render();
    void finish();

    // Keep this above m_controller: members are initialised in declaration order, and the
    // controller is built from the store held here.
    AccountPageServices m_services;
    ProfilePageController *m_controller = nullptr;
    QPushButton *m_back = nullptr;
    QLabel *m_avatar = nullptr;
    QAbstractButton *m_camera = nullptr;
    GradientButton *m_pick = nullptr;
    OutlinedActionButton *m_remove = nullptr;
    bool m_finished = false;
};

} // namespace lumo
