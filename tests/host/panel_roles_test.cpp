// The checks find the options panel's controls by the part each plays: the
// n-th control of its type, whatever its label, so that a build whose
// labels differ is still driven; none where the panel lacks that control.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/checks/panel_roles.h"

namespace drovel::test {
namespace {

using checks::Role;

// A panel of the module's thirteen controls, in its order, under labels of
// another build's; without its FloatControl when `withLagField` is false.
testhost::HostPanel relabelledPanel(bool withLagField = true) {
    testhost::HostPanel panel;
    auto add = [&](const char* type, const std::string& label) {
        auto control = std::make_unique<testhost::HostControl>();
        control->number = static_cast<int>(panel.controls.size()) + 1;
        control->typeName = type;
        control->label = label;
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

testhost::HostControl* numbered(const testhost::HostPanel& panel, int number) {
    return panel.controls[static_cast<std::size_t>(number - 1)].get();
}

TEST(PanelRoles, ControlsAreFoundByTypeAndOrderWhateverTheLabels) {
    const testhost::HostPanel panel = relabelledPanel();
    EXPECT_EQ(checks::controlOf(panel, Role::ReferenceList), numbered(panel, 1));
    EXPECT_EQ(checks::controlOf(panel, Role::LagControlList), numbered(panel, 2));
    EXPECT_EQ(checks::controlOf(panel, Role::LagField), numbered(panel, 3));
    EXPECT_EQ(checks::controlOf(panel, Role::Text), numbered(panel, 4));
    EXPECT_EQ(checks::controlOf(panel, Role::Button, 0), numbered(panel, 5));
    EXPECT_EQ(checks::controlOf(panel, Role::Button, 8), numbered(panel, 13));
    EXPECT_EQ(checks::controlOf(panel, Role::Button, 9), nullptr);

    // Without its FloatControl the panel has no lag field; the controls
    // after it are still found.
    const testhost::HostPanel lacking = relabelledPanel(false);
    EXPECT_EQ(checks::controlOf(lacking, Role::LagField), nullptr);
    EXPECT_EQ(checks::controlOf(lacking, Role::Text), numbered(lacking, 3));
    EXPECT_EQ(checks::controlOf(lacking, Role::Button, 8), numbered(lacking, 12));
}

} // namespace
} // namespace drovel::test
