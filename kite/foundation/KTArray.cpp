/*
 * Keeps retained Ref pointers in a packed C block that grows by doubling, and wraps that block in
 * the reference-counted __Array. The free functions do the storage work; the __Array methods
 * mostly forward to them with _data, adding null checks and autoreleased creation. Storing an
 * object retains it once per slot, and removing it gives that count back unless the caller asks
 * otherwise. Objects are matched by address, not by content. Slots are settled before an object is
 * released, since the release can run a destructor that uses the array again.
 */
#include "kite/foundation/KTArray.h"

#include "kite/foundation/ContainerFiles.h"
#include "kite/foundation/KTString.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/Value.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace kite {

namespace {

constexpr int32_t kDefaultCapacity = 7;

// Accepts the filled slots only. The index stays an ssize_t, so a large or negative value is
// compared as it is and not cut to 32 bits first. Insertion has its own check because it also
// takes index num.
bool validIndex(const ktArray* arr, ssize_t index)
{
    return index >= 0 && index < arr->num;
}

bool resizeStorage(ktArray* arr, int32_t newMax)
{
    // The result goes into a local first: when realloc fails the old block is still valid and arr
    // must keep pointing to it. Added slots are not zeroed, which is fine while readers stay below
    // num.
    auto* storage = static_cast<Ref**>(std::realloc(arr->arr, sizeof(Ref*) * static_cast<size_t>(newMax)));
    if (storage == nullptr) {
        cpp_log("error", "ktArray: cannot allocate room for %d objects\n", newMax);
        return false;
    }
    arr->arr = storage;
    arr->max = newMax;
    return true;
}

// Takes the object out of slot index, closing the gap; returns it.
Ref* takeObjectAtIndex(ktArray* arr, ssize_t index)
{
    Ref* object = arr->arr[index];
    --arr->num;
    // num is already one lower here, so this counts the objects behind the gap. With 5 objects and
    // index 1, num becomes 4 and slots 2 to 4 move down to 1 to 3. The object is not released; its
    // count passes to the caller.
    const ssize_t remaining = arr->num - index;
    if (remaining > 0) {
        std::memmove(&arr->arr[index], &arr->arr[index + 1], sizeof(Ref*) * static_cast<size_t>(remaining));
    }
    arr->arr[arr->num] = nullptr;
    return object;
}

} // namespace

// ---- ktArray --------------------------------------------------------------

ktArray* ktArrayNew(ssize_t capacity)
{
    if (capacity <= 0) {
        capacity = kDefaultCapacity;
    }
    // max is an int32_t, so a larger capacity would be cut by the cast below.
    if (capacity > INT32_MAX) {
        cpp_log("error", "ktArrayNew: capacity %zd too large\n", capacity);
        return nullptr;
    }
    auto* arr = static_cast<ktArray*>(std::malloc(sizeof(ktArray)));
    if (arr == nullptr) {
        cpp_log("error", "ktArrayNew: out of memory\n");
        return nullptr;
    }
    arr->num = 0;
    arr->max = static_cast<int32_t>(capacity);
    arr->arr = static_cast<Ref**>(std::calloc(static_cast<size_t>(capacity), sizeof(Ref*)));
    if (arr->arr == nullptr) {
        cpp_log("error", "ktArrayNew: cannot allocate room for %zd objects\n", capacity);
        std::free(arr);
        return nullptr;
    }
    return arr;
}

// The storage is freed only after the objects are released, so a destructor that still reaches the
// array finds a valid, shrinking one. A null pointer is accepted and ignored.
void ktArrayFree(ktArray*& arr)
{
    if (arr == nullptr) {
        return;
    }
    ktArrayRemoveAllObjects(arr);
    std::free(arr->arr);
    std::free(arr);
    arr = nullptr;
}

void ktArrayRemoveAllObjects(ktArray* arr)
{
    // Last first; each object leaves the array before it is released, so a
    // destructor never sees a slot it has already given up.
    while (arr->num > 0) {
        // num is read afresh on each pass, so an object that a destructor appends meanwhile is
        // released too.
        --arr->num;
        Ref* object = arr->arr[arr->num];
        arr->arr[arr->num] = nullptr;
        KT_SAFE_RELEASE(object);
    }
}

bool ktArrayDoubleCapacity(ktArray* arr)
{
    // Checked before multiplying, as doubling anything above 1073741823 would overflow int32_t. A
    // capacity of 0 cannot double either and goes to 1 below.
    if (arr->max > INT32_MAX / 2) {
        cpp_log("error", "ktArray: capacity %d cannot double\n", arr->max);
        return false;
    }
    return resizeStorage(arr, arr->max > 0 ? arr->max * 2 : 1);
}

