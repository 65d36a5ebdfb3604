#pragma once

#include "remote/workspace/wave_background_painter.h"

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QVariantAnimation;

namespace lumo {

class DeviceLookupStore;
class GradientButton;
class ThemeController;

// The shell's devices page: the user types a device code and presses "Baglan"; the page shows the
// device's name, code and platform, or why there is none. The store lives as long as the page.
class DeviceLookupPage final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWaveMs = 4000;
    static constexpr int kCardMaxWidth = 560;

    DeviceLookupPage(const ThemeController &theme, std::shared_ptr<DeviceLookupStore> store, QWidget *parent = nullptr);
    ~DeviceLookupPage() override;

    [[nodiscard]] DeviceLookupStore &store() const { return *m_store; }
    // "Baglan": one more lookup, even while one runs (the newest decides).
    void onLookupButton();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void applyTheme();

    const ThemeController &m_theme;
    std::shared_ptr<DeviceLookupStore> m_store;
    WaveBackgroundPainter m_waves;
    QVariantAnimation *m_waveAnimation = nullptr;

    QWidget *m_card = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_fieldLabel = nullptr;
    QLineEdit *m_field = nullptr;
    GradientButton *m_lookup = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_nothing = nullptr;
    QWidget *m_devicePanel = nullptr;
    QLabel *m_deviceName = nullptr;
    QLabel *m_deviceDetails = nullptr;
};

} // namespace lumo
