#pragma once

// Page-render trace: when PELMAR_RENDER_TRACE is set in the environment, every step of a background page render
// writes one line to stderr as it happens,
//     pelmar-render <CLOCK_MONOTONIC ns> <page> <tile> <kind> <step>
// where kind is "shown" (a page or tile on screen), "prefetch", "async" or "thumbnail" (the thumbnail column's:
// engine, photographs read (a page of photographs: the engine is done with it, the pictures are decoded after),
// rendered, delivered, taken from an image the page view drew, or held: taken from one the page view holds), and step is one of queued, engine (a
// worker holding the engine took it up), rendered, delivered (its image reached the GUI thread), dropped (the
// view had left it), postponed (a prefetch met a user still navigating) or discarded (the cache was cleared
// meanwhile). So the lag between a key and its page on screen can be split into waiting for the engine,
// rendering and handing back. Off by default: then a step is one cached boolean test.
// Any thread.
namespace pelmar::render_trace {

bool enabled();
void step(int page, int tile, const char* kind, const char* what);

}  // namespace pelmar::render_trace
