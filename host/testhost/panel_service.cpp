/*
 * Stands in for the host's panels without drawing any: it keeps the panels and controls a module
 * makes as plain records, traces the calls, and lets a script play the animator. The module
 * reaches it through a table of static functions, which find their object through currentService,
 * so a service must be alive whenever the module calls. Handles given out are addresses of the
 * service's own records and are looked up on each use. Opening a panel runs the whole script at
 * once, and its result is what the module sees as the animator's answer. A misused call aborts the
 * process, while a script that does not fit the panel only cancels it.
 */
#include "host/testhost/panel_service.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/testhost/heap_watch.h"
#include "host/testhost/host_faults.h"

namespace drovel::testhost {

namespace {

// The table's functions get no pointer to their service, so the newest one alive is kept here.
HeadlessPanelService* currentService = nullptr;

// Ends a script that cannot go on; caught before the module's frames.
struct ScriptStopped {};

// As in the Host: a call the service cannot answer is a fault of the module
// or the test, and no exception may unwind through the module's frames.
[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "panel service fault: %s\n", what.c_str());
    std::abort();
}

HeadlessPanelService& service() {
    if (currentService == nullptr) {
        fault("a module called the panel service with no service alive");
    }
    return *currentService;
}

// Converts as a control would, without leaving the range: 2.9 gives 2, -2.9 gives -2, 3e9 gives
// 2147483647. NaN and values of other types give 0.
std::int32_t asInteger(const PanelValue& value) {
    if (value.type == DROVEL_VALUE_INTEGER) {
        return value.intValue;
    }
    if (value.type == DROVEL_VALUE_FLOAT) {
        const double v = value.floatValue;
        if (std::isnan(v)) {
            return 0;
        }
        // Both limits are exact as doubles. They are handled before the cast, because casting a
        // double outside the range is undefined behaviour.
        if (v <= std::numeric_limits<std::int32_t>::min()) {
            return std::numeric_limits<std::int32_t>::min();
        }
        if (v >= std::numeric_limits<std::int32_t>::max()) {
            return std::numeric_limits<std::int32_t>::max();
        }
        return static_cast<std::int32_t>(v);
    }
    return 0;
}

double asDouble(const PanelValue& value) {
    if (value.type == DROVEL_VALUE_FLOAT) {
        return value.floatValue;
    }
    return value.type == DROVEL_VALUE_INTEGER ? value.intValue : 0.0;
}

// Fills the field that the record's type names, as the host's controls do;
// the type itself stays the module's.
void fill(PanelValue& record, const PanelValue& attribute) {
    // Example: a float attribute of 2.7 read into an integer record gives 2, and an integer 3 read
    // into a float record gives 3.0. A record of another type is left as it was.
    if (record.type == DROVEL_VALUE_INTEGER) {
        record.intValue = asInteger(attribute);
    } else if (record.type == DROVEL_VALUE_FLOAT) {
        record.floatValue = asDouble(attribute);
    }
}

std::string words(const std::array<std::uintptr_t, 6>& desc) {
    std::string text = "[";
    for (std::size_t i = 0; i < desc.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(desc[i]);
    }
    return text + "]";
}

std::string panelName(const HostPanel& panel) {
    return "#" + std::to_string(panel.number);
}

// A text control's lines end at a null entry; a host reads no more than a
// handful of them.
constexpr std::size_t kMaxTextLines = 16;

// The word holds the address of an array of strings. The text is copied, so the module may free or
// reuse its array afterwards; a null address gives no lines.
std::vector<std::string> readTextLines(std::uintptr_t word) {
    std::vector<std::string> lines;
    const auto* array = reinterpret_cast<const char* const*>(word);
    // The count is tested before the entry is read, so an array without its null end is not
    // followed past the limit.
    for (std::size_t i = 0; array != nullptr && i < kMaxTextLines && array[i] != nullptr; ++i) {
        lines.emplace_back(array[i]);
    }
    return lines;
}

} // namespace

PanelValue integerValue(std::int32_t value) {
    PanelValue record{};
    record.type = DROVEL_VALUE_INTEGER;
    record.intValue = value;
    return record;
}

