#pragma once

#include "ui/painted_button.h"

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QSlider;

namespace lumo {

// One segment of a SegmentedControl: checkable, painted as a pill when selected.
class SegmentButton final : public PaintedButton {
    Q_OBJECT

public:
    explicit SegmentButton(const QString &label, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A row of mutually exclusive segments. Exactly one stays selected: a click on the selected
// segment changes nothing, and only a click on another one reports.
class SegmentedControl final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList &labels, QWidget *parent = nullptr);

    // Shows `index` as selected without reporting it; out-of-range indexes are ignored.
    void setSelectedIndex(int index);
    [[nodiscard]] int selectedIndex() const;
    [[nodiscard]] SegmentButton *segment(int index) const;
    [[nodiscard]] int count() const;

Q_SIGNALS:
    // Only for a user's choice of a segment other than the selected one.
    void segmentChosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QButtonGroup *m_group = nullptr;
    int m_selected = -1;
};

// An on/off switch, painted as a track with a knob; its accessible name is the row's title.
class SwitchToggle final : public PaintedButton {
    Q_OBJECT

public:
    explicit SwitchToggle(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Title above subtitle, the switch at the end of the row.
class SwitchRow final : public QWidget {
    Q_OBJECT

public:
    SwitchRow(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    // Shows the state without reporting it.
    void setOn(bool on);
    [[nodiscard]] SwitchToggle *toggle() const { return m_toggle; }

Q_SIGNALS:
    void switched(bool on);

private:
    SwitchToggle *m_toggle = nullptr;
};

// A caption above a slider over `divisions` equal steps of [minimum, maximum], with the value's
// text at its end. The QSlider works on whole step numbers; values are mapped to the real range.
class SliderRow final : public QWidget {
    Q_OBJECT

public:
    SliderRow(double minimum, double maximum, int divisions, QWidget *parent = nullptr);

    // Moves the thumb to the step nearest `value` (clamped into the range) without reporting it.
    void setValue(double value);
    void setCaption(const QString &caption);
    void setValueText(const QString &text);
    [[nodiscard]] QSlider *slider() const { return m_slider; }
    [[nodiscard]] QLabel *caption() const { return m_caption; }
    // The real value of step `step`, clamped to the steps that exist.
    [[nodiscard]] double valueOfStep(int step) const;
    [[nodiscard]] int stepOf(double value) const;

Q_SIGNALS:
    // Once per step passed, while dragging too.
    void valueChanged(double value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double m_minimum = 0;
    double m_maximum = 1;
    int m_divisions = 1;
    QLabel *m_caption = nullptr;
    QLabel *m_valueText = nullptr;
    QSlider *m_slider = nullptr;
};

} // namespace lumo
