#pragma once
// ktArray: a growable C array of retained Ref objects (the scheduler's and the
// action manager's lists), and __Array, the reference-counted array over it.

#include "kite/foundation/DataVisitor.h"
#include "kite/foundation/Ref.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kite {

// Slots 0 to num-1 of arr hold retained, non-null objects.
struct ktArray {
    int32_t num;
    int32_t max;
    Ref** arr;
};

// New array with room for capacity objects (0 gives 7); null when the
// storage cannot be allocated.
ktArray* ktArrayNew(ssize_t capacity);
// Releases every object (last first), frees the array and nulls the pointer.
void ktArrayFree(ktArray*& arr);
// Releases every object, last first; the capacity stays.
void ktArrayRemoveAllObjects(ktArray* arr);
// False (array unchanged) when the storage cannot grow.
bool ktArrayDoubleCapacity(ktArray* arr);
bool ktArrayEnsureExtraCapacity(ktArray* arr, ssize_t extra);
void ktArrayShrink(ktArray* arr);

// First index holding exactly this pointer, -1 (all ones) when absent.
ssize_t ktArrayGetIndexOfObject(const ktArray* arr, const Ref* object);
bool ktArrayContainsObject(const ktArray* arr, const Ref* object);

// Appends without growing: the caller has made room. Refused (with an error)
// when there is none or the object is null.
void ktArrayAppendObject(ktArray* arr, Ref* object);
void ktArrayAppendObjectWithResize(ktArray* arr, Ref* object);
void ktArrayAppendArray(ktArray* arr, const ktArray* other);
void ktArrayAppendArrayWithResize(ktArray* arr, const ktArray* other);
// Index from 0 to num.
void ktArrayInsertObjectAtIndex(ktArray* arr, Ref* object, ssize_t index);
void ktArraySwapObjectsAtIndexes(ktArray* arr, ssize_t index1, ssize_t index2);

// Removes the slot and closes the gap, releasing the object when asked.
void ktArrayRemoveObjectAtIndex(ktArray* arr, ssize_t index, bool releaseObj = true);
// Releases the object and moves the last object into its slot.
void ktArrayFastRemoveObjectAtIndex(ktArray* arr, ssize_t index);
void ktArrayFastRemoveObject(ktArray* arr, Ref* object);
void ktArrayRemoveObject(ktArray* arr, Ref* object, bool releaseObj = true);
// Removes (and releases) the first occurrence of each object of other.
void ktArrayRemoveArray(ktArray* arr, const ktArray* other);

class __Array : public Ref, public Clonable {
public:
    ~__Array() override;

    static __Array* create();
    static __Array* createWithCapacity(ssize_t capacity);
    static __Array* createWithObject(Ref* object);
    static __Array* createWithArray(const __Array* other);
    // One __String per element of a property-list array file (the element's
    // Value::asString; containers give empty strings).
    static __Array* createWithContentsOfFile(const std::string& path);

    ssize_t count() const { return _data->num; }
    ssize_t capacity() const { return _data->max; }
    // Null (with an error) for an index outside the array.
    Ref* objectAtIndex(ssize_t index) const;
    Ref* lastObject() const;
    ssize_t indexOfObject(const Ref* object) const { return ktArrayGetIndexOfObject(_data, object); }
    bool containsObject(const Ref* object) const { return ktArrayContainsObject(_data, object); }
    Ref* randomObject() const;
    // Same pointers at every index of this array; an other array with more
    // objects can compare equal, one with fewer cannot.
    bool isEqualToArray(const __Array* other) const;

    void addObject(Ref* object);
    void addObjectsFromArray(const __Array* other);
    void insertObject(Ref* object, ssize_t index);

    void removeLastObject(bool releaseObj = true);
    void removeObject(Ref* object, bool releaseObj = true);
    void removeObjectAtIndex(ssize_t index, bool releaseObj = true);
    void removeObjectsInArray(const __Array* other);
    void removeAllObjects();
    void fastRemoveObjectAtIndex(ssize_t index);
    void fastRemoveObject(Ref* object);

    void exchangeObject(Ref* object1, Ref* object2);
    void exchangeObjectAtIndex(ssize_t index1, ssize_t index2);
    // Puts object at index; the object it replaces is removed, released when asked.
    void replaceObjectAtIndex(ssize_t index, Ref* object, bool releaseObj = true);
    void reverseObjects();
    void reduceMemoryFootprint();

    virtual void acceptVisitor(DataVisitor& visitor);
    __Array* clone() const override;

private:
    explicit __Array(ktArray* data);
    static __Array* createWithStorage(ssize_t capacity);

    ktArray* _data;
};

} // namespace kite
