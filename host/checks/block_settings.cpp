/*
 * Writes settings as the lines of a block, works out what a save gives back for them, and draws
 * settings to try. One Settings value can go to blockOf for the lines to load and to expectedAfter
 * for the values to compare with. Nothing is kept between calls but two constant name lists; the
 * randomness comes from the caller's generator.
 */
#include "host/checks/block_settings.h"

#include "host/checks/random_pick.h"
#include "host/checks/report_text.h"
#include "host/checks/rig.h"

namespace drovel::checks {

std::string nameOfLength(std::size_t length, const std::string& lead) {
    std::string name = lead.substr(0, length);
    for (std::size_t i = name.size(); i < length; ++i) {
        // The letter follows the place in the whole name, not the end of lead: lead "ab" and
        // length 5 give "abcde", and place 26 starts at 'a' again.
        name += static_cast<char>('a' + i % 26);
    }
    return name;
}

std::vector<std::string> blockOf(const Settings& settings) {
    return {"DROVEL_START",
            "LAG_RATE " + fixed6(settings.lag),
            "ELEMENT " + fixed6(settings.mask),
            "CTRL",
            settings.ctrl,
            "REFERENCE",
            settings.reference,
            "DROVEL_END"};
}

Settings expectedAfter(const Settings& given) {
    Settings settings;
    // A lag of 99.999999 becomes 100 here, the nearest float.
    settings.lag = static_cast<float>(given.lag);
    settings.mask = given.mask;
    const std::string ctrl = given.ctrl.substr(0, kNameLimit);
    const std::string reference = given.reference.substr(0, kNameLimit);
    // Tested after the cut, so an empty name line is expected back as "none".
    settings.ctrl = ctrl.empty() ? "none" : ctrl;
    settings.reference = reference.empty() ? "none" : reference;
    return settings;
}

Settings randomSettings(std::mt19937& random) {
    static const std::vector<std::string> ctrls = {"none",    kLagControl, kLeader2,
                                                   kLongName, "Nobody",    ""};
    static const std::vector<std::string> references = {"none",    kLeader,  kLeader2,
                                                        kLongName, "Nobody", "leader"};
    Settings given;
    // Six decimals, as a block holds them, within a hundred seconds.
    given.lag = std::uniform_int_distribution<int>(-100000000, 100000000)(random) / 1e6;
    given.mask = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 65535)(random));
    given.ctrl = pick(random, ctrls);
    given.reference = pick(random, references);
    return given;
}

std::string describing(float lag) {
    return describing(fixed6(static_cast<double>(lag)));
}

std::string describing(const std::string& number) {
    return "Drovel Points - Lag Rate: " + number + " sec/m";
}

} // namespace drovel::checks
