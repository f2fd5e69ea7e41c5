/*
 * Reads a scene's text into a SceneFile, writes one back as text, and builds the test host's scene
 * from it. Loading a file limits the length of its lines, then the parser goes through the text
 * once, one statement a line, with two flags for the open object and the open modifier. Comments
 * and blank lines wait in a list until the next statement takes them, which is how the writer can
 * put them back in front of it. Saving checks names, comments and block lines first and makes the
 * whole text before the file is touched. Errors found here are thrown as SceneError, those of the
 * parser with the path and a line number.
 */
#include "host/simulator/scene_file.h"
#include "host/scene_text/scene_number.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <utility>

#include "host/output_file/output_file.h"
#include "host/paths/system_path.h"

namespace drovel::simulator {

namespace {

// Line feeds and carriage returns need no test here: lineEnd has cut them off before a line is
// split or trimmed.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Both trims return a view into the caller's text, so the result lasts no longer than that text
// does.
std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view trimRight(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Runs of blanks count as one separator, so no field is empty, and a blank text gives an empty
// list. readLine relies on this: it sets blank lines aside before it asks for the first field.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        if (i > start) {
            found.push_back(text.substr(start, i - start));
        }
    }
    return found;
}

// Finds the end of the line that starts at `at`, leaving `at` there, and
// gives where the next line starts. A line ends at a line feed, at carriage
// returns before one (an editor may leave more than one: none is part of
// the line), or at a carriage return alone, as an old editor ends its lines
// and as editors show it: a file of those would otherwise read as one long
// line, a first comment taking the whole scene.
std::size_t lineEnd(std::string_view text, std::size_t& at) {
    at = text.find_first_of("\r\n", at);
    if (at == std::string_view::npos) {
        // The last line may lack a line end. Both results are then the text's size, which also
        // ends the loop in parse.
        at = text.size();
        return at;
    }
    if (text[at] == '\n') {
        return at + 1;
    }
    // In "a\r\r\nb" the returns run up to the line feed at 3, so the next line starts at 4. In
    // "a\r\rb" they run up to "b", so just the first one ends this line: the next starts at 2 and
    // is an empty line of its own.
    const std::size_t past = text.find_first_not_of('\r', at);
    if (past != std::string_view::npos && text[past] == '\n') {
        return past + 1;
    }
    return at + 1;
}

// Reads one scene, line by line; the statement being read decides what the
// next line may be.
class Parser {
public:
    // The text is held as a view and must outlive the call to parse. The path is stored in the
    // scene and put in front of error messages; it is not opened here.
    Parser(std::string_view text, const std::string& path) : text_(text) { scene_.path = path; }

    // The scene is moved out at the end, so a Parser serves for one call. A line end that closes
    // the text starts no further line, and an empty text goes straight to finish.
    SceneFile parse() {
        // Some Windows editors begin a UTF-8 file with a byte-order mark.
        std::size_t start = text_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        while (start < text_.size()) {
            std::size_t end = start;
            const std::size_t next = lineEnd(text_, end);
            const std::string_view line = text_.substr(start, end - start);
            ++lineNumber_;
            // The host reads names and block lines as C strings: a NUL would
            // end them there, and what follows it would be lost unseen.
            if (line.find('\0') != std::string_view::npos) {
                fail("a NUL byte in the line: a scene file is text, and holds none");
            }
            readLine(line);
            start = next;
        }
        finish();
        return std::move(scene_);
    }

private:
    [[noreturn]] void fail(const std::string& message, int line = 0) const {
        throw SceneError(scene_.path + ":" + std::to_string(line == 0 ? lineNumber_ : line) + ": " +
                         message);
    }

    // Points into the objects vector, where adding an object could move it. readObject adds one
    // just when none is open, so the pointer holds for the statement that asked for it.
    SceneObject* openObject() { return inObject_ ? &scene_.objects.back() : nullptr; }