PanelValue floatValue(double value) {
    PanelValue record{};
    record.type = DROVEL_VALUE_FLOAT;
    record.floatValue = value;
    return record;
}

std::string formatValue(const PanelValue& value) {
    switch (value.type) {
    case DROVEL_VALUE_INTEGER: return "int " + std::to_string(value.intValue);
    case DROVEL_VALUE_FLOAT: return "float " + formatNumber(value.floatValue);
    default: return "tag " + std::to_string(value.type);
    }
}

// A label of one word stands bare in the trace; an empty one, or one with a space, is quoted so
// that its limits can be seen.
std::string HostControl::traceName() const {
    const bool plainWord = !label.empty() && label.find(' ') == std::string::npos;
    return plainWord ? label : quoted(label);
}

// With two controls of the same label the first one added is found, so a script cannot reach the
// second by label.
HostControl* HostPanel::control(std::string_view label) const {
    for (const auto& control : controls) {
        if (control->label == label) {
            return control.get();
        }
    }
    return nullptr;
}

// ---- The animator's script

AnimatorScript& AnimatorScript::change(const std::string& label,
                                       std::function<void(HostControl&)> edit) {
    // The step runs later, when the panel opens, so it holds its own copies of the label and the
    // edit. The control is looked up then too, as it does not exist while the script is being
    // written.
    steps_.push_back([label, edit](HostPanel& panel) {
        HostControl* control = panel.control(label);
        if (control == nullptr) {
            // The check's script does not fit this module's panel: the
            // check fails, saying so, and the panel is cancelled.
            reportHostFault("the script names a control the panel does not have: " + quoted(label));
            // Skips the remaining steps; play() catches it, so it never passes through the
            // module's code that opened the panel.
            throw ScriptStopped{};
        }
        edit(*control);
    });
    return *this;
}

AnimatorScript& AnimatorScript::pick(const std::string& listLabel, ItemId item) {
    return change(listLabel, [item](HostControl& c) {
        c.value = integerValue(static_cast<std::int32_t>(item));
    });
}

AnimatorScript& AnimatorScript::type(const std::string& fieldLabel, double value) {
    return change(fieldLabel, [value](HostControl& c) { c.value = floatValue(value); });
}

AnimatorScript& AnimatorScript::toggle(const std::string& buttonLabel) {
    // Works from the value at the time the step runs: 0 becomes 1 and any other integer becomes 0,
    // so two toggles of a button at 1 bring it back to 1.
    return change(buttonLabel,
                  [](HostControl& c) { c.value = integerValue(asInteger(c.value) == 0 ? 1 : 0); });
}

AnimatorScript& AnimatorScript::then(std::function<void()> action) {
    steps_.push_back([action](HostPanel&) { action(); });
    return *this;
}

// Only sets the answer; it is no step, so steps added after it still run before the panel closes.
AnimatorScript& AnimatorScript::close(std::int32_t result) {
    result_ = result;
    return *this;
}

// Steps run in the order they were added. Edits made before a script stops stay in the controls;
// only the answer changes to 0.
std::int32_t AnimatorScript::play(HostPanel& panel) const {
    try {
        for (const auto& step : steps_) {
            step(panel);
        }
    } catch (const ScriptStopped&) {
        return 0; // cancelled: the module takes nothing from the panel
    }
    return result_;
}

// ---- The service

HeadlessPanelService::HeadlessPanelService(Host& host) : host_(host) {
    table_.createPanel = &createPanelEntry;
    table_.destroyPanel = &destroyPanelEntry;
    table_.openPanel = &openPanelEntry;
    table_.setPanelAttr = &setPanelAttrEntry;
    table_.addControl = &addControlEntry;
    host_.provideService(DROVEL_SERVICE_PANELS, &table_);
    // Remembers the service this one covers, so that services can be nested. They must be
    // destroyed in reverse order, or currentService would be set back to one already gone.
    previous_ = currentService;
    currentService = this;
}

HeadlessPanelService::~HeadlessPanelService() {
    host_.provideService(DROVEL_SERVICE_PANELS, nullptr);
    currentService = previous_;
}

