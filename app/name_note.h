#pragma once
// What the handheld will make of the "Palm File Name" field. The handheld
// keeps a name of at most kDocumentNameBytes single-byte characters, and
// turns every character its code page lacks into '?'; the window shows a
// short note under the field whenever the two differ.

#include <QString>

namespace tavrel {

struct HandheldNameNote {
  QString text;     // 'Shown on the handheld as' and '"..."' on a line of its own; empty when no note is needed
  QString tooltip;  // why the name is shown so; empty with the text
};

// The note for the field's text (as typed); an empty note when the name
// fits whole, or when there is no name at all (Save says so itself).
HandheldNameNote NoteForName(const QString& fieldText);

}  // namespace tavrel