    void readLine(std::string_view line) {
        const std::string_view text = trimLeft(line);
        // This test comes before the one for comments: inside a block a blank line or one that
        // starts with # is an error, and must not be put aside as a note.
        if (inModifier_) {
            readBlockLine(text);
            return;
        }
        if (trimRight(text).empty() || text.front() == '#') {
            // The line is kept with its leading blanks, not the trimmed text, because the writer
            // puts notes out unchanged.
            pending_.emplace_back(line);
            return;
        }
        const std::vector<std::string_view> fields = words(text);
        const std::string_view keyword = fields.front();
        if (keyword == "fps") {
            readFps(fields);
        } else if (keyword == "frames") {
            readFrames(fields);
        } else if (keyword == "object") {
            // Gets the rest of the line rather than the fields, since a name may hold blanks:
            // "object Big  Wheel" keeps both of them.
            readObject(text.substr(keyword.size()));
        } else if (keyword == "key") {
            readKey(fields);
        } else if (keyword == "modifier") {
            readModifier(fields);
        } else if (keyword == "end") {
            readEnd(fields);
        } else if (keyword.front() == '|') {
            fail("a settings-block line outside a modifier: block lines belong between "
                 "\"modifier NAME\" and end");
        } else if (inObject_) {
            fail("unknown keyword " + quote(keyword) + " in object " + quote(openObject()->name) +
                 ": expected key, modifier or end");
        } else {
            fail("unknown keyword " + quote(keyword) + ": expected fps, frames or object");
        }
    }

    void notAtTop(std::string_view keyword) const {
        if (inObject_) {
            fail(std::string(keyword) + " belongs outside objects, before the first one; object " +
                 quote(scene_.objects.back().name) + " is still open");
        }
    }

    void readFps(const std::vector<std::string_view>& fields) {
        notAtTop("fps");
        if (fpsLine_ != 0) {
            fail("fps given twice (first at line " + std::to_string(fpsLine_) + ")");
        }
        const auto fps = fields.size() == 2 ? scene_text::readSceneNumber(fields[1]) : std::nullopt;
        // Written as "not above 0" so that a value that is not a number would fail as well.
        if (!fps || !(*fps > 0.0)) {
            fail("expected \"fps RATE\" with a rate of frames per second above 0, such as "
                 "\"fps 24\"");
        }
        scene_.fps = *fps;
        // Both this statement and frames set the flag, each from whether the other has been read.
        // The second one thus confirms what the first one set, and a lone statement counts as the
        // first.
        scene_.framesFirst = framesLine_ != 0;
        scene_.fpsNotes = takeNotes();
        fpsLine_ = lineNumber_;
    }