// The handle is only compared with known addresses and not followed, so a wrong pointer from the
// module ends in a clear fault and not in a stray read.
HostPanel& HeadlessPanelService::livePanel(void* handle, const char* call) {
    for (const auto& panel : panels_) {
        if (panel.get() == handle) {
            if (panel->destroyed) {
                fault(std::string(call) + " of a panel already destroyed");
            }
            return *panel;
        }
    }
    fault(std::string(call) + " of a panel this service did not make");
}

HostControl& HeadlessPanelService::liveControl(PanelControl* control, const char* call) {
    for (const auto& panel : panels_) {
        for (const auto& candidate : panel->controls) {
            // The module holds the address of the table inside the control's record, so the match
            // on that address leads back to the whole record.
            if (&candidate->table == control) {
                if (panel->destroyed) {
                    fault(std::string(call) + " of a control whose panel is destroyed");
                }
                return *candidate;
            }
        }
    }
    fault(std::string(call) + " of a control this service did not make");
}

void* HeadlessPanelService::createPanelEntry(const char* title, PanelService* given) {
    const heap::InHost inHost;
    HeadlessPanelService& self = service();
    // Lets a check see how the module copes with a refused panel; nothing is recorded but the
    // trace line, so the next panel gets the number this one would have had.
    if (self.failCreatePanel) {
        self.host_.trace.add("createPanel(" + quoted(title) + ") -> null");
        return nullptr;
    }
    self.host_.trace.add("createPanel(" + quoted(title) + ")");
    auto panel = std::make_unique<HostPanel>();
    // Destroyed panels stay in the list, so numbers are not used twice: the third panel made is #3
    // even if the first two are gone.
    panel->number = static_cast<int>(self.panels_.size()) + 1;
    panel->title = title == nullptr ? "" : title;
    panel->givenItsService = given == &self.table_;
    self.panels_.push_back(std::move(panel));
    // The record is held by pointer, so this address stays good when the list grows.
    return self.panels_.back().get();
}

void HeadlessPanelService::destroyPanelEntry(void* handle) {
    const heap::InHost inHost;
    HeadlessPanelService& self = service();
    HostPanel& panel = self.livePanel(handle, "destroyPanel");
    self.host_.trace.add("destroyPanel(" + panelName(panel) + ")");
    // The record is only marked and not freed, which lets a later use of the handle be named as
    // use after destruction.
    panel.destroyed = true;
}

std::int32_t HeadlessPanelService::openPanelEntry(void* handle, std::int32_t flags) {
    const heap::InHost inHost;
    HeadlessPanelService& self = service();
    HostPanel& panel = self.livePanel(handle, "openPanel");
    // The script plays before the trace line is written, because the line needs the result. Lines
    // traced by the script's own actions therefore come before the openPanel line.
    const std::int32_t result = self.script.play(panel);
    self.host_.trace.add("openPanel(" + panelName(panel) + ", " + std::to_string(flags) + ") -> " +
                         std::to_string(result));
    return result;
}

void HeadlessPanelService::setPanelAttrEntry(void* handle, std::int32_t code, void* value) {
    const heap::InHost inHost;
    HeadlessPanelService& self = service();
    HostPanel& panel = self.livePanel(handle, "setPanelAttr");
    std::string line = "setPanelAttr(" + panelName(panel) + ", " + std::to_string(code);
    // The value is read for this code alone, as a 32-bit integer; for other codes its type is not
    // known here, so only the code is traced.
    if (code == DROVEL_PANEL_ATTR_HEIGHT) {
        if (value == nullptr) {
            fault("setPanelAttr of the height without a value");
        }
        panel.height = *static_cast<const std::int32_t*>(value);
        line += ", " + std::to_string(*panel.height);
    }
    self.host_.trace.add(line + ")");
}

