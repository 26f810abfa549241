#pragma once
// The program's main body: from the process entry to the window's event loop.

namespace bw {

// Loads the settings, builds the shared state and the shell, then runs the event loop until
// the window closes. Ends the process on a start-up failure; returns the exit status. Started
// with --watch-update, it is the watch of a restart into a new version instead.
int run_app(int argc, char** argv);

}  // namespace bw