    // from_chars stops at the first character that does not fit, so the end pointer has to be
    // checked too: "12.5" stops after 12 and is refused. A leading plus sign and a number too
    // large for an int are refused through the error code.
    static std::optional<int> readWhole(std::string_view token) {
        int value = 0;
        const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size()) {
            return std::nullopt;
        }
        return value;
    }

    void readFrames(const std::vector<std::string_view>& fields) {
        notAtTop("frames");
        if (framesLine_ != 0) {
            fail("frames given twice (first at line " + std::to_string(framesLine_) + ")");
        }
        const auto first = fields.size() == 3 ? readWhole(fields[1]) : std::nullopt;
        const auto last = fields.size() == 3 ? readWhole(fields[2]) : std::nullopt;
        // Equal numbers pass, which gives a range of one frame.
        if (!first || !last || *first > *last) {
            fail("expected \"frames FIRST LAST\" with two whole numbers, FIRST not above LAST, "
                 "such as \"frames 0 96\"");
        }
        scene_.firstFrame = *first;
        scene_.lastFrame = *last;
        scene_.framesFirst = fpsLine_ == 0;
        scene_.framesNotes = takeNotes();
        framesLine_ = lineNumber_;
    }

    void readObject(std::string_view rest) {
        if (inObject_) {
            fail("object inside object " + quote(openObject()->name) + ": close it with end first");
        }
        const std::string_view name = trimRight(trimLeft(rest));
        if (name.empty()) {
            fail("expected \"object NAME\": the object has no name");
        }
        SceneObject object;
        object.name = std::string(name);
        object.notes = takeNotes();
        object.line = lineNumber_;
        scene_.objects.push_back(std::move(object));
        inObject_ = true;
        // Keys must differ within one object alone, so the record starts afresh: two objects may
        // both have a key for X at 0.
        keyLines_.clear();
    }

    void readKey(const std::vector<std::string_view>& fields) {
        SceneObject* object = openObject();
        if (object == nullptr) {
            fail("key outside an object: keys belong between \"object NAME\" and end");
        }
        // Checked before any field is read by index below.
        if (fields.size() != 4 && fields.size() != 5) {
            fail("expected \"key CHANNEL TIME VALUE [linear|smooth]\"");
        }
        SceneKey key;
        key.channel = channelOfName(fields[1]);
        if (key.channel < 0) {
            fail("unknown channel " + quote(fields[1]) +
                 ": expected X, Y, Z, H, P, B, SX, SY or SZ");
        }
        const auto time = scene_text::readSceneNumber(fields[2]);
        if (!time) {
            fail("bad time " + quote(fields[2]) + ": expected seconds as a number, such as 0.25");
        }
        const auto value = scene_text::readSceneNumber(fields[3]);
        if (!value) {
            fail("bad value " + quote(fields[3]) + ": expected a number, such as -1.5");
        }
        key.time = *time;
        key.value = *value;
        // Just "smooth" changes the key. With "linear", or with no fifth word, it keeps the
        // interpolation that SceneKey starts with.
        if (fields.size() == 5) {
            if (fields[4] == "smooth") {
                key.interpolation = testhost::Interpolation::Smooth;
            } else if (fields[4] != "linear") {
                fail("unknown interpolation " + quote(fields[4]) + ": expected linear or smooth");
            }
        }
        // try_emplace leaves an entry that exists as it was, so the message can give the line of
        // the earlier key. Times are compared as numbers and not as text: 0.5 and 0.50 are the
        // same key.
        auto [earlier, fresh] = keyLines_.try_emplace({key.channel, key.time}, lineNumber_);
        if (!fresh) {
            fail("duplicate key: channel " + std::string(fields[1]) + " of object " +
                 quote(object->name) + " already has a key at time " +
                 scene_text::formatSceneNumber(key.time) + " (line " +
                 std::to_string(earlier->second) + ")");
        }
        key.notes = takeNotes();
        key.line = lineNumber_;
        object->keys.push_back(std::move(key));
    }

    void readModifier(const std::vector<std::string_view>& fields) {
        SceneObject* object = openObject();
        if (object == nullptr) {
            fail("modifier outside an object: a modifier belongs to the object it modifies");
        }
        if (object->modifier) {
            fail("a second modifier on object " + quote(object->name) + " (the first at line " +
                 std::to_string(object->modifier->line) + "): an object carries one modifier");
        }
        if (fields.size() != 2) {
            fail("expected \"modifier NAME\", such as \"modifier Drovel\"");
        }
        SceneModifier modifier;
        // The name is a single field, so unlike an object's name it cannot hold blanks.
        modifier.server = std::string(fields[1]);
        modifier.notes = takeNotes();
        modifier.line = lineNumber_;
        object->modifier = std::move(modifier);
        inModifier_ = true;
    }

    void readBlockLine(std::string_view text) {
        if (!text.empty() && text.front() == '|') {
            text.remove_prefix(1);
            // One blank after the bar is a separator and the rest is content: "|   x" gives "  x".
            // Both "|" and "| " give an empty block line. Trailing blanks are kept as well.
            if (!text.empty() && text.front() == ' ') {
                text.remove_prefix(1);
            }
            openObject()->modifier->block.emplace_back(text);
            return;
        }
        // Closes the modifier alone; its object stays open and needs an end of its own. A block
        // line that reads "| end" does not come this far, as its bar was seen first.
        if (trimRight(text) == "end") {
            inModifier_ = false;
            return;
        }
        fail("expected a settings-block line (\"| TEXT\") or end; comments and blank lines go "
             "before the modifier line");
    }

    void readEnd(const std::vector<std::string_view>& fields) {
        if (!inObject_) {
            fail("end outside an object: nothing to close");
        }
        if (fields.size() != 1) {
            fail("expected end alone on its line");
        }
        // Notes still waiting here had no key or modifier after them in the object, so they belong
        // in front of its end.
        openObject()->closingNotes = takeNotes();
        inObject_ = false;
    }

    void finish() {
        // The modifier goes first, being the inner of the two: while it is open its object is open
        // as well, and the object's message would hide the cause.
        if (inModifier_) {
            const SceneModifier& modifier = *openObject()->modifier;
            fail("modifier " + quote(modifier.server) + " of object " + quote(openObject()->name) +
                     " is not closed: expected end before the end of the file",
                 modifier.line);
        }
        if (inObject_) {
            fail("object " + quote(openObject()->name) +
                     " is not closed: expected end before the end of the file",
                 openObject()->line);
        }
        scene_.closingNotes = takeNotes();
        // A range that was given stands, even when keys lie outside it.
        if (framesLine_ == 0) {
            scene_.lastFrame = defaultLastFrame();
        }
    }

    // The frame of the last key, so that a scene without a range runs
    // through all of its motion. A key so late that its frame is past every
    // frame number the scene can have is an error, not a wrapped number.
    int defaultLastFrame() {
        // Starting at 0 means that a scene without keys, or with keys at negative times alone,
        // ends at frame 0.
        double last = 0.0;
        int line = 0;
        for (const SceneObject& object : scene_.objects) {
            for (const SceneKey& key : object.keys) {
                if (key.time > last) {
                    last = key.time;
                    line = key.line;
                }
            }
        }
        // Rounded up so that the last key is inside the range: 0.51 s at 24 fps is 12.24, which
        // gives frame 13.
        const double frame = std::ceil(last * scene_.fps);
        // This has to come before the cast, since casting a double that an int cannot hold is
        // undefined. An infinite product fails here too.
        if (!(frame <= static_cast<double>(std::numeric_limits<int>::max()))) {
            fail("a key at " + scene_text::formatSceneNumber(last) +
                     " s comes after the last frame a scene "
                     "can have at " +
                     scene_text::formatSceneNumber(scene_.fps) +
                     " fps: give the range with \"frames FIRST LAST\"",
                 line);
        }
        return static_cast<int>(frame);
    }

    // Leaves the list empty, so each note goes to one statement and not also to the next.
    Notes takeNotes() { return std::exchange(pending_, {}); }

    std::string_view text_;
    SceneFile scene_;
    int lineNumber_ = 0;
    // Lines are counted from 1, so 0 means that the statement has not been read yet.
    int fpsLine_ = 0, framesLine_ = 0;
    // A modifier is open just while an object is: readModifier asks for an open object, and end
    // closes the modifier before it can close the object.
    bool inObject_ = false, inModifier_ = false;
    Notes pending_;
    // The line of each key of the open object, by channel and time.
    std::map<std::pair<int, double>, int> keyLines_;
};

