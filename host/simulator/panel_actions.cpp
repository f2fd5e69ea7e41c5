/*
 * Turns a list of words into a recorded script of panel actions, kept in the order given, plus the
 * way the panel closes. Each word is cut at its first equals sign into a verb and a value. Object
 * names go through the caller's lookup, and lags and channels are checked before they are
 * recorded. The first word that fails stops the reading with an ActionError, so the caller gets no
 * partial script.
 */
#include "host/simulator/panel_actions.h"
#include "host/scene_text/scene_number.h"

#include "host/simulator/scene_file.h"

namespace drovel::simulator {

namespace {

// The labels of the module's panel, as the animator sees them.
constexpr char kReferenceList[] = " MOTION  Reference Object ";
constexpr char kCtrlList[] = " LAG ctrl";
constexpr char kLagField[] = "LAGRATE";

} // namespace

PanelActions
readPanelActions(const std::vector<std::string>& words,
                 const std::function<std::optional<ItemId>(std::string_view)>& itemOf) {
    PanelActions actions;
    bool closed = false;
    for (const std::string& word : words) {
        if (closed) {
            throw ActionError("\"" + word +
                              "\" after the panel was closed: ok or cancel comes last");
        }
        // Later equals signs stay in the value: "reference=a=b" asks for the object "a=b". A word
        // with none has an empty value, and the branches below test for the sign, so a bare
        // "reference" is an unknown action and not a pick of nothing.
        const std::size_t equals = word.find('=');
        const std::string verb = word.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
        // A lambda, so that the lookup runs just for the two picks. An empty value gives 0 without
        // asking itemOf.
        auto item = [&]() -> ItemId {
            if (value.empty()) {
                return 0;
            }
            const auto found = itemOf(value);
            if (!found) {
                throw ActionError(word + ": the scene has no object named \"" + value + "\"");
            }
            return *found;
        };
        if (word == "ok" || word == "cancel") {
            actions.ok = word == "ok";
            actions.script.close(actions.ok ? 1 : 0);
            closed = true;
        } else if (verb == "reference" && equals != std::string::npos) {
            actions.script.pick(kReferenceList, item());
        } else if (verb == "control" && equals != std::string::npos) {
            actions.script.pick(kCtrlList, item());
        } else if (verb == "lag" && equals != std::string::npos) {
            const auto seconds = scene_text::readSceneNumber(value);
            if (!seconds) {
                throw ActionError(word + ": expected a lag in seconds, such as lag=0.5");
            }
            actions.script.type(kLagField, *seconds);
        } else if (verb == "toggle" && equals != std::string::npos) {
            if (channelOfName(value) < 0) {
                throw ActionError(word + ": expected a channel, X, Y, Z, H, P, B, SX, SY or SZ");
            }
            actions.script.toggle(value);
        } else {
            throw ActionError("unknown action \"" + word +
                              "\": expected reference=NAME, control=NAME, lag=SECONDS, "
                              "toggle=CHANNEL, ok or cancel");
        }
    }
    return actions;
}

} // namespace drovel::simulator
