#pragma once

namespace pelmar {

// The program entry: starts every long-lived object in the fixed start-up order, runs the event loop and
// destroys them in the fixed shut-down order. `argv` holds the process arguments in the local 8-bit encoding.
// Returns the event loop's exit code; 0 when a running instance took the arguments; 1 when a running instance
// answered but could not be handed them. Throws when the embedded interpreter cannot start (before anything
// else exists). Call once per process, from main().
int qMain(int argc, char** argv);

}  // namespace pelmar