// What the text form can hold and read back the same.
void checkWritable(const SceneFile& scene) {
    auto fail = [](const std::string& message) { throw SceneError("cannot save: " + message); };
    // A NUL would not read back either: the reader refuses it.
    auto hasBreak = [](std::string_view text) {
        // The length is given because a view made from the literal alone would stop at the NUL and
        // not search for it.
        return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
    };
    // A comment is written as it stood; it must read back as one.
    auto checkNotes = [&](const Notes& notes) {
        for (const std::string& note : notes) {
            const std::string_view text = trimLeft(note);
            // The same test as in readLine. A note that failed it would be read back as a
            // statement.
            const bool comment = trimRight(text).empty() || text.front() == '#';
            if (!comment || hasBreak(note)) {
                fail("the comment line " + quote(note) + " is no comment or holds a line break");
            }
        }
    };
    checkNotes(scene.fpsNotes);
    checkNotes(scene.framesNotes);
    checkNotes(scene.closingNotes);
    for (const SceneObject& object : scene.objects) {
        checkNotes(object.notes);
        checkNotes(object.closingNotes);
        for (const SceneKey& key : object.keys) {
            checkNotes(key.notes);
        }
        if (object.modifier) {
            checkNotes(object.modifier->notes);
        }
        // readObject trims the name, so blanks at its ends would be lost on reading. The test for
        // an empty name comes first because front and back need a character.
        if (object.name.empty() || hasBreak(object.name) || isBlank(object.name.front()) ||
            isBlank(object.name.back())) {
            fail("object name " + quote(object.name) +
                 " is empty, holds a line break or has blanks at an end");
        }
        if (object.modifier) {
            if (hasBreak(object.modifier->server)) {
                fail("the modifier name " + quote(object.modifier->server) + " of " +
                     quote(object.name) + " holds a line break");
            }
            // A block line needs no other check: the bar written in front of it keeps text such as
            // "end" or "#" from being taken for anything else.
            for (const std::string& line : object.modifier->block) {
                if (hasBreak(line)) {
                    fail("the settings block of " + quote(object.name) +
                         " holds a line with a line break");
                }
            }
        }
    }
}

