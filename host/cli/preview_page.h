// The fixed parts of the page that plays a run (html_preview.h): its
// styles, the markup of its views and controls, and its script, which reads
// drovelScene and drovelFrames, the run's own data written before it.
#pragma once

#include <string_view>

namespace drovel::cli {

extern const std::string_view kPreviewStyle;
// The markup of the page's body in two parts: the views and their
// controls, then the objects' switches and the note; between them stands
// what the page holds of the run, when it holds less than all of it.
extern const std::string_view kPreviewViews;
extern const std::string_view kPreviewObjects;
extern const std::string_view kPreviewScript;

} // namespace drovel::cli
