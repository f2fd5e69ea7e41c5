// The simulated host's scene: named items whose nine channels are keyframed
// over time.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "module/host.h"

namespace drovel::host {

using Vec3 = std::array<double, 3>;

// Channel numbering: X Y Z, H P B, SX SY SZ.
enum Channel : int { X, Y, Z, H, P, B, SX, SY, SZ, ChannelCount };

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

struct Item {
    ItemId id = 0;
    int type = DROVEL_ITEM_TYPE_OBJECT;
    std::string name;
    // A host that gives no text for this item's name (null).
    bool nameIsNull = false;
    std::array<std::vector<Key>, ChannelCount> keys; // sorted by time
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

    const Item* find(ItemId id) const;
    Item* find(ItemId id);
    // The items of a type in the host's list order.
    std::vector<ItemId> itemsOfType(int type) const;
    // The first item of a type, and the one after an item among its type;
    // 0 when there is none.
    ItemId firstOfType(int type) const;
    ItemId nextOfType(ItemId id) const;
    const std::vector<Item>& items() const { return items_; }
    std::optional<ItemId> idOf(const std::string& name) const;

    // The keyframed value of a channel at time: constant before the first key
    // and after the last; 0 (1 for scaling) for a channel without keys.
    double channelValue(const Item& item, int channel, double time) const;
    // The keyframed vector of a parameter code at time.
    Vec3 param(ItemId id, int code, double time) const;

private:
    ItemId firstOfTypeFrom(std::size_t position, int type) const;

    std::vector<Item> items_;
    std::unordered_map<ItemId, std::size_t> positions_; // id -> index in items_
    ItemId nextId_ = 1;
};

} // namespace drovel::host
