#pragma once
// Windows laid out the way a dialog template lays them out: every control
// placed in dialog units, which follow the dialog's font. At the font our
// dialogs use, one horizontal unit is 1.5 px and one vertical unit 1.625 px
// (base units 6 x 13 at 96 dpi); Qt scales the result on dense screens.

#include <QHash>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <span>

namespace tavrel {

// Left, top, width, height in dialog units.
struct DialogRect {
  int left;
  int top;
  int width;
  int height;
};

// The pixels of a rectangle in dialog units: each edge is converted on its
// own and rounded to the nearest pixel, so neighbouring controls keep their
// shared edges.
QRect DialogUnitsToPixels(const DialogRect& rect);
// The pixel size of a dialog of width x height dialog units.
QSize DialogSizeToPixels(int width, int height);
// The font the dialog units are measured against: the desktop's own family
// at 11 px, the size of the classic 8-point dialog font.
QFont DialogFont(const QFont& desktopFont);

enum class ControlKind {
  kText,           // static text, left aligned, no mnemonics
  kEdit,           // one-line edit field with a border
  kPushButton,
  kDefaultPushButton,
  kCanvasFrame,    // sunken frame that shows a canvas centred (CCanvasFrame)
  kPicture,        // static picture, sized to the picture as a static bitmap is
};

// One line of a dialog template. `resource` names the picture of a kPicture.
struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  DialogRect rect;
  int resource = 0;
};

// The controls of one dialog, made from its template and found by number.
class CDialogControls {
 public:
  // Creates every control of `controls` as a child of `dialog`, in order (the
  // order is also the keyboard focus order).
  void Build(QWidget& dialog, std::span<const ControlTemplate> controls);
  // The control with number `id`; null when the template has none.
  QWidget* Find(int id) const { return m_byId.value(id, nullptr); }

 private:
  QHash<int, QWidget*> m_byId;
};

}  // namespace tavrel
