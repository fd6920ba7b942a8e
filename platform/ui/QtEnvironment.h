#pragma once
// What the toolkit needs before the application object exists.

namespace dict::ui {
// Points the toolkit's runtime folder at the layer's own when the session has none (with a root
// folder set), and keeps the offscreen platform's notes about what it cannot do ("does not
// support raise()") out of the user's terminal.
void PrepareQtEnvironment();
} // namespace dict::ui
