#include "host/cli/preview_page.h"

// The page's styles and script are files of their own (preview_page.css,
// preview_page.js), made into these NUL-ended arrays by the build
// (cmake/embed_text.cmake).
namespace drovel::cli {

extern const char kPreviewStyleText[];
extern const char kPreviewScriptText[];

// Sizes in CSS pixels, none taken from the text: the views stand in the
// same place whatever fonts the browser has.
const std::string_view kPreviewStyle = kPreviewStyleText;

const std::string_view kPreviewViews = R"page(<div id="views">
<svg id="top-view" class="view" width="580" height="420" viewBox="0 0 580 420" role="img" aria-label="Top view"></svg>
<svg id="side-view" class="view" width="580" height="420" viewBox="0 0 580 420" role="img" aria-label="Side view"></svg>
</div>
<div id="controls">
<button id="play" type="button" aria-pressed="false">Play</button>
<input id="slider" type="range" step="1" value="0" aria-label="Frame">
<output id="clock" for="slider"></output>
<label>Speed <select id="speed">
<option value="0.1">0.1&times;</option><option value="0.25">0.25&times;</option>
<option value="0.5">0.5&times;</option><option value="1" selected>1&times;</option>
<option value="2">2&times;</option><option value="4">4&times;</option>
</select></label>
<label>Trail <select id="trail">
<option value="0">none</option><option value="0.5">0.5 s</option>
<option value="1" selected>1 s</option><option value="2">2 s</option>
<option value="4">4 s</option><option value="Infinity">whole run</option>
</select></label>
</div>
)page";

const std::string_view kPreviewObjects =
    R"page(<fieldset id="objects"><legend>Objects shown</legend></fieldset>
<p class="note">Positions in metres, both views at one scale. A follower's dashed line
goes to the object it trails, where that object is now, marked with the lag in the top view; its ring is
where that object was at the lag time, the point the follower copies (on it when every
position channel follows; apart from it by what the follower keeps of its own).
Space plays and pauses.</p>
)page";

// Reads drovelScene and drovelFrames; draws with SVG elements, so that what
// is drawn can be read back from the page (the markers' cx and cy), and
// shows the view's transform in window.drovelPreview for the same reason.
const std::string_view kPreviewScript = kPreviewScriptText;

} // namespace drovel::cli
