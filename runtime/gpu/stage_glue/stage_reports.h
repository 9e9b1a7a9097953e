// The end-of-run report lines of the presentation stages, which the glue
// prints to standard error when QEL_PRESENT_LOG is set.
#pragma once

#include <string>

#include "runtime/gpu/post/presenter_post_stage.h"
#include "runtime/gpu/upscale/presenter_stage.h"

namespace qel::gpu {

// "POST stage: runtime ...; active preset ...; ...\n".
std::string post_report(const post::PresenterPostStage::Status& status);
// "UPSCALE stage: ...\n" and "UPSCALE motion blur: ...\n".
std::string upscale_report(const upscale::StageStatus& status);

}  // namespace qel::gpu
