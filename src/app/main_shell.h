#pragma once

#include "remote/session/host_services.h"
#include "remote/session/viewer_services.h"

#include <QWidget>

#include <memory>

class QStackedWidget;

namespace lumo {

class AdRegistry;
class ApiClient;
class HomePage;
class HostPage;
class ThemeController;
class ToastService;
class ViewerWorkspacePage;

// What the window and the shell's pages are built with, made at start-up (see shellServices()).
struct ShellServices {
    HostServices host;
    // The viewer workspace's.
    ViewerServices viewer;
    // The process's API client, on the network manager start-up owns.
    std::shared_ptr<ApiClient> api;
    // The ad configuration every page's slots share.
    std::shared_ptr<AdRegistry> ads;
    // The window's toasts; the root app gives it to the window's overlay host.
    std::shared_ptr<ToastService> toasts;
};

// The main window's page area after the splash: a stack of pages over the theme's page background,
// the home page at the bottom. Only the guest layout exists so far: the home page alone.
class MainShell final : public QWidget {
    Q_OBJECT

public:
    explicit MainShell(ThemeController &theme, ShellServices services = {}, QWidget *parent = nullptr);

    [[nodiscard]] QWidget *currentPage() const;
    [[nodiscard]] int pageCount() const;

    // Shows `page` on top; the shell owns it until it is popped.
    void pushPage(QWidget *page);
    // Takes the top page off and deletes it; the home page always stays.
    void popPage();
    // Null when the page's services are missing.
    HostPage *openHostPage();
    ViewerWorkspacePage *openViewerWorkspace();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Pops `page` when it is the top page (its back arrow may fire after something was pushed over it).
    void popIfTop(QWidget *page);

    ThemeController &m_theme;
    ShellServices m_services;
    QStackedWidget *m_stack = nullptr;
    HomePage *m_home = nullptr;
};

} // namespace lumo
