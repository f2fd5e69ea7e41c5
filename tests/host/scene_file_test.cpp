// The scene file format: what it reads, what it refuses and how it says so,
// and what it writes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/output_file/output_file.h"
#include "host/scene_text/scene_number.h"
#include "host/simulator/scene_file.h"
#include "support/drovel_host_run.h"
#include "support/module_under_test.h"

namespace drovel::test {
namespace {

using simulator::SceneError;
using simulator::SceneFile;
using testhost::Interpolation;

// The tests take scene text through parseScene, check the fields or the SceneError, and often put
// the result through writeScene and parseScene again to see that the text no longer changes. This
// scene is shared by the reading, writing and on-disk tests, which quote pieces of it exactly, so
// an edit here must be carried into them. The two blanks after "Leader 2" in the block are part of
// the data: an editor that strips line ends would break the tests. The second key names no
// interpolation on purpose.
constexpr char kScene[] = R"(# Two objects.
fps 30
frames -5 40

# The one in front.
object Leader 2
  key X 0 1.5 smooth
  key X 1 -2
  # a comment among keys
  key SZ 0.5 2 linear
end
object Follower
  modifier Drovel
    | DROVEL_START
    |
    | REFERENCE
    |   Leader 2  
    | DROVEL_END
  end
end
# The end.
)";

TEST(SceneFile, ReadsHeaderObjectsKeysAndTheBlockVerbatim) {
    const SceneFile scene = simulator::parseScene(kScene, "two.scene");
    EXPECT_EQ(scene.fps, 30.0);
    // The range may begin below zero; "frames -5 40" is kept as given.
    EXPECT_EQ(scene.firstFrame, -5);
    EXPECT_EQ(scene.lastFrame, 40);
    ASSERT_EQ(scene.objects.size(), 2u);

    const simulator::SceneObject& leader = scene.objects[0];
    EXPECT_EQ(leader.name, "Leader 2");
    EXPECT_FALSE(leader.modifier);
    // Keys of different channels share one list in the order of the file, not sorted by time: here
    // the times run 0, 1, 0.5. The ASSERT keeps the indexing below from reaching past a shorter
    // list.
    ASSERT_EQ(leader.keys.size(), 3u);
    EXPECT_EQ(leader.keys[0].channel, testhost::X);
    EXPECT_EQ(leader.keys[0].value, 1.5);
    EXPECT_EQ(leader.keys[0].interpolation, Interpolation::Smooth);
    EXPECT_EQ(leader.keys[1].value, -2.0);
    EXPECT_EQ(leader.keys[1].interpolation, Interpolation::Linear) << "linear when not given";
    EXPECT_EQ(leader.keys[2].channel, testhost::SZ);
    EXPECT_EQ(leader.keys[2].time, 0.5);

    const simulator::SceneObject& follower = scene.objects[1];
    // An ASSERT, because the lines below dereference the modifier and must not run when there is
    // none.
    ASSERT_TRUE(follower.modifier);
    EXPECT_EQ(follower.modifier->server, "Drovel");
    // After "| " every byte is the block's: an empty line, blanks at both ends.
    EXPECT_THAT(follower.modifier->block, ::testing::ElementsAre("DROVEL_START", "", "REFERENCE",
                                                                 "  Leader 2  ", "DROVEL_END"));
    // The time counts from frame 0, not from the first frame of the range: 15 / 30 fps is 0.5 s,
    // although the range begins at -5.
    EXPECT_EQ(scene.timeOfFrame(15), 0.5);
}

// Looks for pieces of the written text first, then compares a second round trip as a whole. The
// first output need not equal kScene, since writing fills in what the source left out.
TEST(SceneFile, WritesWhatItReadsWithItsCommentsAndReadsItBackTheSame) {
    const std::string once = simulator::writeScene(simulator::parseScene(kScene, "two.scene"));
    EXPECT_THAT(once, ::testing::HasSubstr("# The one in front.\nobject Leader 2\n"));
    EXPECT_THAT(once, ::testing::HasSubstr("  # a comment among keys\n  key SZ 0.5 2 linear\n"));
    // The source says only "key X 1 -2"; the default interpolation is written out.
    EXPECT_THAT(once, ::testing::HasSubstr("  key X 1 -2 linear\n"));
    // An empty block line is written as a bare "|" with no blank after it, while the blanks that
    // end "Leader 2" stay.
    EXPECT_THAT(once, ::testing::HasSubstr("    |\n    | REFERENCE\n    |   Leader 2  \n"));
    EXPECT_THAT(once, ::testing::EndsWith("end\n# The end.\n"));
    // Written once, the text is in its settled form: byte for byte stable.
    EXPECT_EQ(simulator::writeScene(simulator::parseScene(once, "again.scene")), once);
}

// One input joins several habits of such files: a UTF-8 byte order mark at the start, CR LF line
// ends, and a last line with no line end at all. With no fps or frames line, the defaults show
// too: 24 fps and first frame 0.
TEST(SceneFile, ReadsAWindowsEditorsFileAndGivesAMissingRangeFromTheLastKey) {
    const SceneFile scene = simulator::parseScene(
        "\xEF\xBB\xBFobject A\r\n  key Y 2.01 1\r\nend\r\nobject B\r\nend", "crlf.scene");
    EXPECT_EQ(scene.fps, 24.0);
    EXPECT_EQ(scene.firstFrame, 0);
    // The last key's time is rounded up to a whole frame so that the range covers it: 2.01 * 24 =
    // 48.24, which gives 49.
    EXPECT_EQ(scene.lastFrame, 49) << "2.01 s at 24 fps is past frame 48";
    EXPECT_EQ(scene.objects[1].name, "B");
}

// A run of CRs directly before an LF belongs to that one line end. None may stay in a name, note
// or block line, and none may count as a further, blank line.
TEST(SceneFile, EveryCarriageReturnBeforeALineFeedEndsTheLine) {
    const SceneFile scene = simulator::parseScene(
        "# a note\r\r\nobject A\r\r\r\n  modifier Drovel\r\r\n    | DROVEL_START\r\r\n  end\r\n"
        "end\r\n",
        "doubled-cr.scene");
    ASSERT_EQ(scene.objects.size(), 1u);
    // Exactly one note: had the second CR ended a line of its own, a blank line would be expected
    // among the notes as well.
    EXPECT_EQ(scene.objects[0].notes, simulator::Notes{"# a note"});
    EXPECT_EQ(scene.objects[0].name, "A");
    ASSERT_TRUE(scene.objects[0].modifier);
    EXPECT_EQ(scene.objects[0].modifier->server, "Drovel");
    EXPECT_EQ(scene.objects[0].modifier->block, std::vector<std::string>{"DROVEL_START"});
    const std::string once = simulator::writeScene(scene);
    EXPECT_EQ(simulator::writeScene(simulator::parseScene(once, "again.scene")), once);

    // A modifier name that holds one is no name the text can give back.
    SceneFile unwritable = scene;
    // On reading, the CR would be taken as part of the line end and the name would come back as
    // "Drovel", so writing has to refuse it.
    unwritable.objects[0].modifier->server = "Drovel\r";
    EXPECT_THROW(simulator::writeScene(unwritable), SceneError);
}

// An old editor ends each line with a CR alone. Read as one line, such a
// file beginning with a comment was all comment, and ran as an empty scene.
TEST(SceneFile, ACarriageReturnAloneEndsALineAsEditorsShowIt) {
    // clang-format off
    const struct {
        const char* about;
        std::string text;
    } cases[] = {
        {"every line ended by a CR", "# Three frames.\rfps 30\rframes 0 2\r\robject A\r  key X 0 1\rend\r"},
        {"CRs among LFs and CR LFs", "# Three frames.\rfps 30\nframes 0 2\r\n\robject A\r\r\n  key X 0 1\rend"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A CR ends a line by itself unless the CRs run up to an LF. So "frames 0 2\r\robject A"
        // holds a blank line between the two statements, while "object A\r\r\n" ends just once.
        // Both cases therefore come to the same scene and the same saved text.
        const SceneFile scene = simulator::parseScene(c.text, "old.scene");
        EXPECT_EQ(scene.fps, 30.0) << c.about;
        EXPECT_EQ(scene.lastFrame, 2) << c.about;
        ASSERT_EQ(scene.objects.size(), 1u) << c.about;
        EXPECT_EQ(scene.objects[0].name, "A") << c.about;
        EXPECT_EQ(scene.objects[0].keys.size(), 1u) << c.about;
        // A comment is kept with the statement it precedes, here fps, which is how writing can put
        // it back in its place.
        EXPECT_EQ(scene.fpsNotes, simulator::Notes{"# Three frames."}) << c.about;
        // Saved, its lines end as every saved scene's do.
        EXPECT_EQ(simulator::writeScene(scene), "# Three frames.\nfps 30\nframes 0 2\n\n"
                                                "object A\n  key X 0 1 linear\nend\n")
            << c.about;
    }
    // A fault is told at the line an editor shows it on.
    EXPECT_THROW(
        {
            try {
                simulator::parseScene("fps 24\r\robject A\r  bad\rend\r", "old.scene");
            } catch (const SceneError& error) {
                EXPECT_THAT(error.what(), ::testing::StartsWith("old.scene:4: unknown keyword"));
                // Thrown on so that the EXPECT_THROW around it sees the error. That outer check is
                // what fails when the parse succeeds and this handler never runs.
                throw;
            }
        },
        SceneError);
}

// Writing must give enough digits that reading returns the very same double, with a point as the
// decimal sign. The comparison is exact, with no tolerance, so a shortened 2.0 / 3.0 would fail.
TEST(SceneFile, NumbersReadAndWriteTheSameInEveryLocale) {
    for (double value : {0.1, -0.0, 1e-7, 123456789.125, 2.0 / 3.0, -1e300}) {
        const std::string text = scene_text::formatSceneNumber(value);
        // Stops before the next line dereferences an empty result.
        ASSERT_TRUE(scene_text::readSceneNumber(text)) << text;
        EXPECT_EQ(*scene_text::readSceneNumber(text), value) << text;
    }
    EXPECT_EQ(scene_text::formatSceneNumber(0.25), "0.25");
    // A single leading plus is read, although "+-1" below is not.
    EXPECT_EQ(scene_text::readSceneNumber("+1.5"), 1.5);
    // The whole string has to be one finite decimal number. Text left over ("1.5s"), a blank in
    // front and a comma are refused, and a value too large for a double ("1e999") is refused
    // instead of becoming infinity.
    for (const char* bad : {"", "1,5", "0x10", "inf", "nan", "1e999", "1.5s", "+-1", " 1"}) {
        EXPECT_FALSE(scene_text::readSceneNumber(bad)) << bad;
    }
}

// One faulty scene and the complete error text it must give, file name and line number included.
// Changing the wording of a message in the parser means changing its row here.
struct BadFile {
    const char* about;
    // A view with a length, because some rows hold NUL bytes. Those rows need the sv suffix, which
    // takes the length from the literal; built from a plain char pointer, the view would end at
    // the first NUL and the fault would never reach the parser.
    std::string_view text;
    const char* message;
};

using namespace std::string_view_literals;

// Each fault stops the read at its line and says what was expected there.
// clang-format off
const BadFile kBadFiles[] = {
    {"unknown keyword", "fps 24\nspeed 3\n", "bad.scene:2: unknown keyword \"speed\": expected fps, frames or object"},
    {"unknown keyword in an object", "object A\n  keys X 0 1\nend\n", "bad.scene:2: unknown keyword \"keys\" in object \"A\": expected key, modifier or end"},
    {"unknown channel", "object A\n  key W 0 1\nend\n", "bad.scene:2: unknown channel \"W\": expected X, Y, Z, H, P, B, SX, SY or SZ"},
    {"channel in lower case", "object A\n  key sx 0 1\nend\n", "bad.scene:2: unknown channel \"sx\": expected X, Y, Z, H, P, B, SX, SY or SZ"},
    {"bad time", "object A\n  key X 0,5 1\nend\n", "bad.scene:2: bad time \"0,5\": expected seconds as a number, such as 0.25"},
    {"bad value", "object A\n  key X 0 one\nend\n", "bad.scene:2: bad value \"one\": expected a number, such as -1.5"},
    {"value not finite", "object A\n  key X 0 1e400\nend\n", "bad.scene:2: bad value \"1e400\": expected a number, such as -1.5"},
    {"key fields missing", "object A\n  key X 0\nend\n", "bad.scene:2: expected \"key CHANNEL TIME VALUE [linear|smooth]\""},
    {"unknown interpolation", "object A\n  key X 0 1 cubic\nend\n", "bad.scene:2: unknown interpolation \"cubic\": expected linear or smooth"},
    {"duplicate key time", "object A\n  key X 0.5 1\n  key Y 0.5 1\n  key X 0.50 2\nend\n", "bad.scene:4: duplicate key: channel X of object \"A\" already has a key at time 0.5 (line 2)"},
    {"key outside an object", "key X 0 1\n", "bad.scene:1: key outside an object: keys belong between \"object NAME\" and end"},
    {"object without a name", "object   \nend\n", "bad.scene:1: expected \"object NAME\": the object has no name"},
    {"object inside an object", "object A\nobject B\nend\n", "bad.scene:2: object inside object \"A\": close it with end first"},
    {"key past every frame, no range", "fps 1e6\nobject A\n  key X 1 0\n  key X 1e300 1\nend\n", "bad.scene:4: a key at 1e+300 s comes after the last frame a scene can have at 1e+06 fps: give the range with \"frames FIRST LAST\""},
    {"unterminated object", "object A\n  key X 0 1\n", "bad.scene:1: object \"A\" is not closed: expected end before the end of the file"},
    {"unterminated block", "object A\n  modifier Drovel\n    | DROVEL_START\n", "bad.scene:2: modifier \"Drovel\" of object \"A\" is not closed: expected end before the end of the file"},
    {"a comment inside a block", "object A\n  modifier Drovel\n    # no\n  end\nend\n", "bad.scene:3: expected a settings-block line (\"| TEXT\") or end; comments and blank lines go before the modifier line"},
    {"a block line outside a modifier", "object A\n  | DROVEL_START\nend\n", "bad.scene:2: a settings-block line outside a modifier: block lines belong between \"modifier NAME\" and end"},
    {"a second modifier", "object A\n  modifier Drovel\n  end\n  modifier Drovel\n  end\nend\n", "bad.scene:4: a second modifier on object \"A\" (the first at line 2): an object carries one modifier"},
    {"modifier without a name", "object A\n  modifier\n  end\nend\n", "bad.scene:2: expected \"modifier NAME\", such as \"modifier Drovel\""},
    {"end outside an object", "fps 24\nend\n", "bad.scene:2: end outside an object: nothing to close"},
    {"fps twice", "fps 24\nfps 25\n", "bad.scene:2: fps given twice (first at line 1)"},
    {"fps of 0", "fps 0\n", "bad.scene:1: expected \"fps RATE\" with a rate of frames per second above 0, such as \"fps 24\""},
    {"frames reversed", "frames 10 2\n", "bad.scene:1: expected \"frames FIRST LAST\" with two whole numbers, FIRST not above LAST, such as \"frames 0 96\""},
    {"frames not whole", "frames 0 9.5\n", "bad.scene:1: expected \"frames FIRST LAST\" with two whole numbers, FIRST not above LAST, such as \"frames 0 96\""},
    {"fps inside an object", "object A\n  fps 24\nend\n", "bad.scene:2: fps belongs outside objects, before the first one; object \"A\" is still open"},
    // A NUL would end a name or a block line where the host reads it.
    {"NUL in an object's name", "fps 24\nobject Ab\0cd\nend\n"sv, "bad.scene:2: a NUL byte in the line: a scene file is text, and holds none"},
    {"NUL in a key", "object A\n  key X 0 1\0\nend\n"sv, "bad.scene:2: a NUL byte in the line: a scene file is text, and holds none"},
    {"NUL in a settings-block line", "object A\n  modifier Drovel\n    | DROVEL_START\n    | LAG_RATE 0.5\0\n  end\nend\n"sv, "bad.scene:4: a NUL byte in the line: a scene file is text, and holds none"},
    {"NUL in a comment", "# a\0b\nfps 24\n"sv, "bad.scene:1: a NUL byte in the line: a scene file is text, and holds none"},
    {"NUL alone, before carriage returns", "fps 24\r\n\0\r\n"sv, "bad.scene:2: a NUL byte in the line: a scene file is text, and holds none"},
};
// clang-format on

TEST(SceneFile, BadFilesStopAtTheirLineWithWhatWasExpected) {
    for (const BadFile& bad : kBadFiles) {
        try {
            // The name passed here is the one that opens each expected message, so the two must
            // stay the same.
            simulator::parseScene(bad.text, "bad.scene");
            // Reached only when nothing was thrown. It does not end the test, so one run reports
            // on the remaining rows too.
            ADD_FAILURE() << bad.about << ": read without an error";
        } catch (const SceneError& error) {
            // Made a std::string so that the characters are compared; with two char pointers
            // EXPECT_EQ would compare addresses.
            EXPECT_EQ(std::string(error.what()), bad.message) << bad.about;
        }
    }
}

// Builds scenes directly, without the parser, since no text could yield these values. Writing must
// throw for whatever would be read back differently or not at all: "two\nlines" would become two
// lines, and the note "object B" would be read as a statement.
TEST(SceneFile, RefusesToWriteWhatItCouldNotReadBack) {
    // Each an object that is fine but for one thing.
    const struct {
        const char* about;
        // Values with a NUL are built with an explicit length, as in std::string("A\0B", 3); from
        // the literal alone the string would be just "A".
        std::string name;
        std::optional<std::string> blockLine; // a modifier with this one line
        std::vector<std::string> notes;
    } cases[] = {
        {"a name with a blank before it", " padded", std::nullopt, {}},
        {"a name with a NUL", std::string("A\0B", 3), std::nullopt, {}},
        {"a block line with an LF", "Fine", "two\nlines", {}},
        {"a block line with a NUL", "Fine", std::string("a\0b", 3), {}},
        // A comment is written as it stands, so it must be one.
        {"a note that is no comment", "Fine", std::nullopt, {"object B"}},
        {"a note of two lines", "Fine", std::nullopt, {"# two\nlines"}},
        {"a note that ends in a CR", "Fine", std::nullopt, {"# a\r"}},
        {"a note with a CR inside", "Fine", std::nullopt, {"# a\rb"}},
        {"a note with a NUL", "Fine", std::nullopt, {std::string("# a\0b", 5)}},
    };
    for (const auto& c : cases) {
        // A new scene for each case, so that no fault carries over into the next one.
        SceneFile scene;
        scene.objects.push_back(simulator::SceneObject{});
        scene.objects[0].name = c.name;
        if (c.blockLine) {
            // Only the server name and the single block line matter here; the other members are
            // left empty or zero.
            scene.objects[0].modifier = simulator::SceneModifier{"Drovel", {*c.blockLine}, {}, 0};
        }
        scene.objects[0].notes = c.notes;
        EXPECT_THROW(simulator::writeScene(scene), SceneError) << c.about;
    }
    SceneFile scene;
    scene.objects.push_back(simulator::SceneObject{});
    scene.objects[0].name = "Fine";
    // The counterpart of the refusals: a note may be indented, may end in blanks, and may be
    // nothing but blanks and tabs. As this object has the name "Fine" and writes without error,
    // the throws above come from the one thing each case changes.
    scene.objects[0].notes = {"  # indented, blanks inside \t", " \t"};
    EXPECT_NO_THROW(simulator::writeScene(scene));
}

// Hand-written comments as their writer left them: blanks and tabs at their
// ends, their indentation, blank lines of blanks, and their places around
// fps and frames in the order the file has those.
TEST(SceneFile, CommentsAreWrittenBackByteForByteAndInPlace) {
    // The text is already in settled form except for its last line, so the output below differs
    // from it in one byte: the CR of the final CR LF goes, while the tab before it belongs to the
    // comment and stays. The frames line stands ahead of fps on purpose, as the order must survive
    // too.
    const std::string text = "# The range first.  \n"
                             "frames 0 10\n"
                             "\t# Then the rate,\t\n"
                             "   \n"
                             "fps 30\n"
                             "object A\n"
                             "    # four blanks in, two behind  \n"
                             "  key X 0 1 linear\n"
                             "\t# before end \n"
                             "end\n"
                             "# closing\t\r\n";
    const std::string once = simulator::writeScene(simulator::parseScene(text, "hand.scene"));
    EXPECT_EQ(once, "# The range first.  \n"
                    "frames 0 10\n"
                    "\t# Then the rate,\t\n"
                    "   \n"
                    "fps 30\n"
                    "object A\n"
                    "    # four blanks in, two behind  \n"
                    "  key X 0 1 linear\n"
                    "\t# before end \n"
                    "end\n"
                    "# closing\t\n");
    // A second round trip shows that the notes do not gain or lose blanks each time a scene is
    // saved.
    EXPECT_EQ(simulator::writeScene(simulator::parseScene(once, "again.scene")), once);

    // A statement the file leaves out comes after those it gives, so that a
    // comment heading the file stays at its head.
    EXPECT_EQ(
        simulator::writeScene(simulator::parseScene("# Ten frames.\nframes 0 10\n", "f.scene")),
        "# Ten frames.\nframes 0 10\nfps 24\n");
    // With neither a range nor a key to take one from, the range written is the single frame 0.
    EXPECT_EQ(simulator::writeScene(simulator::parseScene("# Fast.\nfps 60\n", "f.scene")),
              "# Fast.\nfps 60\nframes 0 0\n");
    // A comment between the two statements stays with the one that follows it and does not move to
    // the head of the file.
    EXPECT_EQ(
        simulator::writeScene(simulator::parseScene("fps 60\n# Ten.\nframes 0 10\n", "f.scene")),
        "fps 60\n# Ten.\nframes 0 10\n");
}

// GoogleTest constructs the fixture anew for each test, so the tests do not share a folder and one
// may count its entries without seeing files of another.
class SceneFileOnDisk : public ::testing::Test {
protected:
    TempFolder folder;
};

// Saves a good scene, then tries to save a bad one over it at the same path. The bytes on disk,
// not just the parsed scene, must be those of the first save.
TEST_F(SceneFileOnDisk, ASaveReplacesTheFileWholeAndAFailedOneLeavesItAsItWas) {
    const std::string path = (folder / "scene.scene").string();
    simulator::writeSceneFile(simulator::parseScene(kScene, path), path);
    // Read as raw bytes, so that a change which still parses to the same scene would show as well.
    const std::string first = output_file::readWholeFile(path);
    EXPECT_EQ(simulator::readSceneFile(path).objects.size(), 2u);

    SceneFile unwritable = simulator::parseScene(kScene, path);
    // A block line cannot hold a line break, so writing this scene throws. The rest of it is the
    // scene already on disk, which leaves this line as the only cause.
    unwritable.objects[1].modifier->block.push_back("a line\r\nbreak");
    EXPECT_THROW(simulator::writeSceneFile(unwritable, path), SceneError);
    EXPECT_EQ(output_file::readWholeFile(path), first);
    // The one entry is scene.scene itself; a file left over from the failed save would make it
    // two.
    EXPECT_EQ(folder.names().size(), 1u) << "no temporary file is left behind";

    EXPECT_THROW(simulator::writeSceneFile(unwritable, (folder / "none" / "x.scene").string()),
                 SceneError);
    try {
        simulator::readSceneFile((folder / "missing.scene").string());
        ADD_FAILURE() << "a missing file read";
    } catch (const SceneError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("cannot read"));
    }
}

// What is not a scene is refused as the file is read, so that memory
// stays bounded: a folder, and a line without end (a stream of NUL bytes
// from a device, a file that is no text).
TEST_F(SceneFileOnDisk, AFolderAndALineLongerThanOneMebibyteAreRefused) {
    // 1 << 20 is 1048576 bytes, the figure the messages quote. The limit is on a single line, its
    // line end not counted, and a line of exactly this length is still read.
    const std::size_t kLongest = std::size_t{1} << 20;
    struct NotAScene {
        const char* about;
        std::string text;
        // "PATH" stands for the file's real path, which is known only at run time and is put in by
        // the loop below.
        std::string message; // empty: read as a scene
    };
    const NotAScene cases[] = {
        {"a comment of exactly 1 MiB", "#" + std::string(kLongest - 1, 'a') + "\nfps 24\n", ""},
        {"a comment one byte longer", "#" + std::string(kLongest, 'a') + "\nfps 24\n",
         "PATH:1: the line is longer than 1 MiB (1048576 bytes): a scene file is text, one "
         "statement a line"},
        {"3 MiB of NUL bytes", std::string(3 * kLongest, '\0'),
         "PATH:1: the line is longer than 1 MiB (1048576 bytes): a scene file is text, one "
         "statement a line"},
        {"a long third line after short ones", "fps 24\n\n" + std::string(kLongest + 1, ' '),
         "PATH:3: the line is longer than 1 MiB (1048576 bytes): a scene file is text, one "
         "statement a line"},
        {"the same, lines ended by CRs and CR CR LF",
         "fps 24\r\r\n\r" + std::string(kLongest + 1, ' '),
         "PATH:3: the line is longer than 1 MiB (1048576 bytes): a scene file is text, one "
         "statement a line"},
        {"a file of 3 MiB in lines ended by CRs",
         [] {
             // More than 3 MiB in all, but each line is only 21 bytes and a CR. It must be read,
             // which shows that a lone CR starts the count afresh and that the file's total size
             // is not limited.
             std::string text;
             while (text.size() < 3 * kLongest)
                 text += "# a comment of a line\r";
             return text + "fps 30\r";
         }(),
         ""},
    };
    const std::string path = (folder / "scene.scene").string();
    for (const NotAScene& bad : cases) {
        // Each case overwrites the same file, so the path in every message is the same.
        writeFileText(path, bad.text);
        try {
            simulator::readSceneFile(path);
            // Reached when the file was read; that is right only for the cases with an empty
            // message.
            EXPECT_EQ(bad.message, "") << bad.about << ": read as a scene";
        } catch (const SceneError& error) {
            // Drops the four letters "PATH" and puts the real path in front. The empty message is
            // handled apart because substr(4) on an empty string would throw; comparing with ""
            // then makes the test fail and print the unexpected error.
            EXPECT_EQ(error.what(), bad.message.empty() ? "" : path + bad.message.substr(4))
                << bad.about;
        }
    }
    try {
        simulator::readSceneFile(folder.path().string());
        ADD_FAILURE() << "a folder read as a scene";
    } catch (const SceneError& error) {
        // The fault is in the path and not in any line, so no line number follows the name.
        EXPECT_EQ(error.what(), folder.path().string() + ": is a folder");
    }
    // As a user meets it: exit 1 and the reason, not an empty scene run.
    const HostRun run =
        runDrovelHost({"--module", modulePath(), "run", folder.path().string()}, folder);
    EXPECT_EQ(run.exitCode, 1);
    // The whole of standard error: the program's name, the same text the exception carries, and
    // one line end. A change to the SceneError wording shows here as well.
    EXPECT_EQ(run.err, "drovel-host: " + folder.path().string() + ": is a folder\n");
    EXPECT_EQ(run.out, "");
}

} // namespace
} // namespace drovel::test
