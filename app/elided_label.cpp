/*
 * Keeps the whole text apart from what QLabel shows: new text, a resize and a font or style change
 * each lead to Fit, which cuts the stored text afresh, so widening brings back what was cut.
 */
#include "app/elided_label.h"

#include <QEvent>
#include <QStringList>

namespace tavrel {

CElidedLabel::CElidedLabel(int lines, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(parent), m_lines(lines), m_mode(mode) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CElidedLabel::ShowText(const QString& text) {
  m_wholeText = text;
  Fit();
}

// The width leaves the text out, so a long text asks for no wider window; two lines at a spacing
// of 15, without margins, ask for a height of 30.
QSize CElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return QSize(margins.left() + margins.right() + 2 * margin(),
               fontMetrics().lineSpacing() * m_lines + margins.top() + margins.bottom() + 2 * margin());
}

void CElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void CElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // The height hint follows the font's line spacing, so the layout must ask for it again.
    updateGeometry();
    Fit();
  }
}

void CElidedLabel::Fit() {
  const int room = contentsRect().width() - 2 * margin();
  QStringList lines = m_wholeText.split(QLatin1Char('\n'));
  for (QString& line : lines) line = fontMetrics().elidedText(line, m_mode, room);
  setText(lines.join(QLatin1Char('\n')));
}

}  // namespace tavrel
