/*
 * Keeps a scene's items and their keyframes, computes motion at a given time, and builds the
 * compact table from which names and successors are read. An item and its key channels share one
 * index, and positions_ turns an id into that index, so adding and removing must keep all three in
 * step. Adding, removing or renaming marks the walk stale, and the next read through walk() has
 * makeWalk build it again. Key edits leave it alone, since it holds only names and order. For
 * motion, param maps a code to three channels and valueAt evaluates each.
 */
#include "host/testhost/scene_items.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace drovel::testhost {

int paramCodeOfGroup(int group) {
    static constexpr int codes[] = {DROVEL_PARAM_POSITION, DROVEL_PARAM_ROTATION,
                                    DROVEL_PARAM_SCALING};
    return codes[group];
}

int groupOfParamCode(int code) {
    switch (code) {
    case DROVEL_PARAM_POSITION: return 0;
    case DROVEL_PARAM_ROTATION: return 1;
    case DROVEL_PARAM_SCALING: return 2;
    default: return -1;
    }
}

// Ids only count up and are not reused after a removal. The first item gets id 1, so positions_
// grows to two entries: slot 0 stays kNoPosition and slot 1 holds index 0. The index is read
// before the push, while size() is still the new item's place.
ItemId Scene::addItem(int type, const std::string& name) {
    Item item;
    item.id = nextId_++;
    item.type = type;
    item.name = name;
    positions_.resize(static_cast<std::size_t>(item.id) + 1, kNoPosition);
    positions_[item.id] = items_.size();
    items_.push_back(std::move(item));
    keys_.emplace_back();
    walkStale_ = true;
    return items_.back().id;
}

void Scene::setKey(ItemId id, int channel, double time, double value, Interpolation interpolation) {
    const std::size_t position = positionOf(id);
    if (position == kNoPosition || channel < 0 || channel >= ChannelCount) {
        throw std::invalid_argument("setKey: no such item or channel");
    }
    auto& keys = keys_[position][static_cast<std::size_t>(channel)];
    // Finds the first key not earlier than time, which is either the key to replace or the place
    // to insert. Evaluation depends on this order: with keys at 0 and 2, a key at 1 goes before
    // the one at 2.
    auto at = std::lower_bound(keys.begin(), keys.end(), time,
                               [](const Key& key, double t) { return key.time < t; });
    if (at != keys.end() && at->time == time) {
        *at = Key{time, value, interpolation};
    } else {
        keys.insert(at, Key{time, value, interpolation});
    }
}

void Scene::setStill(ItemId id, int code, const Vec3& value) {
    const int group = groupOfParamCode(code);
    for (int i = 0; i < 3; ++i) {
        // Clearing first drops keys at other times, which would otherwise keep the channel moving.
        // An id without an item makes at() throw. The code must be one of the three known ones;
        // scaling, group 2, covers channels 6 to 8.
        keys_.at(positionOf(id))[static_cast<std::size_t>(group * 3 + i)].clear();
        setKey(id, group * 3 + i, 0.0, value[i]);
    }
}

void Scene::rename(ItemId id, const std::string& name) {
    find(id)->name = name; // find marks the walk as stale
}

void Scene::remove(ItemId id) {
    const std::size_t position = positionOf(id);
    if (position == kNoPosition) {
        return;
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(position));
    // Items behind the removed one have moved down a place. Removing id 2 from 1, 2, 3 leaves id 1
    // at 0, id 2 at kNoPosition and id 3 at 1.
    std::fill(positions_.begin(), positions_.end(), kNoPosition);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        positions_[items_[i].id] = i;
    }
    walkStale_ = true;
}

