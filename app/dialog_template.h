#pragma once
// Windows laid out the way a dialog template lays them out: every control
// placed in dialog units, which follow the dialog's font. The base units are
// the font's average character width and its height (6 x 13 pixels for the
// classic 8-point dialog font at 96 dpi); one horizontal unit is a quarter
// of the first, one vertical unit an eighth of the second. So the window
// grows with the desktop's font; Qt scales the result on dense screens.

#include <QFont>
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

class CDialogUnits {
 public:
  // The classic base units. Smaller fonts are measured as these, so that a
  // layout never shrinks below the one it was drawn for (the preview frame
  // must hold its 160 x 140 canvas).
  static constexpr int kClassicBaseX = 6;
  static constexpr int kClassicBaseY = 13;

  CDialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}
  // The base units of `font`, never below the classic ones.
  static CDialogUnits Of(const QFont& font);

  int BaseX() const { return m_baseX; }
  int BaseY() const { return m_baseY; }
  // The pixels of a rectangle in dialog units: each edge is converted on
  // its own and rounded to the nearest pixel, so neighbouring controls keep
  // their shared edges.
  QRect ToPixels(const DialogRect& rect) const;
  // The pixel size of a dialog of width x height dialog units.
  QSize SizeToPixels(int width, int height) const;

 private:
  int m_baseX;
  int m_baseY;
};

enum class ControlKind {
  kText,           // static text, left aligned, no mnemonics
  kLabel,          // static text whose '&' mnemonic focuses the control after it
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
  // order is also the keyboard focus order), placed by the units of the
  // dialog's font.
  void Build(QWidget& dialog, std::span<const ControlTemplate> controls);
  // The control with number `id`; null when the template has none.
  QWidget* Find(int id) const { return m_byId.value(id, nullptr); }

 private:
  QHash<int, QWidget*> m_byId;
};

}  // namespace tavrel
