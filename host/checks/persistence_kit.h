// What the persistence checks share: the host calls of a save and a load as
// a host sees them, a picture of everything an instance shows, and the lag
// an instance applies, to the bit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/checks/check_kit.h"

namespace drovel::checks {

// The checks of how a load reads a block, line by line.
std::vector<CheckRow> persistenceReadingChecks();

using Lines = std::vector<std::string>;

// How many itemParam calls read that item.
std::size_t readsOf(const Lines& calls, ItemId item);

// The trace line of one write of text, its NUL counted: write("CTRL", 5).
std::string writeCall(const std::string& text);
// The trace line of one read of a line: read(256) -> "CTRL".
std::string readCall(const std::string& text);
// The trace line of the host giving an item's name, quoted or "null".
std::string nameCall(ItemId id, const std::string& answered);

// A name line as a save writes it, and the item whose current name the save
// asks for just before the line (0: none asked, the stored name written),
// with the host's answer as the trace shows it when that is not the text
// written ("null", or a name longer than a line holds).
struct NameLine {
    std::string text = "none";
    ItemId asked = 0;
    std::string answered;
};

// The " %f" text of a lag as a save writes it: an infinite lag as 2^128,
// the first number whose nearest float is infinite, so that it loads back
// the same.
std::string savedLag(float lag);

// The host calls of one save: eight writes, and an itemName call before
// each name line whose item is asked. lag and mask are the " %f" texts.
Lines saveCalls(const std::string& lag, const std::string& mask, const NameLine& ctrl,
                const NameLine& reference);
Lines savedCalls(Rig& rig, void* instance);

// A new instance, the block loaded into it and evaluated once at t 1, so
// that its names are looked up; null when create fails.
void* linkedInstance(Rig& rig, const Lines& block);
// A block with a lag, a mask and both names.
Lines linkingBlock(const std::string& lag, const std::string& mask, const std::string& ctrl,
                   const std::string& reference);

// Everything a host sees of an instance without changing it, as long as its
// names have been looked up: its save, its description, and the calls and
// results of an evaluation at t 1.
std::string picture(Rig& rig, void* instance);

// How many firstItem calls the next evaluation (at t 1) makes: one a name
// it looks up.
std::size_t lookupsOfNextEvaluation(Rig& rig, void* instance);

// The lag an instance applies, seen to the bit: the instance is evaluated at
// a time t chosen for the lag expected, so that t less the lag is exact and
// tells every other lag apart; what the instance applied shows as the time
// at which it reads the reference. The instance must follow the rig's
// Leader with no lag-control object.
struct LagProbe {
    std::string expected; // "Leader read at 0.5 at t 1 (a lag of 0.5)"
    std::string got;
};
LagProbe probeLag(Rig& rig, void* instance, float expected);
// A block that follows the rig's Leader with no lag-control object, with
// these lines inside it.
Lines followingLeader(const Lines& inside);

// How a host's load stream behaves once its lines are used up, and with a
// line that does not fit the buffer it is given.
struct LoadingHost {
    bool deliversNothingWhenExhausted = false;
    bool fillsBufferWithoutNul = false;
    std::string about() const;
};
extern const LoadingHost kLoadingHosts[4];

// Loads lines through a host of that kind; the calls go into the trace,
// and the count of reads is given.
std::size_t loadThrough(Rig& rig, void* instance, const Lines& lines, const LoadingHost& how);

} // namespace drovel::checks
