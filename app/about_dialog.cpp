/*
 * Builds the About box from a constant table of controls in dialog units, then fixes its size so
 * that it cannot be resized.
 */
#include "app/about_dialog.h"

#include <QPushButton>

#include "app/control_ids.h"

namespace tavrel {
namespace {

using enum ControlKind;

constexpr ControlTemplate kAboutTemplate[] = {
    {ids::kNoControl, kPicture, nullptr, {5, 5, 20, 20}, ids::kIconApplication},
    {ids::kNoControl, kText, "Tavrel Desktop Version 1.0", {40, 5, 119, 8}},
    {ids::kNoControl, kText, "Pictures made into Palm drawings.", {40, 15, 135, 8}},
    {ids::kNoControl, kText, "\u00a9 2025 the Tavrel developers.", {40, 27, 135, 8}},
    {ids::kNoControl, kText, "Made for Palm OS handhelds.", {40, 35, 135, 8}},
    {ids::kOkButton, kDefaultPushButton, "OK", {180, 35, 50, 14}},
};

}  // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Tavrel Desktop"));
  m_controls.Build(*this, kAboutTemplate);
  // The OK button reaches furthest, to 180 + 50 = 230 across and 35 + 14 = 49 down, so 235 by 55
  // leaves a small margin.
  setFixedSize(CDialogUnits::Of(font()).SizeToPixels(235, 55));
  // Must follow Build, which creates the button and enters it under its number.
  connect(qobject_cast<QPushButton*>(Control(ids::kOkButton)), &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace tavrel