bool ktArrayEnsureExtraCapacity(ktArray* arr, ssize_t extra)
{
    if (extra < 0) {
        return true;
    }
    // Doubles until the extra objects fit: with 7 of 7 slots used and 10 extra, 17 are needed and
    // the capacity goes 7, 14, 28. If a later doubling fails, the growth made so far stays and the
    // objects are untouched.
    while (static_cast<ssize_t>(arr->max) < static_cast<ssize_t>(arr->num) + extra) {
        if (!ktArrayDoubleCapacity(arr)) {
            return false;
        }
    }
    return true;
}

void ktArrayShrink(ktArray* arr)
{
    // An empty array shrinks to one slot, not zero, so realloc is not asked for a block of size 0.
    // The second test skips an array already in that state. When the reallocation fails the array
    // simply keeps its larger block.
    if (arr->max > arr->num && !(arr->num == 0 && arr->max == 1)) {
        resizeStorage(arr, arr->num > 0 ? arr->num : 1);
    }
}

ssize_t ktArrayGetIndexOfObject(const ktArray* arr, const Ref* object)
{
    for (int32_t i = 0; i < arr->num; ++i) {
        if (arr->arr[i] == object) {
            return i;
        }
    }
    return -1;
}

bool ktArrayContainsObject(const ktArray* arr, const Ref* object)
{
    return ktArrayGetIndexOfObject(arr, object) != -1;
}

void ktArrayAppendObject(ktArray* arr, Ref* object)
{
    if (object == nullptr) {
        cpp_log("error", "ktArrayAppendObject: null object\n");
        return;
    }
    if (arr->num >= arr->max) {
        cpp_log("error", "ktArrayAppendObject: no room (capacity %d)\n", arr->max);
        return;
    }
    // The array's own count on the object. Appending the same object twice takes two slots and two
    // counts.
    object->retain();
    arr->arr[arr->num] = object;
    ++arr->num;
}

void ktArrayAppendObjectWithResize(ktArray* arr, Ref* object)
{
    if (ktArrayEnsureExtraCapacity(arr, 1)) {
        ktArrayAppendObject(arr, object);
    }
}

void ktArrayAppendArray(ktArray* arr, const ktArray* other)
{
    const int32_t count = other->num;  // fixed first: other may be arr itself
    // Room for the whole of other is checked before the first append, so a refusal never leaves
    // part of it behind.
    if (static_cast<ssize_t>(arr->num) + count > arr->max) {
        cpp_log("error", "ktArrayAppendArray: no room (capacity %d)\n", arr->max);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        ktArrayAppendObject(arr, other->arr[i]);
    }
}

// Works with other being arr itself: growth may move the block, but the append reads other->arr
// afterwards, and [A, B] becomes [A, B, A, B].
void ktArrayAppendArrayWithResize(ktArray* arr, const ktArray* other)
{
    if (ktArrayEnsureExtraCapacity(arr, other->num)) {
        ktArrayAppendArray(arr, other);
    }
}

void ktArrayInsertObjectAtIndex(ktArray* arr, Ref* object, ssize_t index)
{
    if (object == nullptr || index < 0 || index > arr->num) {
        cpp_log("error", "ktArrayInsertObjectAtIndex: %s at index %zd (count %d)\n",
                object ? "object" : "null object", index, arr->num);
        return;
    }
    // Growth comes before the shift and the retain, so a failure leaves both the slots and the
    // object's count unchanged.
    if (!ktArrayEnsureExtraCapacity(arr, 1)) {
        return;
    }
    // With 5 objects and index 2, slots 2 to 4 move up to 3 to 5. Index num moves nothing and the
    // insertion is an append.
    const ssize_t moving = arr->num - index;
    if (moving > 0) {
        std::memmove(&arr->arr[index + 1], &arr->arr[index], sizeof(Ref*) * static_cast<size_t>(moving));
    }
    object->retain();
    arr->arr[index] = object;
    ++arr->num;
}

void ktArraySwapObjectsAtIndexes(ktArray* arr, ssize_t index1, ssize_t index2)
{
    if (!validIndex(arr, index1) || !validIndex(arr, index2)) {
        cpp_log("error", "ktArraySwapObjectsAtIndexes: index %zd or %zd out of range (count %d)\n",
                index1, index2, arr->num);
        return;
    }
    std::swap(arr->arr[index1], arr->arr[index2]);
}

void ktArrayRemoveObjectAtIndex(ktArray* arr, ssize_t index, bool releaseObj)
{
    if (!validIndex(arr, index)) {
        cpp_log("error", "ktArrayRemoveObjectAtIndex: index %zd out of range (count %d)\n", index, arr->num);
        return;
    }
    Ref* object = takeObjectAtIndex(arr, index);
    if (releaseObj) {
        KT_SAFE_RELEASE(object);
    }
}

