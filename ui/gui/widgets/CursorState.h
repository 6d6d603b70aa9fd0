#pragma once
// Whether the mouse cursor is hidden: the main window hides it when a remote
// key arrives and when the mouse is unplugged. Hover handling of the controls
// does nothing while it is hidden.

bool isMouseCursorHidden();
// Hides the cursor (a blank override cursor) or shows it again.
void setMouseCursorHidden(bool hidden);