// Gathers the text in one string and moves it out at the end, so a Writer serves for one scene.
class Writer {
public:
    std::string write(const SceneFile& scene) {
        auto fps = [&] {
            notes(scene.fpsNotes);
            line(0, "fps " + scene_text::formatSceneNumber(scene.fps));
        };
        auto frames = [&] {
            notes(scene.framesNotes);
            line(0, "frames " + std::to_string(scene.firstFrame) + " " +
                        std::to_string(scene.lastFrame));
        };
        // Both lines are written even when the text read had neither. A range worked out from the
        // last key is thereby a given one once saved, and a key added later no longer extends it.
        if (scene.framesFirst) {
            frames();
            fps();
        } else {
            fps();
            frames();
        }
        for (const SceneObject& object : scene.objects) {
            writeObject(object);
        }
        notes(scene.closingNotes);
        return std::move(out_);
    }

private:
    void line(int indent, std::string_view text) {
        out_.append(static_cast<std::size_t>(indent), ' ');
        out_ += text;
        out_ += '\n';
    }

    void notes(const Notes& lines) {
        for (const std::string& note : lines) {
            // No indent is added, as a note still has its own leading blanks.
            line(0, note);
        }
    }

    void writeObject(const SceneObject& object) {
        notes(object.notes);
        line(0, "object " + object.name);
        // Keys are written before the modifier, also those that followed it in the text read.
        // Their notes move with them.
        for (const SceneKey& key : object.keys) {
            notes(key.notes);
            std::string text = "key ";
            text += channelName(key.channel);
            text += " " + scene_text::formatSceneNumber(key.time) + " " +
                    scene_text::formatSceneNumber(key.value);
            // The interpolation is always written out, though the reader lets it be left off.
            text += key.interpolation == testhost::Interpolation::Smooth ? " smooth" : " linear";
            line(2, text);
        }
        if (object.modifier) {
            notes(object.modifier->notes);
            line(2, "modifier " + object.modifier->server);
            for (const std::string& blockLine : object.modifier->block) {
                // An empty line is written as a bare bar, which leaves no blank at the end and
                // reads back as empty.
                line(4, blockLine.empty() ? std::string("|") : "| " + blockLine);
            }
            line(2, "end");
        }
        notes(object.closingNotes);
        line(0, "end");
    }

    std::string out_;
};

} // namespace

SceneFile parseScene(std::string_view text, const std::string& path) {
    return Parser(text, path).parse();
}

