// The simulated host's scene: named items whose nine channels are keyframed
// over time.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "plugin/hostapi/host.h"

namespace drovel::testhost {

using Vec3 = std::array<double, 3>;

// Channel numbering: X Y Z, H P B, SX SY SZ.
enum Channel : int { X, Y, Z, H, P, B, SX, SY, SZ, ChannelCount };
inline constexpr const char* kChannelNames[ChannelCount] = {"X", "Y",  "Z",  "H", "P",
                                                            "B", "SX", "SY", "SZ"};

// The parameter code (position 1, rotation 5, scaling 6) of a channel group.
int paramCodeOfGroup(int group);
// The group (0 position, 1 rotation, 2 scaling) of a parameter code, or -1.
int groupOfParamCode(int code);

enum class Interpolation { Linear, Smooth };

struct Key {
    double time = 0.0;
    double value = 0.0;
    // How the curve runs from this key to the next one.
    Interpolation interpolation = Interpolation::Linear;
};

// What the host's item list holds of an item. Its keys are kept apart, so
// that a module walking the list by name reads a few bytes an item.
struct Item {
    ItemId id = 0;
    int type = DROVEL_ITEM_TYPE_OBJECT;
    std::string name;
    // A host that gives no text for this item's name (null).
    bool nameIsNull = false;
};

class Scene {
public:
    // A new item at the end of the host's list of its type.
    ItemId addObject(const std::string& name) { return addItem(DROVEL_ITEM_TYPE_OBJECT, name); }
    ItemId addItem(int type, const std::string& name);

    // Sets (or replaces) the key at that time.
    void setKey(ItemId id, int channel, double time, double value,
                Interpolation interpolation = Interpolation::Linear);
    // One key per channel of a group at time 0: a motion that never changes.
    void setStill(ItemId id, int code, const Vec3& value);

    void rename(ItemId id, const std::string& name);
    void remove(ItemId id);

    const Item* find(ItemId id) const {
        const std::size_t position = positionOf(id);
        return position == kNoPosition ? nullptr : &items_[position];
    }
    // For a change to the item; the change shows in the item walk from the
    // next call of find or of any other change.
    Item* find(ItemId id) {
        walkStale_ = true;
        const std::size_t position = positionOf(id);
        return position == kNoPosition ? nullptr : &items_[position];
    }
    // The items of a type in the host's list order.
    std::vector<ItemId> itemsOfType(int type) const;
    // The first item of a type, and the one after an item among its type;
    // 0 when there is none. Inline: a module's name lookup calls them once
    // per object of the scene.
    ItemId firstOfType(int type) const { return firstOfTypeFrom(0, type); }
    ItemId nextOfType(ItemId id) const {
        const std::vector<WalkStep>& steps = walk();
        if (listed_ != 0) {
            return id - 1u < listed_ - 1u ? id + 1 : 0;
        }
        return id < steps.size() ? steps[id].next : 0;
    }
    // The name the host gives for an item: null for an item whose name is
    // null, or for no item.
    const char* nameOf(ItemId id) const {
        const std::vector<WalkStep>& steps = walk();
        if (listed_ != 0) {
            return id - 1u < listed_ ? listedNames_ + (id - 1u) * listedSlot_ : nullptr;
        }
        return id < steps.size() ? steps[id].name : nullptr;
    }
    // Whether nextOfType and nameOf answer without making anything first
    // (which allocates).
    bool walkReady() const { return !walkStale_; }
    // The walk as an array, for a host's entries to read without a call:
    // ids 1 to listedCount() in list order, each name at listedNames() +
    // (id - 1) * kListedSlot; 0 items when the scene is not walked so.
    // Valid while walkReady().
    ItemId listedCount() const { return walkStale_ ? 0 : listed_; }
    const char* listedNames() const { return listedNames_; }
    // Called whenever any scene makes its walk anew, which moves its names:
    // what a host took of a walk before is gone then.
    static inline void (*walkMade)() = nullptr;
    const std::vector<Item>& items() const { return items_; }
    std::optional<ItemId> idOf(const std::string& name) const;
    // Where the item stands in the host's list (0 first), or npos.
    std::size_t positionOf(ItemId id) const {
        return id < positions_.size() ? positions_[id] : kNoPosition;
    }
    static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

    // The keyframed vector of a parameter code at time: each channel constant
    // before its first key and after its last; 0 (1 for scaling) for a
    // channel without keys.
    Vec3 param(ItemId id, int code, double time) const;

private:
    using Channels = std::array<std::vector<Key>, ChannelCount>; // each sorted by time

    ItemId firstOfTypeFrom(std::size_t position, int type) const {
        for (; position < items_.size(); ++position) {
            if (items_[position].type == type) {
                return items_[position].id;
            }
        }
        return 0;
    }
    static double valueAt(const std::vector<Key>& keys, int channel, double time);

    // What a walk over the items by name reads, by id, made again after any
    // change: as compact as a host's own list, two words an item, and the
    // names one after another in walkNames_, each at a 16-byte boundary.
    // The scene of a scene file (items of one type, ids 1 to N in list
    // order, names shorter than kListedName, none null) is walked as a
    // host's own array: the next id is the id plus one and each name has a
    // slot of 32 bytes, so that nothing is looked up on the way.
    static constexpr std::size_t kListedName = 32;

public:
    static constexpr std::size_t kListedSlot = kListedName;

private:
    struct WalkStep {
        ItemId next = 0;            // the next item of its type
        const char* name = nullptr; // as nameOf gives it
    };
    const std::vector<WalkStep>& walk() const {
        if (walkStale_) {
            makeWalk();
        }
        return walk_;
    }
    void makeWalk() const;

    std::vector<Item> items_;
    std::vector<Channels> keys_; // beside items_, by the same index
    // By id, the index in items_ (kNoPosition for an id no item has): ids
    // are handed out in order from 1, so a lookup is one index, as cheap as
    // a host's own item list, for a module that walks every object.
    std::vector<std::size_t> positions_;
    ItemId nextId_ = 1;
    mutable std::vector<WalkStep> walk_;
    mutable std::vector<char> walkNames_;
    mutable ItemId listed_ = 0; // N for a scene walked as an array, else 0
    mutable const char* listedNames_ = nullptr;
    mutable std::size_t listedSlot_ = 0;
    mutable bool walkStale_ = true;
};

} // namespace drovel::testhost
