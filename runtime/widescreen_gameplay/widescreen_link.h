// The run's link to the program's widescreen gameplay hook. The hook reads
// the scene source's run-time setting and scene view, which live above the
// run's start-up, so the run reaches it only through this interface: the
// program's main makes the hook's link and hands it to the run, which starts
// it and hands it the run's renderer record. A run made without one uses
// no_widescreen(), whose every call does nothing.
#pragma once

#include "runtime/platform/options/renderer_record.h"

namespace qel::widescreen {

class WidescreenLink {
public:
    virtual ~WidescreenLink() = default;

    // The hook listens to the guest's frame and view events from now on.
    // The run calls it before any other part of the run listens to them
    // (the scene source's capture among them), so the hook acts first at
    // each event. Calling it again is harmless.
    virtual void start() {}
    // The run's renderer record, whose view aspect the hook reads with its
    // switches at its first frame event; the hook keeps its own copy. The
    // run hands it over once it made the record, before the guest runs.
    virtual void take_record(const RendererRecord& record) { (void)record; }
};

// The link of a run without the hook.
WidescreenLink& no_widescreen();

}  // namespace qel::widescreen