namespace {

// The longest line a scene may hold. A file that is no text (a stream of
// NUL bytes from a device, say) has no line end for hundreds of megabytes:
// it is refused at its first line, with no more than this in memory.
constexpr std::size_t kLongestLine = std::size_t{1} << 20;

std::string readSceneText(const std::string& path) {
    if (path == "-") {
        // Results may go to standard output; a scene is read as a file, so
        // that it can be saved back where it came from.
        throw SceneError("-: a scene must be a file, not standard input (a file named - is ./-)");
    }
    std::string ignored;
    // On Linux a folder can be opened as a stream and fails only when read, so it is named here
    // for a clear message.
    if (paths::kindOf(path, ignored) == paths::Kind::Folder) {
        throw SceneError(path + ": is a folder");
    }
    // Binary mode keeps the line ends as they are in the file. Text mode on Windows would change
    // them before they could be counted.
    std::ifstream in(paths::openable(path), std::ios::binary);
    if (!in) {
        throw SceneError("cannot read " + path + ": " + paths::readFailure(path));
    }
    std::string text;
    std::vector<char> chunk(std::size_t{1} << 16);
    // Lines end as the parser ends them: carriage returns before a line
    // feed are one line end with it, and each one alone is a line end.
    std::size_t lineLength = 0; // bytes since the last line end
    std::size_t returns = 0;    // carriage returns since then
    int lineNumber = 1;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read usually falls short and sets the stream's fail state, yet its bytes have
        // arrived. gcount tells how many, and they are handled before the loop tests the stream
        // again.
        const std::size_t got = static_cast<std::size_t>(in.gcount());
        for (std::size_t i = 0; i < got; ++i) {
            if (chunk[i] == '\r') {
                lineLength = 0;
                // Counted and not yet added to the line number, because what follows decides how
                // many lines the returns end. The count outlives the chunk, so a line feed at the
                // start of the next chunk still joins them.
                ++returns;
                continue;
            }
            if (chunk[i] == '\n') {
                lineLength = 0;
                returns = 0;
                ++lineNumber;
                continue;
            }
            // A byte that is no line end shows that the returns stood alone. For "a\r\rb" this
            // adds 2 before "b" is counted, while in "a\r\r\nb" the line feed has already added 1
            // and cleared the count.
            lineNumber += static_cast<int>(std::exchange(returns, 0));
            if (++lineLength > kLongestLine) {
                throw SceneError(path + ":" + std::to_string(lineNumber) +
                                 ": the line is longer than 1 MiB (" +
                                 std::to_string(kLongestLine) +
                                 " bytes): a scene file is text, one statement a line");
            }
        }
        // Added after the scan, so a chunk with too long a line in it is refused before it is
        // kept.
        text.append(chunk.data(), got);
    }
    // Reaching the end of the file sets the eof and fail bits, which is the normal way out of the
    // loop. The bad bit alone tells of a failed read.
    if (in.bad()) {
        throw SceneError("cannot read " + path);
    }
    return text;
}

} // namespace

SceneFile readSceneFile(const std::string& path) {
    return parseScene(readSceneText(path), path);
}

std::string writeScene(const SceneFile& scene) {
    // Comes first, so a scene that is refused yields no text at all.
    checkWritable(scene);
    return Writer().write(scene);
}

void writeSceneFile(const SceneFile& scene, const std::string& path) {
    // The text is complete before the file is written, so a scene that fails the check leaves the
    // file as it was.
    const std::string text = writeScene(scene);
    try {
        output_file::writeWholeFile(path, text);
    } catch (const output_file::FileError& error) {
        // Passed on as the type the check above throws, so one handler covers both kinds of
        // failure.
        throw SceneError(error.what());
    }
}

// A number outside the table gives "?" and does not index it.
const char* channelName(int channel) {
    return channel >= 0 && channel < testhost::ChannelCount ? testhost::kChannelNames[channel]
                                                            : "?";
}

// The match is exact, with capitals: "x" is no channel. Callers test for a result below 0.
int channelOfName(std::string_view name) {
    for (int channel = 0; channel < testhost::ChannelCount; ++channel) {
        if (name == testhost::kChannelNames[channel]) {
            return channel;
        }
    }
    return -1;
}

// Carries over the names and keys, with objects added in file order. The modifiers, rate, range
// and notes stay behind in the SceneFile.
testhost::Scene buildScene(const SceneFile& file) {
    testhost::Scene scene;
    for (const SceneObject& object : file.objects) {
        const ItemId id = scene.addObject(object.name);
        for (const SceneKey& key : object.keys) {
            scene.setKey(id, key.channel, key.time, key.value, key.interpolation);
        }
    }
    return scene;
}

// Meant for messages: quotation marks inside the text are not escaped.
std::string quote(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

} // namespace drovel::simulator