void ktArrayFastRemoveObjectAtIndex(ktArray* arr, ssize_t index)
{
    if (!validIndex(arr, index)) {
        cpp_log("error", "ktArrayFastRemoveObjectAtIndex: index %zd out of range (count %d)\n", index, arr->num);
        return;
    }
    // Takes constant time but changes the order: removing index 1 from [A, B, C, D] gives [A, D,
    // C]. For the last index the slot is copied onto itself and then cleared.
    Ref* object = arr->arr[index];
    --arr->num;
    arr->arr[index] = arr->arr[arr->num];
    arr->arr[arr->num] = nullptr;
    KT_SAFE_RELEASE(object);
}

void ktArrayFastRemoveObject(ktArray* arr, Ref* object)
{
    ssize_t index = ktArrayGetIndexOfObject(arr, object);
    if (index != -1) {
        ktArrayFastRemoveObjectAtIndex(arr, index);
    }
}

// Removes the first occurrence only, and quietly does nothing when the object is absent. With
// releaseObj false the array's count is not dropped, so the caller takes it over and must release
// it.
void ktArrayRemoveObject(ktArray* arr, Ref* object, bool releaseObj)
{
    ssize_t index = ktArrayGetIndexOfObject(arr, object);
    if (index != -1) {
        ktArrayRemoveObjectAtIndex(arr, index, releaseObj);
    }
}

void ktArrayRemoveArray(ktArray* arr, const ktArray* other)
{
    // Walk a copy: other may be arr itself.
    std::vector<Ref*> objects(other->arr, other->arr + other->num);
    // Each entry of other removes one occurrence: [A, B, A] less [A] leaves [B, A], less [A, A]
    // leaves [B]. The copied pointers are only compared, so one whose object was destroyed by an
    // earlier pass is not followed.
    for (Ref* object : objects) {
        ktArrayRemoveObject(arr, object, true);
    }
}

// ---- __Array --------------------------------------------------------------

__Array::__Array(ktArray* data)
    : _data(data)
{
}

__Array::~__Array()
{
    ktArrayFree(_data);
}

// The new __Array owns the storage and frees it in its destructor. The result is autoreleased, so
// a caller that keeps it must retain it.
__Array* __Array::createWithStorage(ssize_t capacity)
{
    ktArray* data = ktArrayNew(capacity);
    if (data == nullptr) {
        return nullptr;
    }
    auto* array = new __Array(data);
    array->autorelease();
    return array;
}

__Array* __Array::create()
{
    return createWithStorage(kDefaultCapacity);
}

__Array* __Array::createWithCapacity(ssize_t capacity)
{
    return createWithStorage(capacity);
}

__Array* __Array::createWithObject(Ref* object)
{
    __Array* array = createWithStorage(kDefaultCapacity);
    if (array != nullptr) {
        array->addObject(object);
    }
    return array;
}

// Goes through clone(), so the result holds copies, not the same objects, and can be shorter than
// other when some are not Clonable. Null gives an empty array.
__Array* __Array::createWithArray(const __Array* other)
{
    return other != nullptr ? other->clone() : create();
}

__Array* __Array::createWithContentsOfFile(const std::string& path)
{
    ValueVector values = readContainerFileValueVector(path);
    // An empty list asks for capacity 0, which ktArrayNew turns into 7, so the result is an empty
    // array and not null.
    __Array* array = createWithStorage(static_cast<ssize_t>(values.size()));
    if (array == nullptr) {
        return nullptr;
    }
    for (const Value& value : values) {
        array->addObject(__String::create(value.asString()));
    }
    return array;
}

Ref* __Array::objectAtIndex(ssize_t index) const
{
    if (!validIndex(_data, index)) {
        cpp_log("error", "__Array::objectAtIndex: index %zd out of range (count %d)\n", index, _data->num);
        return nullptr;
    }
    return _data->arr[index];
}

Ref* __Array::lastObject() const
{
    return _data->num > 0 ? _data->arr[_data->num - 1] : nullptr;
}

Ref* __Array::randomObject() const
{
    if (_data->num == 0) {
        return nullptr;
    }
    // Scales to 0 to 1, where 1 would give an index past the end and is folded to 0. With 4
    // objects, r = 0.6 gives 2.4 and so index 2.
    float r = static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
    if (r == 1.0f) {
        r = 0.0f;
    }
    auto index = static_cast<ssize_t>(static_cast<float>(_data->num) * r);
    if (index >= _data->num) {
        // Float rounding can reach the count just below r = 1.
        index = _data->num - 1;
    }
    return _data->arr[index];
}

