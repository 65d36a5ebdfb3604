#pragma once

#include "core/async.h"
#include "ui/toast_service.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class QButtonGroup;
class QLabel;

namespace lumo {

class GradientButton;
class LocalizationService;
class PaintedButton;
class SettingsSectionCard;
class ThemeController;

// The settings page of the shell: the automatic update check explained with a button to check now,
// the corner toasts appear in (stored and in force at once) and the application's version. The
// page doesn't run update checks itself: its button asks for one through updateCheckRequested().
class GeneralSettingsPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 900;

    // Without a toast service the choice is shown but neither stored nor applied. `localization`
    // outlives the page.
    GeneralSettingsPage(const ThemeController &theme, const LocalizationService &localization,
                        std::shared_ptr<ToastService> toasts, QWidget *parent = nullptr);
    ~GeneralSettingsPage() override;

    [[nodiscard]] ToastPlacement selectedPlacement() const { return m_selected; }
    [[nodiscard]] GradientButton *checkNowButton() const { return m_checkNow; }
    [[nodiscard]] PaintedButton *segment(ToastPlacement placement) const;

    // Reads the corner in force and shows it, unless the user chose one meanwhile. Started with the page.
    QCoro::Task<> loadToastPlacementSetting();
    // The choice control's report: an empty set is ignored, else its first member is selected.
    void onToastPlacementSelected(const QList<ToastPlacement> &selection);
    // Shows `placement` at once, then stores it and confirms with a toast in the new corner.
    QCoro::Task<> selectPlacement(ToastPlacement placement);

Q_SIGNALS:
    // "Şimdi kontrol et": a manual update check (not awaited by the page).
    void updateCheckRequested();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void applyPalette();
    void showSelection();

    const ThemeController &m_theme;
    const LocalizationService &m_localization;
    std::shared_ptr<ToastService> m_toasts;
    ToastPlacement m_selected = ToastPlacement::topRight;
    // Bumped by every choice, so a slow first read can't undo what the user picked meanwhile.
    quint64 m_choiceCount = 0;
    SettingsSectionCard *m_generalCard = nullptr;
    SettingsSectionCard *m_infoCard = nullptr;
    QLabel *m_updateText = nullptr;
    GradientButton *m_checkNow = nullptr;
    QLabel *m_placementHeading = nullptr;
    QLabel *m_placementText = nullptr;
    QButtonGroup *m_segments = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_version = nullptr;
    Liveness m_liveness;
};

} // namespace lumo
