#pragma once
// The engine's DirectorParts: the renderer, the texture cache and the action
// manager the director makes; the GL view, scenes and nodes it is given; the
// GL state it sets; the statistics overlay; and the caches it purges. On
// creation of a director it also hands the director's objects to the parts
// of the engine that take them (node defaults, the renderer's window size,
// the built-in uniforms, the texture cache instance, the scene services, the
// HTTP client's scheduler, the audio engine's main-thread poster), and takes
// them back when the director goes.
//
// The code that creates the engine (the client's launch, tests) calls
// installEngineParts once before the first Director::getInstance.

namespace kite {

void installEngineParts();

} // namespace kite
