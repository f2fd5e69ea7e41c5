/*
 * Finds a panel's control by its type and its place among the controls of that type, and makes an
 * animator's edits through that. The controlOf for a service takes the newest panel and leaves the
 * search to the one for a panel. applyEdits uses it to write each edit's value into its control.
 * editing makes this a script step that looks for the panel when it runs, so a script can be built
 * before the panel opens.
 */
#include "host/checks/panel_roles.h"

#include <string>
#include <utility>

namespace drovel::checks {

using namespace drovel::testhost;

namespace {

// The n-th control (from 0) of a type on the panel, or null.
HostControl* nthOfType(const HostPanel& panel, const std::string& type, int n) {
    for (const auto& control : panel.controls) {
        // n drops only on a control of the right type: for n = 1, a list, a float and a list give
        // the second list.
        if (control->typeName == type && n-- == 0) {
            return control.get();
        }
    }
    return nullptr;
}

} // namespace

HostControl* controlOf(const HostPanel& panel, Role role, int button) {
    switch (role) {
    case Role::ReferenceList: return nthOfType(panel, DROVEL_CONTROL_LIST, 0);
    case Role::LagControlList: return nthOfType(panel, DROVEL_CONTROL_LIST, 1);
    case Role::LagField: return nthOfType(panel, DROVEL_CONTROL_FLOAT, 0);
    case Role::Text: return nthOfType(panel, DROVEL_CONTROL_TEXT, 0);
    case Role::Button: return nthOfType(panel, DROVEL_CONTROL_BOOL_BUTTON, button);
    }
    return nullptr;
}

HostControl* controlOf(const HeadlessPanelService& service, Role role, int button) {
    return service.panels().empty() ? nullptr : controlOf(*service.panels().back(), role, button);
}

Edit pickReference(std::int32_t item) {
    return Edit{Role::ReferenceList, 0, integerValue(item)};
}

Edit pickLagControl(std::int32_t item) {
    return Edit{Role::LagControlList, 0, integerValue(item)};
}

Edit typeLag(double value) {
    return Edit{Role::LagField, 0, floatValue(value)};
}

Edit setButton(int button, std::int32_t value) {
    return Edit{Role::Button, button, integerValue(value)};
}

bool applyEdits(const HeadlessPanelService& service, const std::vector<Edit>& edits) {
    bool found = true;
    for (const Edit& edit : edits) {
        HostControl* target = controlOf(service, edit.role, edit.button);
        if (target == nullptr) {
            // A missing control makes the result false, but the edits after it are still made.
            found = false;
            continue;
        }
        target->value = edit.value;
    }
    return found;
}

AnimatorScript editing(const HeadlessPanelService& service, std::vector<Edit> edits) {
    // The step owns its edits but refers to the service, which must outlive the script.
    return AnimatorScript().then(
        [&service, edits = std::move(edits)] { applyEdits(service, edits); });
}

} // namespace drovel::checks
