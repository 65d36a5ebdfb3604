#pragma once

#include "portal/update_prompts.h"
#include "ui/dialog_card_widget.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QVariantAnimation;

namespace lumo {

class DialogActionButton;
enum class DialogLayer;
class OverlayDialogRoute;
class OverlayHost;

// One "label ... vX" row of a prompt; a highlighted badge is tinted with the accent.
class VersionBadgeRow final : public QWidget {
    Q_OBJECT

public:
    VersionBadgeRow(const QString &label, const QString &versionText, bool highlighted, QWidget *parent = nullptr);

    [[nodiscard]] QString versionText() const { return m_versionText; }
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }

private:
    QString m_versionText;
    bool m_highlighted = false;
};

// A small spinning ring; exposes itself as a busy progress bar named after its caption.
class UpdateSpinner final : public QWidget {
    Q_OBJECT

public:
    explicit UpdateSpinner(const QString &caption, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_turn = nullptr;
    qreal m_angle = 0;
};

// The card of every update overlay: an icon and title, text blocks, optional version rows and the
// buttons, left to right. A button's index is the value it answers with.
struct UpdateCardContent {
    QString objectName;
    QString title;
    QStringList paragraphs;
    struct Row {
        QString label;
        QString versionText;
        bool highlighted = false;
    };
    std::vector<Row> rows;
    QString note;
    struct Button {
        QString label;
        bool filled = false;
    };
    std::vector<Button> buttons;
    bool warningIcon = false;
};

class UpdateDialogCard final : public DialogCardWidget {
    Q_OBJECT

public:
    explicit UpdateDialogCard(const UpdateCardContent &content, QWidget *parent = nullptr);

    [[nodiscard]] const std::vector<DialogActionButton *> &buttons() const { return m_buttons; }

Q_SIGNALS:
    void chosen(int index);

private:
    std::vector<DialogActionButton *> m_buttons;
};

// The card of a progress indicator: the spinner and one caption.
class UpdateProgressCard final : public DialogCardWidget {
    Q_OBJECT

public:
    UpdateProgressCard(const QString &objectName, const QString &caption, QWidget *parent = nullptr);
};

// The update prompts as overlay dialogs of one window's content area. Each open/close acts on the
// overlay this object opened: a progress indicator is closed by name, never as "the top entry", so
// a prompt or notice opened above it stays.
class OverlayUpdatePrompts final : public UpdatePrompts {
public:
    static inline const QString kCheckProgressText = QStringLiteral("Güncelleme kontrol ediliyor...");
    static inline const QString kDownloadProgressText = QStringLiteral("Kurulum dosyası indiriliyor...");

    explicit OverlayUpdatePrompts(OverlayHost *host);
    ~OverlayUpdatePrompts() override;

    [[nodiscard]] bool isReady() const override;
    void showNotice(QString message) override;
    void openCheckProgress() override;
    void closeCheckProgress() override;
    void openDownloadProgress() override;
    void closeDownloadProgress() override;
    QCoro::Task<UpdateChoice> askOptional(OptionalUpdatePrompt prompt) override;
    void withdrawOptional() override;
    QCoro::Task<UpdateChoice> askMandatory(MandatoryUpdatePrompt prompt) override;
    QCoro::Task<bool> showUnavailable(MandatoryUpdatePrompt prompt) override;

    // The texts of the prompts, for the cards and the tests that find them.
    [[nodiscard]] static UpdateCardContent optionalContent(const OptionalUpdatePrompt &prompt);
    [[nodiscard]] static UpdateCardContent mandatoryContent(const MandatoryUpdatePrompt &prompt);
    [[nodiscard]] static UpdateCardContent unavailableContent(const MandatoryUpdatePrompt &prompt);

private:
    // Opens a card whose buttons answer with their index; `unanswered` is what a route destroyed
    // with its window answers. `route` receives the route so it can be withdrawn.
    QCoro::Task<int> ask(UpdateCardContent content, int unanswered, DialogLayer layer,
                         QPointer<OverlayDialogRoute> *route);
    [[nodiscard]] OverlayDialogRoute *openProgress(const QString &objectName, const QString &caption);

    QPointer<OverlayHost> m_host;
    QPointer<OverlayDialogRoute> m_checkProgress;
    QPointer<OverlayDialogRoute> m_downloadProgress;
    QPointer<OverlayDialogRoute> m_optional;
    std::function<void(int)> m_withdrawOptional;
};

} // namespace lumo
