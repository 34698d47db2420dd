/*
 * Compares the typed name with its single-byte form and, when characters are lost or cut, returns
 * the name as shown together with the reasons.
 */
#include "app/name_note.h"

#include <QStringList>

#include <algorithm>
#include <string>

#include "pipeline/document_name.h"

namespace tavrel {

HandheldNameNote NoteForName(const QString& fieldText) {
  // The view below points into this array, which must outlive it.
  const QByteArray utf8 = fieldText.toUtf8();
  const std::string_view typed(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  if (StripWhiteSpace(typed).empty()) return {};
  const std::string stored = ToWindows1252(typed);
  // Each character the code page lacks becomes one '?', so more of them
  // than were typed means some were lost.
  const bool lossy = std::count(stored.begin(), stored.end(), '?') > std::count(typed.begin(), typed.end(), '?');
  // Length is measured after conversion: "é" is two bytes in UTF-8 but counts as one here. A name
  // exactly at the limit is not cut.
  const bool cut = stored.size() > kDocumentNameBytes;
  if (!lossy && !cut) return {};

  QStringList reasons;
  if (cut)
    reasons << QStringLiteral("The handheld keeps the first %1 characters of a name; the file name keeps them all.")
                   .arg(kDocumentNameBytes);
  if (lossy) reasons << QStringLiteral("Characters the handheld cannot show become \"?\".");
  const QString shown = QString::fromStdString(FromWindows1252(DocumentNameFromField(typed)));
  return {QStringLiteral("Shown on the handheld as\n\"%1\"").arg(shown), reasons.join(QLatin1Char('\n'))};
}

}  // namespace tavrel
