#pragma once
// kite::Vector<T>: an ordered sequence of Ref-derived pointers that holds one
// reference on every element. Storing an element retains it, removing it
// releases it, reading it does neither. Null elements are never stored.

#include "kite/foundation/Log.h"
#include "kite/foundation/Ref.h"

#include <algorithm>
#include <cstddef>
#include <sys/types.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace kite {

template <class T>
class Vector {
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;
    using reverse_iterator = typename std::vector<T>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<T>::const_reverse_iterator;

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }
    reverse_iterator rbegin() { return _data.rbegin(); }
    const_reverse_iterator rbegin() const { return _data.rbegin(); }
    reverse_iterator rend() { return _data.rend(); }
    const_reverse_iterator rend() const { return _data.rend(); }

    Vector() = default;

    explicit Vector(ssize_t capacity)
    {
        reserve(capacity);
    }

    Vector(const Vector& other)
        : _data(other._data)
    {
        retainAll();
    }

    Vector(Vector&& other) noexcept
        : _data(std::move(other._data))
    {
        other._data.clear();
    }

    ~Vector()
    {
        // Checked here rather than at class scope: a class may hold a vector
        // of its own kind while it is still incomplete.
        static_assert(std::is_pointer_v<T> && std::is_convertible_v<T, const Ref*>,
                      "kite::Vector holds pointers to Ref-derived objects");
        clear();
    }

    // Takes the other vector's elements (retained) and releases those held
    // before; the new ones are retained before the old ones are released, so
    // an object in both stays alive throughout.
    Vector& operator=(const Vector& other)
    {
        if (this != &other) {
            std::vector<T> old(other._data);
            for (T obj : old) {
                obj->retain();
            }
            _data.swap(old);
            for (T obj : old) {
                obj->release();
            }
        }
        return *this;
    }

    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other) {
            std::vector<T> old(std::move(_data));
            _data = std::move(other._data);
            other._data.clear();
            for (T obj : old) {
                obj->release();
            }
        }
        return *this;
    }

    void reserve(ssize_t n)
    {
        if (n > 0) {
            _data.reserve(static_cast<size_t>(n));
        }
    }
    ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity()); }
    ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
    bool empty() const { return _data.empty(); }
    void shrinkToFit() { _data.shrink_to_fit(); }

    // Index of the first occurrence, -1 when absent.
    ssize_t getIndex(T object) const
    {
        auto it = std::find(_data.begin(), _data.end(), object);
        return it == _data.end() ? -1 : static_cast<ssize_t>(it - _data.begin());
    }

    const_iterator find(T object) const { return std::find(_data.begin(), _data.end(), object); }
    iterator find(T object) { return std::find(_data.begin(), _data.end(), object); }
    bool contains(T object) const { return find(object) != _data.end(); }

    // The element at index; null (with an error) for an index out of range.
    T at(ssize_t index) const
    {
        if (!validIndex(index)) {
            cpp_log("error", "Vector::at: index %zd out of range (size %zd)\n", index, size());
            return nullptr;
        }
        return _data[static_cast<size_t>(index)];
    }
    T front() const { return _data.empty() ? nullptr : _data.front(); }
    T back() const { return _data.empty() ? nullptr : _data.back(); }

    bool equals(const Vector& other) const { return _data == other._data; }

    void pushBack(T object)
    {
        if (object == nullptr) {
            cpp_log("error", "Vector::pushBack: null object\n");
            return;
        }
        _data.push_back(object);
        object->retain();
    }

    void pushBack(const Vector& other)
    {
        if (this == &other) {
            const size_t n = _data.size();
            _data.reserve(2 * n);
            for (size_t i = 0; i < n; ++i) {
                T obj = _data[i];
                _data.push_back(obj);
                obj->retain();
            }
            return;
        }
        _data.reserve(_data.size() + other._data.size());
        for (T obj : other._data) {
            _data.push_back(obj);
            obj->retain();
        }
    }

    // Inserts before index (0 to size).
    void insert(ssize_t index, T object)
    {
        if (object == nullptr || index < 0 || index > size()) {
            cpp_log("error", "Vector::insert: %s at index %zd (size %zd)\n",
                    object ? "object" : "null object", index, size());
            return;
        }
        _data.insert(_data.begin() + index, object);
        object->retain();
    }

    void popBack()
    {
        if (_data.empty()) {
            return;
        }
        T last = _data.back();
        _data.pop_back();
        last->release();
    }

    // Erases the first occurrence, or every one with removeAll.
    void eraseObject(T object, bool removeAll = false)
    {
        if (object == nullptr) {
            return;
        }
        if (removeAll) {
            auto it = std::remove(_data.begin(), _data.end(), object);
            const auto count = _data.end() - it;
            _data.erase(it, _data.end());
            for (auto i = count; i > 0; --i) {
                object->release();
            }
        } else {
            auto it = std::find(_data.begin(), _data.end(), object);
            if (it != _data.end()) {
                _data.erase(it);
                object->release();
            }
        }
    }

    iterator erase(iterator position)
    {
        T obj = *position;
        const auto offset = position - _data.begin();
        _data.erase(position);
        obj->release();
        return _data.begin() + offset;
    }

    iterator erase(iterator first, iterator last)
    {
        std::vector<T> removed(first, last);
        const auto offset = first - _data.begin();
        _data.erase(first, last);
        for (T obj : removed) {
            obj->release();
        }
        return _data.begin() + offset;
    }

    iterator erase(ssize_t index)
    {
        if (!validIndex(index)) {
            cpp_log("error", "Vector::erase: index %zd out of range (size %zd)\n", index, size());
            return _data.end();
        }
        return erase(_data.begin() + index);
    }

    // Releases every element, first to last, and keeps the capacity. The
    // elements are taken out first, so a destructor that touches this vector
    // sees it already empty.
    void clear()
    {
        if (_data.empty()) {
            return;
        }
        std::vector<T> old;
        old.swap(_data);
        _data.reserve(old.capacity());
        for (T obj : old) {
            obj->release();
        }
    }

    void swap(T object1, T object2)
    {
        ssize_t i = getIndex(object1);
        ssize_t j = getIndex(object2);
        if (i >= 0 && j >= 0) {
            std::swap(_data[static_cast<size_t>(i)], _data[static_cast<size_t>(j)]);
        }
    }

    void swap(ssize_t index1, ssize_t index2)
    {
        if (validIndex(index1) && validIndex(index2)) {
            std::swap(_data[static_cast<size_t>(index1)], _data[static_cast<size_t>(index2)]);
        }
    }

    // Stores object at index, retained, and releases the element it replaces.
    void replace(ssize_t index, T object)
    {
        if (object == nullptr || !validIndex(index)) {
            cpp_log("error", "Vector::replace: %s at index %zd (size %zd)\n",
                    object ? "object" : "null object", index, size());
            return;
        }
        T old = _data[static_cast<size_t>(index)];
        object->retain();
        _data[static_cast<size_t>(index)] = object;
        old->release();
    }

    void reverse() { std::reverse(_data.begin(), _data.end()); }

private:
    bool validIndex(ssize_t index) const { return index >= 0 && index < size(); }

    void retainAll()
    {
        for (T obj : _data) {
            obj->retain();
        }
    }

    std::vector<T> _data;
};

} // namespace kite
