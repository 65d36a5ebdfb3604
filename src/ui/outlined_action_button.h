#pragma once

#include "ui/page_action_button.h"

namespace lumo {

// The secondary button of the pages: an orange outline and label, 5 % of the content area high.
class OutlinedActionButton final : public PageActionButton {
    Q_OBJECT

public:
    explicit OutlinedActionButton(QString label, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace lumo
