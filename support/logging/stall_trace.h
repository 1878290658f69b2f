#pragma once

class QObject;

// GUI-thread stall trace: when PELMAR_STALL_TRACE is set in the environment, a 10 ms timer on the GUI thread
// notes how late each of its ticks comes; every tick that comes more than 20 ms late writes one line to stderr,
//     pelmar-stall <CLOCK_MONOTONIC ns at the late tick> <ms the thread did not answer>
// so a harness that drives the window can tell the longest time the window did not react during each of its
// tasks. With PELMAR_STALL_TRACE=stacks, a watcher thread also samples the GUI thread's stack every 40 ms while
// a tick is more than 40 ms overdue and writes
//     pelmar-stall-stack <ns> <ms overdue so far>
//       <module>+0x<offset> <exported symbol, if any>      (one line a frame, innermost first)
// (resolve the offsets with addr2line -f -C -e <module>). Off by default: then nothing is made.
namespace pelmar::stall_trace {

// Starts the timer as a child of `parent` (the application object) when the environment asks for it.
void start_if_asked(QObject* parent);

}  // namespace pelmar::stall_trace
