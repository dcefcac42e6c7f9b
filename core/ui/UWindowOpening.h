// How the program's dialogs and wizard pages open: focus on their first control, placed over their parent.
#pragma once

class QWidget;

namespace lds {

/// Watches every window the application shows (once per application object): each dialog or page of
/// ours opens with the focus on the first control of its tab order, and a dialog with a parent opens
/// centred on it, below a main window's menu and tool bars when the screen has room; when it closes,
/// its parent gets the keys back.
void InstallWindowOpening();
/// The control a window's tab order starts with: the one SetFirstControl named while it can take the
/// focus, else the first after it in the tab order that can (the first a Tab from the window reaches
/// when none was named); null when it has none.
QWidget* FirstInTabOrder(QWidget* window);
/// Names where a window's tab order starts, for a window whose ring of controls does not begin there
/// (controls made before the window's own, such as a frame's buttons).
void SetFirstControl(QWidget* window, QWidget* first);

}  // namespace lds
