// The simulator's scene files: text, one statement a line, for people to
// read and edit.
//
//   # A leader and one follower that trails it by the default lag.
//   fps 24
//   frames 0 96
//
//   object Leader
//     key X 0 2 smooth
//     key X 1 0 smooth
//   end
//
//   object Follower 1
//     modifier Drovel
//       | DROVEL_START
//       | LAG_RATE 0.250000
//       | ...
//       | DROVEL_END
//     end
//   end
//
// `fps` and `frames` (first and last frame) may each come once; without them
// a scene runs at 24 fps from frame 0 to the frame of its last key. An object
// name is the rest of its line, blanks inside included. A key is `key
// CHANNEL TIME VALUE [linear|smooth]`, time in seconds; the interpolation runs
// from that key to the next one of the channel, linear when not given. Inside
// `modifier NAME` … `end` every line is a line of the modifier's settings
// block behind "| " (a bare "|" is an empty line): the block belongs to the
// module and is stored exactly as the module wrote it. Lines that begin with
// `#`, and blank lines, are comments; they are kept with the statement that
// follows them and written back byte for byte, and `fps` and `frames` in the
// order the file gives them. A UTF-8 byte-order mark at the start is passed
// over; a line ends at its line feed, carriage returns before it being no
// part of the line, or at a carriage return alone (an old editor's line
// end), and a NUL byte anywhere is an error. So is a line longer than
// 1 MiB, a folder given as the scene, and "-": a scene is a file.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/testhost/scene_items.h"

namespace drovel::simulator {

// Comment and blank lines as they stood before a statement, byte for byte:
// indentation and trailing blanks included.
using Notes = std::vector<std::string>;

struct SceneKey {
    int channel = testhost::X;
    double time = 0.0;
    double value = 0.0;
    testhost::Interpolation interpolation = testhost::Interpolation::Linear;
    Notes notes;
    int line = 0;
};

struct SceneModifier {
    std::string server; // the motion handler's server name, "Drovel"
    std::vector<std::string> block;
    Notes notes;
    int line = 0;
};

struct SceneObject {
    std::string name;
    std::vector<SceneKey> keys; // in file order; no two of a channel at one time
    std::optional<SceneModifier> modifier;
    Notes notes;        // before `object`
    Notes closingNotes; // before its `end`
    int line = 0;
};

struct SceneFile {
    std::string path; // where it was read from, for messages
    double fps = 24.0;
    int firstFrame = 0;
    int lastFrame = 0;
    Notes fpsNotes, framesNotes;
    // The file gives `frames` before `fps`, or `frames` alone: they are
    // written in that order, so that each keeps its place among the comments.
    bool framesFirst = false;
    std::vector<SceneObject> objects;
    Notes closingNotes; // after the last statement

    // The time of a frame, in seconds.
    double timeOfFrame(int frame) const { return frame / fps; }
};

// Bad input: the message begins with "file:line: ".
class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws SceneError on the first fault, naming its line and what was expected.
SceneFile parseScene(std::string_view text, const std::string& path);
SceneFile readSceneFile(const std::string& path);

// The scene as text, in the form parseScene reads back to the same scene: a
// file written by writeScene is read and written again byte for byte. Throws
// SceneError for what the form cannot hold (a name with a line break or a
// NUL, or blanks at its ends; a block line with a line break or a NUL; a
// comment that would not read back as the same comment).
std::string writeScene(const SceneFile& scene);
// Writes the text to a temporary file beside path and renames it over path,
// so that a failed save leaves the old file whole. Throws SceneError.
void writeSceneFile(const SceneFile& scene, const std::string& path);

// The channel's name ("X" .. "SZ"), and the channel of a name, or -1.
const char* channelName(int channel);
int channelOfName(std::string_view name);

// A name in a message, between double quotes, as it stands in the file.
std::string quote(std::string_view text);

// The host's scene of these objects: one object item per object, in file
// order (ids from 1), with their keys.
testhost::Scene buildScene(const SceneFile& file);

} // namespace drovel::simulator
