#pragma once

class QWidget;

namespace lumo {

// Opens "Viewer sayfasi yardimi" over the context's overlay host; returns at once ("Tamam", a
// click beside the card or Escape close it). Does nothing without a host.
void showViewerHelpDialog(QWidget *context);

} // namespace lumo
