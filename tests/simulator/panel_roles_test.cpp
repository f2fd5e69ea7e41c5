// The checks drive the options panel by the part each control plays: the
// n-th control of its type, whatever its label, so that a build whose
// labels differ is still driven; a panel without the control stops the
// script, naming the part it lacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/checks/panel_roles.h"
#include "host/testhost/host_faults.h"

namespace drovel::test {
namespace {

using checks::Role;

// A panel of the module's thirteen controls, in its order, under labels of
// another build's; without its FloatControl when `withLagField` is false.
host::HostPanel relabelledPanel(bool withLagField = true) {
    host::HostPanel panel;
    auto add = [&](const char* type, const std::string& label) {
        auto control = std::make_unique<host::HostControl>();
        control->number = static_cast<int>(panel.controls.size()) + 1;
        control->typeName = type;
        control->label = label;
        control->value = host::integerValue(0); // as the service starts a list or a button
        panel.controls.push_back(std::move(control));
    };
    add("LWListControl", "Bezug");
    add("LWListControl", "Steuerung");
    if (withLagField) add("FloatControl", "Verzug");
    add("TextControl", "");
    for (int k = 0; k < checks::kChannelButtons; ++k) {
        add("BoolButtonControl", "K" + std::to_string(k));
    }
    return panel;
}

host::HostControl& numbered(const host::HostPanel& panel, int number) {
    return *panel.controls[static_cast<std::size_t>(number - 1)];
}

TEST(PanelRoles, EditsFindTheirControlsByTypeAndOrderWhateverTheLabels) {
    host::takeHostFaults();
    host::HostPanel panel = relabelledPanel();
    const host::AnimatorScript script =
        checks::scriptOf({checks::pickReference(7), checks::pickLagControl(3), checks::typeLag(1.5),
                          checks::setButton(0, 1), checks::setButton(8, 1)},
                         0);
    EXPECT_EQ(script.play(panel), 0); // closed as the script says: Cancel
    EXPECT_THAT(host::takeHostFaults(), ::testing::IsEmpty());
    EXPECT_EQ(host::formatValue(numbered(panel, 1).value), "int 7");
    EXPECT_EQ(host::formatValue(numbered(panel, 2).value), "int 3");
    EXPECT_EQ(host::formatValue(numbered(panel, 3).value), "float 1.5");
    EXPECT_EQ(host::formatValue(numbered(panel, 5).value), "int 1");  // the first button
    EXPECT_EQ(host::formatValue(numbered(panel, 6).value), "int 0");  // untouched
    EXPECT_EQ(host::formatValue(numbered(panel, 13).value), "int 1"); // the ninth
    EXPECT_EQ(checks::controlOf(panel, Role::Text), &numbered(panel, 4));
    EXPECT_EQ(checks::controlOf(panel, Role::Button, 9), nullptr);
}

TEST(PanelRoles, APanelWithoutTheControlStopsTheScriptNamingItsPart) {
    host::takeHostFaults();
    host::HostPanel panel = relabelledPanel(false);
    const host::AnimatorScript script =
        checks::scriptOf({checks::pickReference(7), checks::typeLag(1.5)});
    // Cancelled, though the script would close with OK: the module takes
    // nothing from a panel the check could not fill in.
    EXPECT_EQ(script.play(panel), 0);
    EXPECT_THAT(host::takeHostFaults(),
                ::testing::ElementsAre("the script names a control the panel does not have: "
                                       "the lag field (the first FloatControl)"));
    EXPECT_EQ(host::formatValue(numbered(panel, 1).value), "int 7"); // the edit before it
}

} // namespace
} // namespace drovel::test
