/*
 * Turns a table of controls measured in dialog units into Qt widgets placed in pixels. Build
 * measures the dialog's font once, then for each row creates the widget, converts its rectangle
 * and records it under its number if it has one. The font must therefore be set before Build is
 * called, since nothing here places the controls again. Rows are handled in order, and that order
 * matters for labels.
 */
#include "app/dialog_template.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>
#include <QLineEdit>
#include <QPushButton>

#include "app/app_resources.h"
#include "app/canvas_frame.h"
#include "app/control_ids.h"

namespace tavrel {
namespace {

// value * numerator / denominator rounded to the nearest integer, halves
// away from zero, as the dialog manager rounds.
int ScaleRounded(int value, int numerator, int denominator) {
  // Widened before multiplying so that the product cannot overflow an int. For 5 * 6 / 4 = 7.5 the
  // sum is (30 + 2) / 4 = 8, and -7.5 gives -8.
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}

// The widgets are made as children of the dialog, which deletes them with itself.
QWidget* CreateControl(QWidget& dialog, const ControlTemplate& control) {
  const QString text = control.text ? QString::fromUtf8(control.text) : QString();
  switch (control.kind) {
    // Both kinds make the same label here; Build alone tells them apart.
    case ControlKind::kText:
    case ControlKind::kLabel: {
      auto* label = new QLabel(text, &dialog);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::kEdit:
      return new QLineEdit(text, &dialog);
    case ControlKind::kPushButton:
    case ControlKind::kDefaultPushButton: {
      auto* button = new QPushButton(text, &dialog);
      button->setDefault(control.kind == ControlKind::kDefaultPushButton);
      return button;
    }
    case ControlKind::kCanvasFrame:
      return new CCanvasFrame(&dialog);
    case ControlKind::kPicture: {
      auto* label = new QLabel(&dialog);
      label->setPixmap(AppBitmap(control.resource, dialog));
      return label;
    }
  }
  return nullptr;
}

}  // namespace

CDialogUnits CDialogUnits::Of(const QFont& font) {
  // As the dialog manager measures a dialog font: the width of the 52
  // letters, averaged and rounded, and the font's height.
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Dividing by 26 gives twice the average width, and adding 1 before halving rounds it: 338
  // pixels give 13, then 14 / 2 = 7 for an average of 6.5.
  const int baseX = (letters / 26 + 1) / 2;
  // The classic sizes are a lower limit, so a small font does not shrink the layout below them.
  return CDialogUnits(std::max(baseX, kClassicBaseX), std::max(metrics.height(), kClassicBaseY));
}

// Converts the edges and takes the size from their difference, so that controls that touch in the
// template also touch on screen. At 6 pixels per 4 units, spans 0 to 5 and 5 to 10 become 0 to 8
// and 8 to 15; a width rounded by itself would be 8 and reach 16.
QRect CDialogUnits::ToPixels(const DialogRect& rect) const {
  const int left = ScaleRounded(rect.left, m_baseX, 4);
  const int top = ScaleRounded(rect.top, m_baseY, 8);
  const int right = ScaleRounded(rect.left + rect.width, m_baseX, 4);
  const int bottom = ScaleRounded(rect.top + rect.height, m_baseY, 8);
  return QRect(left, top, right - left, bottom - top);
}

QSize CDialogUnits::SizeToPixels(int width, int height) const {
  return QSize(ScaleRounded(width, m_baseX, 4), ScaleRounded(height, m_baseY, 8));
}

void CDialogControls::Build(QWidget& dialog, std::span<const ControlTemplate> controls) {
  const CDialogUnits units = CDialogUnits::Of(dialog.font());
  QLabel* waitingLabel = nullptr;  // a kLabel whose control comes next
  for (const ControlTemplate& control : controls) {
    QWidget* widget = CreateControl(dialog, control);
    // Ties the label to the control in the very next row, so that the label's shortcut key moves
    // the focus there. A row put between the two would take the control's place.
    if (waitingLabel) waitingLabel->setBuddy(widget);
    waitingLabel = control.kind == ControlKind::kLabel ? qobject_cast<QLabel*>(widget) : nullptr;
    QRect geometry = units.ToPixels(control.rect);
    // A static picture takes the size of its picture, whatever the template says.
    if (control.kind == ControlKind::kPicture) {
      // The size is in logical pixels: a picture 64 device pixels wide at a ratio of 2 takes up
      // 32. Without a picture the template's size stands.
      if (const auto* label = qobject_cast<QLabel*>(widget); label && !label->pixmap().isNull())
        geometry.setSize(label->pixmap().deviceIndependentSize().toSize());
    }
    widget->setGeometry(geometry);
    if (control.id != ids::kNoControl) {
      widget->setObjectName(QStringLiteral("control%1").arg(control.id));
      m_byId.insert(control.id, widget);
    }
  }
}

}  // namespace tavrel
