#pragma once

#include "core/async.h"
#include "portal/legal_documents.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QVBoxLayout;

namespace lumo {

class ApiClient;

class LegalFooter;
class ResizeEdges;
class ThemeController;
class TitleBar;

// The main window's own chrome around its content: the title bar on top, the legal footer below
// (while footerVisibleNotifier() says so) and resize bands on the border (while the window is
// neither maximised nor full screen). The maximised and full-screen flags follow only what the
// window reports, never the buttons, so the chrome always matches the real window.
class WindowFrame final : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `child`.
    // The footer's legal texts are loaded through `api` (none: the built-in texts stay).
    WindowFrame(QWidget *child, ThemeController &theme, std::shared_ptr<ApiClient> api, QWidget *parent = nullptr);
    ~WindowFrame() override;

    [[nodiscard]] bool isWindowMaximized() const { return m_isMaximized; }
    [[nodiscard]] bool isWindowFullScreen() const { return m_isFullScreen; }
    [[nodiscard]] bool isFooterVisible() const { return m_footerVisible; }
    [[nodiscard]] bool isLegalLoading() const { return m_legalLoading; }
    // Kept while the footer is hidden.
    [[nodiscard]] const LegalDocuments &legalDocuments() const { return m_legalDocuments; }

    [[nodiscard]] QWidget *content() const { return m_child; }
    [[nodiscard]] TitleBar *titleBar() const { return m_titleBar; }
    [[nodiscard]] LegalFooter *footer() const { return m_footer; }
    [[nodiscard]] ResizeEdges *resizeEdges() const { return m_resizeEdges; }

    // Title-bar actions on the window this frame is in.
    void toggleMinimize();
    void maximizeWindow();
    void unmaximizeWindow();
    void closeWindow();
    void onCheckUpdatePressed();

    // Takes the maximised and full-screen flags from the window.
    void readWindowState();

Q_SIGNALS:
    // The user asked for a manual update check.
    void updateCheckRequested();
    void windowStateFlagsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> loadLegalDocuments();
    void watchWindow();
    void applyWindowState(bool maximized, bool fullScreen);
    void setFooterVisible(bool visible);

    TitleBar *m_titleBar = nullptr;
    QWidget *m_child = nullptr;
    LegalFooter *m_footer = nullptr;
    QWidget *m_titleShadow = nullptr;
    ResizeEdges *m_resizeEdges = nullptr;
    QVBoxLayout *m_body = nullptr; // content and footer, inside the resize bands
    QPointer<QWidget> m_watchedWindow;

    bool m_isMaximized = false;
    bool m_isFullScreen = false;
    bool m_footerVisible = true;
    std::shared_ptr<ApiClient> m_api;
    bool m_legalLoading = false;
    LegalDocuments m_legalDocuments;
    Liveness m_liveness;
};

} // namespace lumo