// The test is one-way: [A, B] equals [A, B, C] but not the reverse, and an empty array equals any
// non-null one.
bool __Array::isEqualToArray(const __Array* other) const
{
    if (other == nullptr || other->_data->num < _data->num) {
        return false;
    }
    for (int32_t i = 0; i < _data->num; ++i) {
        if (_data->arr[i] != other->_data->arr[i]) {
            return false;
        }
    }
    return true;
}

void __Array::addObject(Ref* object)
{
    ktArrayAppendObjectWithResize(_data, object);
}

void __Array::addObjectsFromArray(const __Array* other)
{
    if (other != nullptr) {
        ktArrayAppendArrayWithResize(_data, other->_data);
    }
}

void __Array::insertObject(Ref* object, ssize_t index)
{
    ktArrayInsertObjectAtIndex(_data, object, index);
}

void __Array::removeLastObject(bool releaseObj)
{
    // Tested here so that an empty array is a quiet no-op; the index function would log an error.
    if (_data->num > 0) {
        ktArrayRemoveObjectAtIndex(_data, _data->num - 1, releaseObj);
    }
}

void __Array::removeObject(Ref* object, bool releaseObj)
{
    ktArrayRemoveObject(_data, object, releaseObj);
}

void __Array::removeObjectAtIndex(ssize_t index, bool releaseObj)
{
    ktArrayRemoveObjectAtIndex(_data, index, releaseObj);
}

void __Array::removeObjectsInArray(const __Array* other)
{
    if (other != nullptr) {
        ktArrayRemoveArray(_data, other->_data);
    }
}

void __Array::removeAllObjects()
{
    ktArrayRemoveAllObjects(_data);
}

void __Array::fastRemoveObjectAtIndex(ssize_t index)
{
    ktArrayFastRemoveObjectAtIndex(_data, index);
}

void __Array::fastRemoveObject(Ref* object)
{
    ktArrayFastRemoveObject(_data, object);
}

// Swaps the first occurrence of each object, and does nothing when either is absent.
void __Array::exchangeObject(Ref* object1, Ref* object2)
{
    ssize_t index1 = ktArrayGetIndexOfObject(_data, object1);
    ssize_t index2 = ktArrayGetIndexOfObject(_data, object2);
    if (index1 != -1 && index2 != -1) {
        ktArraySwapObjectsAtIndexes(_data, index1, index2);
    }
}

void __Array::exchangeObjectAtIndex(ssize_t index1, ssize_t index2)
{
    ktArraySwapObjectsAtIndexes(_data, index1, index2);
}

void __Array::replaceObjectAtIndex(ssize_t index, Ref* object, bool releaseObj)
{
    if (object == nullptr || !validIndex(_data, index)) {
        cpp_log("error", "__Array::replaceObjectAtIndex: %s at index %zd (count %d)\n",
                object ? "object" : "null object", index, _data->num);
        return;
    }
    // Inserting first pushes the old object to index + 1, where it is then removed. The new object
    // is thus retained before the old one is released, which matters when they are the same. A
    // full array doubles for this, although its count ends unchanged.
    ktArrayInsertObjectAtIndex(_data, object, index);
    if (_data->arr[index] == object) {
        ktArrayRemoveObjectAtIndex(_data, index + 1, releaseObj);
    }
}

void __Array::reverseObjects()
{
    const int32_t count = _data->num;
    if (count < 2) {
        return;
    }
    // Swaps pairs from the ends inwards: for 5 objects 0 with 4 and 1 with 3, leaving the middle
    // one in place.
    for (int32_t i = 0; i < count / 2; ++i) {
        ktArraySwapObjectsAtIndexes(_data, i, count - 1 - i);
    }
}

void __Array::reduceMemoryFootprint()
{
    ktArrayShrink(_data);
}

void __Array::acceptVisitor(DataVisitor& visitor)
{
    visitor.visit(this);
}

__Array* __Array::clone() const
{
    // An empty source asks for 1 slot, since 0 would give the default of 7.
    __Array* copy = createWithStorage(_data->num > 0 ? _data->num : 1);
    if (copy == nullptr) {
        return nullptr;
    }
    for (int32_t i = 0; i < _data->num; ++i) {
        Ref* object = _data->arr[i];
        if (object == nullptr) {
            break;
        }
        // Objects that are not Clonable are skipped, so later ones move to lower indexes in the
        // copy. The clone is cast back to Ref because the array stores and retains Ref pointers.
        auto* clonable = dynamic_cast<Clonable*>(object);
        if (clonable == nullptr) {
            continue;
        }
        if (auto* cloned = dynamic_cast<Ref*>(clonable->clone())) {
            copy->addObject(cloned);
        }
    }
    return copy;
}

} // namespace kite
