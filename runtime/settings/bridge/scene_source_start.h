// Start of the live scene source once the renderer options are in place.
#pragma once

namespace qel::gpu {

// Selects the live scene source: runs the installed starter (the scene
// source's own start, which decides once per run whether a source exists).
// Calling it again is harmless. Reports nothing to its caller.
void start_scene_source();

// A start asked for at launch (QEL_SCENE_SOURCE on in the environment),
// before the program's start-up has exported its data folder and renderer
// options: the scene side's threads would make the environment read-only.
// The application main runs it with start_requested_scene_source once those
// steps are done; without a request that does nothing.
void request_scene_source_start();
void start_requested_scene_source();

// The scene source's start, installed by the scene source at program start
// (null: starting does nothing but count).
using SceneSourceStarter = void (*)();
void set_scene_source_starter(SceneSourceStarter starter);

// Stops the scene side (every presenter of its own, then the source with
// its renderer and workers) through the installed stopper; nothing when
// none is installed or it already stopped. The program's shutdown calls it
// before main returns: at exit the libraries the GPU driver compiles with
// may already have destroyed their statics (they register them at first
// use, after the scene side's exit step), so no thread of the scene side
// may still draw or compile then.
void stop_scene_source();
using SceneSourceStopper = void (*)();
void set_scene_source_stopper(SceneSourceStopper stopper);

// How often start_scene_source ran in this process (diagnostics and tests).
unsigned scene_source_start_count();

}  // namespace qel::gpu
