#include "app/dialog_template.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/app_resources.h"
#include "app/canvas_frame.h"
#include "app/control_ids.h"

namespace tavrel {
namespace {

constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;

// value * numerator / denominator rounded to the nearest integer, halves
// away from zero, as the dialog manager rounds.
int ScaleRounded(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}

int UnitsToPixelsX(int units) { return ScaleRounded(units, kBaseUnitX, 4); }
int UnitsToPixelsY(int units) { return ScaleRounded(units, kBaseUnitY, 8); }

QWidget* CreateControl(QWidget& dialog, const ControlTemplate& control) {
  const QString text = control.text ? QString::fromUtf8(control.text) : QString();
  switch (control.kind) {
    case ControlKind::kText: {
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
      label->setPixmap(AppBitmap(control.resource));
      return label;
    }
  }
  return nullptr;
}

}  // namespace

QRect DialogUnitsToPixels(const DialogRect& rect) {
  const int left = UnitsToPixelsX(rect.left);
  const int top = UnitsToPixelsY(rect.top);
  const int right = UnitsToPixelsX(rect.left + rect.width);
  const int bottom = UnitsToPixelsY(rect.top + rect.height);
  return QRect(left, top, right - left, bottom - top);
}

QSize DialogSizeToPixels(int width, int height) { return QSize(UnitsToPixelsX(width), UnitsToPixelsY(height)); }

QFont DialogFont(const QFont& desktopFont) {
  QFont font = desktopFont;
  font.setPixelSize(11);
  return font;
}

void CDialogControls::Build(QWidget& dialog, std::span<const ControlTemplate> controls) {
  for (const ControlTemplate& control : controls) {
    QWidget* widget = CreateControl(dialog, control);
    QRect geometry = DialogUnitsToPixels(control.rect);
    // A static picture takes the size of its picture, whatever the template says.
    if (control.kind == ControlKind::kPicture) {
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
