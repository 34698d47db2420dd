#pragma once
// A label that keeps room for a set number of lines and cuts each line of
// its text to its width (with an ellipsis), so that a long note or status
// never widens the window, and shows more of it once the window is wider.

#include <QLabel>

namespace tavrel {

class CElidedLabel : public QLabel {
  Q_OBJECT

 public:
  // Room for `lines` lines, each cut at `mode` (the end, the middle, ...).
  CElidedLabel(int lines, Qt::TextElideMode mode, QWidget* parent = nullptr);

  // Shows `text`, its lines cut to the label's width, now and after every
  // resize; an empty text clears the label.
  void ShowText(const QString& text);
  const QString& WholeText() const { return m_wholeText; }

  // As wide as the layout makes it, as tall as its lines.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Fit();

  int m_lines;
  Qt::TextElideMode m_mode;
  QString m_wholeText;
};

}  // namespace tavrel
