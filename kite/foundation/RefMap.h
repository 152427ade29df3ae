#pragma once
// kite::Map<K, V>: an unordered map from keys to Ref-derived pointers that
// holds one reference on every value. Storing a value retains it, removing it
// releases it, looking it up does neither. Null values are never stored.

#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"

#include <cstddef>
#include <sys/types.h>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kite {

template <class K, class V>
class Map {
public:
    using RefMap = std::unordered_map<K, V>;
    using iterator = typename RefMap::iterator;
    using const_iterator = typename RefMap::const_iterator;

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }

    Map() = default;

    explicit Map(ssize_t capacity)
    {
        reserve(capacity);
    }

    Map(const Map& other)
        : _data(other._data)
    {
        for (auto& entry : _data) {
            entry.second->retain();
        }
    }

    Map(Map&& other) noexcept
        : _data(std::move(other._data))
    {
        other._data.clear();
    }

    ~Map()
    {
        // Checked here rather than at class scope: a class may hold a map of
        // its own kind while it is still incomplete.
        static_assert(std::is_pointer_v<V> && std::is_convertible_v<V, const Ref*>,
                      "kite::Map holds pointers to Ref-derived objects");
        clear();
    }

    Map& operator=(const Map& other)
    {
        if (this != &other) {
            RefMap old(other._data);
            for (auto& entry : old) {
                entry.second->retain();
            }
            _data.swap(old);
            releaseAll(old);
        }
        return *this;
    }

    Map& operator=(Map&& other) noexcept
    {
        if (this != &other) {
            RefMap old(std::move(_data));
            _data = std::move(other._data);
            other._data.clear();
            releaseAll(old);
        }
        return *this;
    }

    void reserve(ssize_t n)
    {
        if (n > 0) {
            _data.reserve(static_cast<size_t>(n));
        }
    }
    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }

    std::vector<K> keys() const
    {
        std::vector<K> result;
        result.reserve(_data.size());
        for (const auto& entry : _data) {
            result.push_back(entry.first);
        }
        return result;
    }

    // Keys under which this object is stored.
    std::vector<K> keys(V object) const
    {
        std::vector<K> result;
        for (const auto& entry : _data) {
            if (entry.second == object) {
                result.push_back(entry.first);
            }
        }
        return result;
    }

    // The object under key, null when absent.
    V at(const K& key) const
    {
        auto it = _data.find(key);
        return it == _data.end() ? nullptr : it->second;
    }

    iterator find(const K& key) { return _data.find(key); }
    const_iterator find(const K& key) const { return _data.find(key); }

    // Stores object under key, retained; an object stored there before is
    // released. The new object is retained before the old one is released, so
    // storing the object that is already under the key leaves it unchanged.
    void insert(const K& key, V object)
    {
        if (object == nullptr) {
            cpp_log("error", "Map::insert: null object\n");
            return;
        }
        object->retain();
        auto it = _data.find(key);
        if (it == _data.end()) {
            _data.emplace(key, object);
            return;
        }
        V old = it->second;
        it->second = object;
        old->release();
    }

    iterator erase(const_iterator position)
    {
        V obj = position->second;
        iterator next = _data.erase(position);
        obj->release();
        return next;
    }

    // 1 when the key was present (its object released), else 0.
    size_t erase(const K& key)
    {
        auto it = _data.find(key);
        if (it == _data.end()) {
            return 0;
        }
        V obj = it->second;
        _data.erase(it);
        obj->release();
        return 1;
    }

    void erase(const std::vector<K>& keys)
    {
        for (const K& key : keys) {
            erase(key);
        }
    }

    // Releases every object. The entries are taken out first, so a destructor
    // that touches this map sees it already empty.
    void clear()
    {
        if (_data.empty()) {
            return;
        }
        RefMap old;
        old.swap(_data);
        releaseAll(old);
    }

private:
    static void releaseAll(RefMap& entries)
    {
        for (auto& entry : entries) {
            entry.second->release();
        }
    }

    RefMap _data;
};

} // namespace kite
