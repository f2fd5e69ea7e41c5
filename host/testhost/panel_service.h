// A headless panel service: the host's "LWPanelServices" without a window.
// Its panels and controls live here. Every call the module makes is
// recorded and goes into the host's call trace, e.g.
//   createPanel("DROVEL    ver.1.0            by QUIB")
//   addControl("FloatControl", [3, 0, 0, 0, 0, 0], "LAGRATE")
//   setAttr(LAGRATE, 4, float 0.25)
// and while a panel is open a script plays the animator's part.
//
// Like the Host, one service is current at a time: the newest one alive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/testhost/test_host.h"
#include "plugin/hostapi/host.h"

namespace drovel::testhost {

PanelValue integerValue(std::int32_t value);
PanelValue floatValue(double value);
// "int 3", "float 0.25"; "tag 7" for a record of a type the host does not know.
std::string formatValue(const PanelValue& value);

// One setAttr: the record as the module passed it.
struct AttrCall {
    std::int32_t code;
    PanelValue value;
};

struct HostControl {
    int number = 0; // 1 for the first control of its panel
    std::string typeName;
    std::array<std::uintptr_t, 6> desc{}; // the six ControlDesc words as passed
    std::string label;
    // A TextControl's lines, read from its word 1 when it was added.
    std::vector<std::string> textLines;
    std::vector<AttrCall> sets;
    // Attribute 4, what the animator sees and changes: int 0 to start, a
    // FloatControl's float 0.
    PanelValue value{};
    std::optional<std::int32_t> x, y;

    // The host's rule: 7 units per character of the label.
    std::int32_t labelWidth() const { return static_cast<std::int32_t>(7 * label.size()); }
    // The label alone when it is one plain word, else the label in quotes.
    std::string traceName() const;

    PanelControl table{}; // what the module holds and passes back
};

struct HostPanel {
    int number = 0; // 1 for the first panel of the service
    std::string title;
    // createPanel's second argument was the service's own table.
    bool givenItsService = false;
    int addControlCalls = 0;
    std::vector<std::unique_ptr<HostControl>> controls; // the ones made
    std::optional<std::int32_t> height;
    bool destroyed = false;

    // The control with that label, or null.
    HostControl* control(std::string_view label) const;
};

// What the animator does while the panel is open, in order, then how the
// panel is closed: OK unless the script says otherwise.
class AnimatorScript {
public:
    // A list control's value is the id of the item picked in it (0 none).
    AnimatorScript& pick(const std::string& listLabel, ItemId item);
    AnimatorScript& type(const std::string& fieldLabel, double value);
    // A button between 0 and 1.
    AnimatorScript& toggle(const std::string& buttonLabel);
    // Anything else that happens in the host meanwhile (an item renamed...).
    AnimatorScript& then(std::function<void()> action);
    AnimatorScript& ok() { return close(1); }
    AnimatorScript& cancel() { return close(0); }
    // What openPanel gives when the panel closes.
    AnimatorScript& close(std::int32_t result);

    // Plays the steps on the open panel; gives openPanel's result.
    std::int32_t play(HostPanel& panel) const;

private:
    AnimatorScript& change(const std::string& label, std::function<void(HostControl&)> edit);

    std::vector<std::function<void(HostPanel&)>> steps_;
    std::int32_t result_ = 1;
};

class HeadlessPanelService {
public:
    // Provided by the host under "LWPanelServices" from now on, and withdrawn
    // again when the service goes.
    explicit HeadlessPanelService(Host& host);
    ~HeadlessPanelService();
    HeadlessPanelService(const HeadlessPanelService&) = delete;
    HeadlessPanelService& operator=(const HeadlessPanelService&) = delete;

    PanelService* table() { return &table_; }

    // Played at every openPanel.
    AnimatorScript script;
    // createPanel gives null.
    bool failCreatePanel = false;
    // The n-th addControl of each panel gives null (from 1); 0 for none.
    int failAddControl = 0;
    // addControl writes kScribble + i into word i of the ControlDesc it was
    // given, once it has made the control, as a host that uses it for room
    // of its own may.
    bool scribbleOnDescriptions = false;
    static constexpr std::uintptr_t kScribble = 0x5C51B0;

    const std::vector<std::unique_ptr<HostPanel>>& panels() const { return panels_; }

private:
    static void* createPanelEntry(const char* title, PanelService* service);
    static void destroyPanelEntry(void* panel);
    static std::int32_t openPanelEntry(void* panel, std::int32_t flags);
    static void setPanelAttrEntry(void* panel, std::int32_t code, void* value);
    static PanelControl* addControlEntry(void* panel, const char* typeName, ControlDesc* desc,
                                         const char* label);
    static void getAttrEntry(PanelControl* control, std::int32_t code, PanelValue* value);
    static void setAttrEntry(PanelControl* control, std::int32_t code, PanelValue* value);

    // The live panel or control behind a handle the module passed; a fault
    // for one this service did not make or has destroyed.
    HostPanel& livePanel(void* handle, const char* call);
    HostControl& liveControl(PanelControl* control, const char* call);

    Host& host_;
    PanelService table_{};
    std::vector<std::unique_ptr<HostPanel>> panels_;
    HeadlessPanelService* previous_ = nullptr;
};

} // namespace drovel::testhost
