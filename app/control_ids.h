#pragma once
// Numbers of the windows, controls, commands and resources of the desktop
// program. They name the same things in the layout tables, in the routing of
// signals and in the tests, so each lives here once.

namespace tavrel::ids {

// Windows.
constexpr int kAboutDialog = 100;
constexpr int kMainDialog = 102;

// Texts, icon and bitmap.
constexpr int kStringAboutItem = 101;
constexpr int kStringTitle = 102;
constexpr int kIconApplication = 128;
constexpr int kBitmapLogo = 130;

// Controls of the main window.
constexpr int kNameField = 1000;
constexpr int kHotSyncButton = 1001;
constexpr int kSaveButton = 1002;
constexpr int kOpenButton = 1003;
constexpr int kPreviewFrame = 1004;
constexpr int kThumbnailFrame = 1005;
constexpr int kLogo = 1006;
// Added to the classic layout: the note under the name field on what the
// handheld will show, and the status line along the bottom edge.
constexpr int kNameNote = 1007;
constexpr int kStatusLine = 1008;

// Controls of the About box.
constexpr int kOkButton = 1;

// Texts and pictures that no code refers to carry no number.
constexpr int kNoControl = -1;

// Window commands.
constexpr int kAboutCommand = 0x0010;
// Item i of the HotSync user menu. The numbers overlap the controls'; they
// are only returned by the menu and never routed as commands.
constexpr int kFirstHotSyncUserCommand = 1000;

}  // namespace tavrel::ids