PanelControl* HeadlessPanelService::addControlEntry(void* handle, const char* typeName,
                                                    ControlDesc* desc, const char* label) {
    const heap::InHost inHost;
    HeadlessPanelService& self = service();
    HostPanel& panel = self.livePanel(handle, "addControl");
    if (desc == nullptr) {
        fault("addControl without a ControlDesc");
    }
    auto control = std::make_unique<HostControl>();
    // The words are copied first, since the description belongs to the module and may be
    // overwritten below.
    for (std::size_t i = 0; i < control->desc.size(); ++i) {
        control->desc[i] = desc->word[i];
    }
    std::string line =
        "addControl(" + quoted(typeName) + ", " + words(control->desc) + ", " + quoted(label) + ")";
    // This call is counted before the comparison, so refused calls count too. The trace still
    // shows what was asked for, and no control is added.
    if (++panel.addControlCalls == self.failAddControl) {
        self.host_.trace.add(line + " -> null");
        return nullptr;
    }
    self.host_.trace.add(line);

    control->number = static_cast<int>(panel.controls.size()) + 1;
    control->typeName = typeName == nullptr ? "" : typeName;
    control->label = label == nullptr ? "" : label;
    // A float control starts as a float and the others as integers, so a value read before the
    // module sets one already has a fitting type.
    control->value = control->typeName == DROVEL_CONTROL_FLOAT ? floatValue(0.0) : integerValue(0);
    if (control->typeName == DROVEL_CONTROL_TEXT) {
        // For a text control the second word is the address of its lines; they are read now, while
        // the module still has to keep them alive.
        control->textLines = readTextLines(control->desc[1]);
    }
    control->table.getAttr = &getAttrEntry;
    control->table.setAttr = &setAttrEntry;
    panel.controls.push_back(std::move(control));
    if (self.scribbleOnDescriptions) {
        // A host may use the description as room of its own once it has
        // read it.
        for (std::size_t i = 0; i < 6; ++i) {
            // Each word gets a different value, so a module that reuses the description without
            // filling it again shows odd words in the next addControl line.
            desc->word[i] = kScribble + i;
        }
    }
    // The table lies inside a record held by pointer, so the address the module keeps does not
    // move as controls are added.
    return &panel.controls.back()->table;
}

void HeadlessPanelService::getAttrEntry(PanelControl* handle, std::int32_t code,
                                        PanelValue* value) {
    const heap::InHost inHost;
    HeadlessPanelService& self = service();
    HostControl& control = self.liveControl(handle, "getAttr");
    if (value == nullptr) {
        fault("getAttr without a value record");
    }
    // An attribute that was never set, of a code not handled below, reads as integer 0.
    PanelValue attribute = integerValue(0);
    switch (code) {
    case DROVEL_ATTR_X: attribute = integerValue(control.x.value_or(0)); break;
    case DROVEL_ATTR_Y: attribute = integerValue(control.y.value_or(0)); break;
    case DROVEL_ATTR_VALUE: attribute = control.value; break;
    case DROVEL_ATTR_LABEL_WIDTH: attribute = integerValue(control.labelWidth()); break;
    default:
        // Runs through the whole history without stopping, so the latest value set for the code
        // wins.
        for (const AttrCall& set : control.sets) {
            if (set.code == code) {
                attribute = set.value;
            }
        }
        break;
    }
    // The module must set the record's type before the call, as it decides which field is filled.
    fill(*value, attribute);
    self.host_.trace.add("getAttr(" + control.traceName() + ", " + std::to_string(code) + ") -> " +
                         formatValue(*value));
}

void HeadlessPanelService::setAttrEntry(PanelControl* handle, std::int32_t code,
                                        PanelValue* value) {
    const heap::InHost inHost;
    HeadlessPanelService& self = service();
    HostControl& control = self.liveControl(handle, "setAttr");
    if (value == nullptr) {
        fault("setAttr without a value record");
    }
    // Keeps each call as the module made it, including repeats and codes without a field of their
    // own; getAttr reads those codes back from here.
    control.sets.push_back(AttrCall{code, *value});
    switch (code) {
    case DROVEL_ATTR_X: control.x = asInteger(*value); break;
    case DROVEL_ATTR_Y: control.y = asInteger(*value); break;
    // The value keeps the type the module gave it, while the position is turned into whole
    // numbers: an x of 10.6 is kept as 10.
    case DROVEL_ATTR_VALUE: control.value = *value; break;
    default: break;
    }
    self.host_.trace.add("setAttr(" + control.traceName() + ", " + std::to_string(code) + ", " +
                         formatValue(*value) + ")");
}

} // namespace drovel::testhost