void Scene::makeWalk() const {
    constexpr std::size_t kAlign = 16;
    bool asArray = !items_.empty();
    for (std::size_t i = 0; i < items_.size() && asArray; ++i) {
        const Item& item = items_[i];
        asArray = item.id == i + 1 && item.type == items_.front().type && !item.nameIsNull &&
                  item.name.size() < kListedName;
    }
    // One slot size, so that a walk needs no stride but the constant.
    listedSlot_ = kListedSlot;
    auto slot = [&](std::size_t length) {
        // Rounds up with room for at least one NUL: length 15 takes 16 bytes, length 16 takes 32.
        return asArray ? listedSlot_ : (length + kAlign) / kAlign * kAlign;
    };
    std::size_t size = 0;
    for (const Item& item : items_) {
        size += slot(item.name.size());
    }
    walkNames_.assign(size + kAlign, '\0');
    char* names = walkNames_.data();
    // The spare kAlign bytes cover this shift. The outer remainder turns a shift of 16 into 0 when
    // the address is already aligned.
    names += (kAlign - reinterpret_cast<std::uintptr_t>(names) % kAlign) % kAlign;
    listed_ = asArray ? static_cast<ItemId>(items_.size()) : 0;
    listedNames_ = names;
    walk_.assign(positions_.size(), WalkStep{});
    // The names in list order, as a walk reads them. A name with a NUL
    // inside reads, as C text, up to it: as the host gives it.
    for (const Item& item : items_) {
        std::copy(item.name.begin(), item.name.end(), names);
        walk_[item.id].name = item.nameIsNull ? nullptr : names;
        names += slot(item.name.size());
    }
    // From the end, so that each item's next of its type is known when it
    // is reached.
    std::vector<std::pair<int, ItemId>> nextOfTypes; // type -> the item after
    for (std::size_t i = items_.size(); i-- > 0;) {
        const Item& item = items_[i];
        auto next = std::find_if(nextOfTypes.begin(), nextOfTypes.end(),
                                 [&](const auto& known) { return known.first == item.type; });
        // Seen from the end, the first item of a type is its last, so its next stays 0. For ids 1,
        // 2, 3 of types A, B, A, id 1 gets next 3.
        if (next == nextOfTypes.end()) {
            nextOfTypes.emplace_back(item.type, item.id);
        } else {
            walk_[item.id].next = next->second;
            next->second = item.id;
        }
    }
    walkStale_ = false;
    // Called once the walk is complete and marked fresh, so a hook that reads it does not start
    // another build.
    if (walkMade != nullptr) {
        walkMade();
    }
}

std::vector<ItemId> Scene::itemsOfType(int type) const {
    std::vector<ItemId> ids;
    for (const Item& item : items_) {
        if (item.type == type) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

std::optional<ItemId> Scene::idOf(const std::string& name) const {
    for (const Item& item : items_) {
        if (!item.nameIsNull && item.name == name) {
            return item.id;
        }
    }
    return std::nullopt;
}

namespace {

// Hermite with Catmull-Rom tangents from the neighbouring keys: smooth through
// every key, and equal to linear where the keys lie on a line.
double smoothBetween(const std::vector<Key>& keys, std::size_t i, double time) {
    const Key& a = keys[i];
    const Key& b = keys[i + 1];
    const double span = b.time - a.time;
    // At the first or last key the missing neighbour is replaced by the key itself, giving a
    // one-sided slope.
    auto slope = [&](std::size_t k) {
        const Key& before = keys[k == 0 ? 0 : k - 1];
        const Key& after = keys[std::min(k + 1, keys.size() - 1)];
        return after.time == before.time
                   ? 0.0
                   : (after.value - before.value) / (after.time - before.time);
    };
    const double u = (time - a.time) / span;
    const double u2 = u * u;
    const double u3 = u2 * u;
    // Slopes are per unit of time while u runs from 0 to 1, hence the factor span. Keys 0, 10, 0
    // at times 0, 1, 2 give 6.25 at time 0.5, where linear gives 5.
    return (2 * u3 - 3 * u2 + 1) * a.value + (u3 - 2 * u2 + u) * span * slope(i) +
           (-2 * u3 + 3 * u2) * b.value + (u3 - u2) * span * slope(i + 1);
}

} // namespace

double Scene::valueAt(const std::vector<Key>& keys, int channel, double time) {
    if (keys.empty()) {
        return channel >= SX ? 1.0 : 0.0;
    }
    if (!(time > keys.front().time)) {
        return keys.front().value; // also for a time that is not a number
    }
    if (time >= keys.back().time) {
        return keys.back().value;
    }
    // Time now lies strictly between the first and last key, so both i and i + 1 exist. With keys
    // at 0, 10 and 20, time 10 selects the pair starting at 10.
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](double t, const Key& key) { return t < key.time; });
    const std::size_t i = static_cast<std::size_t>(next - keys.begin()) - 1;
    const Key& a = keys[i];
    const Key& b = keys[i + 1];
    if (a.interpolation == Interpolation::Smooth) {
        return smoothBetween(keys, i, time);
    }
    return a.value + (b.value - a.value) * ((time - a.time) / (b.time - a.time));
}

Vec3 Scene::param(ItemId id, int code, double time) const {
    const std::size_t position = positionOf(id);
    const int group = groupOfParamCode(code);
    Vec3 value{0.0, 0.0, 0.0};
    // An unknown item or code gives zeros, even for scaling, whose keyless channels otherwise give
    // 1.
    if (position == kNoPosition || group < 0) {
        return value;
    }
    for (int i = 0; i < 3; ++i) {
        const int channel = group * 3 + i;
        value[static_cast<std::size_t>(i)] =
            valueAt(keys_[position][static_cast<std::size_t>(channel)], channel, time);
    }
    return value;
}

} // namespace drovel::testhost
