// The fixed parts of the page that plays a run (html_preview.h): its
// styles, the markup of its views and controls, and its script, which reads
// drovelScene and drovelFrames, the run's own data written before it.
#pragma once

#include <string_view>

namespace drovel::cli {

extern const std::string_view kPreviewStyle;
extern const std::string_view kPreviewBody;
extern const std::string_view kPreviewScript;

} // namespace drovel::cli
