#include "plugin/panel/options_panel.h"

#include <cstddef>
#include <cstring>

#include "plugin/follower/channels.h"
#include "plugin/follower/item_names.h"
#include "plugin/panel/layout.h"
#include "plugin/text/nearest_float.h"

namespace drovel {

namespace {

constexpr char kTitle[] = "DROVEL    ver.1.0            by QUIB";
constexpr char kReferenceLabel[] = " MOTION  Reference Object ";
constexpr char kCtrlLabel[] = " LAG ctrl";
constexpr char kLagLabel[] = "LAGRATE";
constexpr char kTextLabel[] = "";

constexpr std::int32_t kPanelRows = 9;
constexpr std::int32_t kOpenFlags = 7;
constexpr std::int32_t kCancelled = 0;

// Shared by every activation; nothing one leaves here is relied on by the
// next. Each control's words are written just before it is added.
constinit ControlDesc controlDesc = {};
constinit PanelValue integerValue = {DROVEL_VALUE_INTEGER, 0, 0.0, {}};
constinit PanelValue floatValue = {DROVEL_VALUE_FLOAT, 0, 0.0, {}};

struct PanelControls {
    PanelControl* referenceList;
    PanelControl* ctrlList;
    PanelControl* lagField;
    PanelControl* text;
    PanelControl* buttons[kChannelCount];
};

void showPanelError(const MessageService& messages) {
    messages.showError("Error", "Unable to create panel");
}

// ---- The controls, in the order the host adds them

void describeList(GlobalLookup lookup) {
    controlDesc.word[0] = DROVEL_DESC_LIST;
    controlDesc.word[1] = reinterpret_cast<std::uintptr_t>(lookup);
    for (int w = 2; w < 6; ++w) {
        controlDesc.word[w] = 0;
    }
}

// The float field, the text and the buttons take word 0 only; the words
// after it keep what the control before them left.
void describeFloat() {
    controlDesc.word[0] = DROVEL_DESC_FLOAT;
}

void describeText(const char* const* lines) {
    controlDesc.word[0] = DROVEL_DESC_TEXT;
    controlDesc.word[1] = reinterpret_cast<std::uintptr_t>(lines);
}

void describeButton() {
    controlDesc.word[0] = DROVEL_DESC_BOOL_BUTTON;
}

bool add(const PanelService& service, void* panel, const char* typeName, const char* label,
         PanelControl*& control) {
    control = service.addControl(panel, typeName, &controlDesc, label);
    return control != nullptr;
}

// False at the first control the host cannot make; none is added after it.
bool addControls(const PanelService& service, void* panel, GlobalLookup lookup,
                 const char* const* textLines, PanelControls& c) {
    describeList(lookup);
    if (!add(service, panel, DROVEL_CONTROL_LIST, kReferenceLabel, c.referenceList)) {
        return false;
    }
    describeList(lookup);
    if (!add(service, panel, DROVEL_CONTROL_LIST, kCtrlLabel, c.ctrlList)) {
        return false;
    }
    describeFloat();
    if (!add(service, panel, DROVEL_CONTROL_FLOAT, kLagLabel, c.lagField)) {
        return false;
    }
    describeText(textLines);
    if (!add(service, panel, DROVEL_CONTROL_TEXT, kTextLabel, c.text)) {
        return false;
    }
    for (int k = 0; k < kChannelCount; ++k) {
        describeButton();
        if (!add(service, panel, DROVEL_CONTROL_BOOL_BUTTON, kChannelNames[k], c.buttons[k])) {
            return false;
        }
    }
    return true;
}

// ---- The layout; the buttons stand in three rows of three

void placeControls(const PanelControls& c) {
    placeControl(c.referenceList, 100, 1);
    placeControl(c.lagField, 70, 3);
    placeControl(c.ctrlList, 200, 3);
    placeControl(c.text, 50, 6);
    for (int k = 0; k < kChannelCount; ++k) {
        placeControl(c.buttons[k], 200 + 30 * (k % 3), k / 3 + 5);
    }
}

// ---- Values in and out

void setInteger(PanelControl* control, std::int32_t value) {
    integerValue.intValue = value;
    control->setAttr(control, DROVEL_ATTR_VALUE, &integerValue);
}

void setFloat(PanelControl* control, double value) {
    floatValue.floatValue = value;
    control->setAttr(control, DROVEL_ATTR_VALUE, &floatValue);
}

std::int32_t getInteger(PanelControl* control) {
    control->getAttr(control, DROVEL_ATTR_VALUE, &integerValue);
    return integerValue.intValue;
}

double getFloat(PanelControl* control) {
    control->getAttr(control, DROVEL_ATTR_VALUE, &floatValue);
    return floatValue.floatValue;
}

bool channelDisabled(std::uint16_t mask, int channel) {
    return (mask & channelBit(channel)) != 0;
}

void showInstance(const PanelControls& c, const LagInstance& instance) {
    setFloat(c.lagField, static_cast<double>(instance.lagRate));
    setInteger(c.ctrlList, static_cast<std::int32_t>(instance.ctrlId));
    setInteger(c.referenceList, static_cast<std::int32_t>(instance.referenceId));
    for (int k = 0; k < kChannelCount; ++k) {
        setInteger(c.buttons[k], channelDisabled(instance.elementMask, k) ? 1 : 0);
    }
}

// The host's current name of the item at read-back time; empty for no item.
void storeName(const ItemInfoService& info, ItemId id, char* buffer, std::size_t size) {
    if (id == 0) {
        std::memset(buffer, 0, size);
        return;
    }
    copyItemName(id, buffer, size, info);
}

void readBack(const PanelControls& c, const ItemInfoService& info, LagInstance& instance) {
    // The nearest float whatever rounding mode the host has left set.
    instance.lagRate = text::nearestFloat(getFloat(c.lagField));
    instance.ctrlId = static_cast<ItemId>(getInteger(c.ctrlList));
    storeName(info, instance.ctrlId, instance.ctrlName, kCtrlNameSize);
    instance.referenceId = static_cast<ItemId>(getInteger(c.referenceList));
    storeName(info, instance.referenceId, instance.referenceName, kReferenceNameSize);
    // Rebuilt from the nine buttons alone: bits 9 to 15 end up clear.
    std::uint16_t mask = 0;
    for (int k = 0; k < kChannelCount; ++k) {
        if ((getInteger(c.buttons[k]) & 0xFF) != 0) {
            mask = static_cast<std::uint16_t>(mask | channelBit(k));
        }
    }
    instance.elementMask = mask;
}

// ---- Once the panel exists: build, show, read back, destroy

std::int32_t runPanel(const PanelService& service, void* panel, const MessageService& messages,
                      GlobalLookup lookup, const ItemInfoService& info, LagInstance& instance) {
    // Word 1 of the text control points here; it lives until we return.
    const char* const textLines[] = {"Disable Param", "", "", nullptr};
    PanelControls controls{};
    if (!addControls(service, panel, lookup, textLines, controls)) {
        service.destroyPanel(panel);
        showPanelError(messages);
        return DROVEL_ACTIVATION_UNAVAILABLE;
    }
    placeControls(controls);
    setPanelHeight(service, panel, kPanelRows);
    showInstance(controls, instance);
    // A cancelled panel changes nothing.
    if (service.openPanel(panel, kOpenFlags) != kCancelled) {
        readBack(controls, info, instance);
    }
    service.destroyPanel(panel);
    return DROVEL_ACTIVATION_SUCCESS;
}

} // namespace

std::int32_t activateOptionsPanel(std::int32_t version, GlobalLookup lookup, LagInstance* instance,
                                  const ItemInfoService* info) {
    if (version != 1) {
        return DROVEL_ACTIVATION_UNSUPPORTED_VERSION;
    }
    if (lookup == nullptr || instance == nullptr) {
        return DROVEL_ACTIVATION_UNAVAILABLE; // nothing to edit, and no way to tell anyone
    }
    const auto* messages = static_cast<const MessageService*>(lookup(DROVEL_SERVICE_MESSAGES, 0));
    if (messages == nullptr) {
        return DROVEL_ACTIVATION_UNAVAILABLE;
    }
    auto* service = static_cast<PanelService*>(lookup(DROVEL_SERVICE_PANELS, 0));
    if (service == nullptr) {
        messages->showError("Unable to active global " DROVEL_SERVICE_PANELS,
                            " please add plugin lwpanels.p");
        return DROVEL_ACTIVATION_UNAVAILABLE;
    }
    // The names come from the item information that the handler activation
    // obtained; without it the panel could not store what the animator picks.
    if (info == nullptr) {
        messages->showError("Unable to active global " DROVEL_SERVICE_ITEM_INFO,
                            " please activate the motion handler first");
        return DROVEL_ACTIVATION_UNAVAILABLE;
    }
    void* panel = service->createPanel(kTitle, service);
    if (panel == nullptr) {
        showPanelError(*messages);
        return DROVEL_ACTIVATION_UNAVAILABLE;
    }
    return runPanel(*service, panel, *messages, lookup, *info, *instance);
}

} // namespace drovel
