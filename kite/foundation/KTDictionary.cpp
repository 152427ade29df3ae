/*
 * Keeps retained objects in a linked list in insertion order and finds them through a hash map
 * from key to list iterator. Only one of the two maps is filled, chosen by the kind of the first
 * key stored, and it must change together with the list. This relies on list iterators staying
 * valid while other elements are added or erased. Objects are released last, once list and map
 * agree, because a destructor may call back into the dictionary.
 */
#include "kite/foundation/KTDictionary.h"

#include "kite/foundation/Log.h"

#include <utility>

namespace kite {

__Dictionary::~__Dictionary()
{
    removeAllObjects();
}

__Dictionary* __Dictionary::create()
{
    auto* dict = new __Dictionary();
    dict->autorelease();
    return dict;
}

// The first call settles the key kind; later ones only compare with it. Removing objects does not
// reset it, so an emptied dictionary still refuses keys of the other kind.
bool __Dictionary::fixType(DictType type, const char* caller)
{
    if (_type == DictType::UNDEFINED) {
        _type = type;
    }
    if (_type != type) {
        cpp_log("error", "__Dictionary::%s: the dictionary holds %s keys\n", caller,
                _type == DictType::STRING_KEY ? "string" : "integer");
        return false;
    }
    return true;
}

// Expects the key kind to be fixed, the key to be absent and the object to be retained already. If
// the key were still mapped, emplace would keep the old iterator and the new element could not be
// found.
void __Dictionary::storeNew(Ref* object, const std::string& strKey, int intKey)
{
    auto it = _elements.insert(_elements.end(), Element{strKey, intKey, object});
    if (_type == DictType::STRING_KEY) {
        _byString.emplace(strKey, it);
    } else {
        _byInt.emplace(intKey, it);
    }
}

void __Dictionary::setObject(Ref* object, const std::string& key)
{
    // Tested before fixType, so a refused null object does not settle the key kind.
    if (object == nullptr) {
        cpp_log("error", "__Dictionary::setObject: null object for key %s\n", key.c_str());
        return;
    }
    if (!fixType(DictType::STRING_KEY, "setObject")) {
        return;
    }
    auto found = _byString.find(key);
    if (found == _byString.end()) {
        object->retain();
        storeNew(object, key, 0);
        return;
    }
    Ref* old = found->second->object;
    if (old == object) {
        return;
    }
    // The replaced entry goes and a new one is added at the end; the old
    // object is released only once the dictionary is consistent again.
    object->retain();
    _elements.erase(found->second);
    _byString.erase(found);
    storeNew(object, key, 0);
    old->release();
}

void __Dictionary::setObject(Ref* object, int key)
{
    if (object == nullptr) {
        cpp_log("error", "__Dictionary::setObject: null object for key %d\n", key);
        return;
    }
    if (!fixType(DictType::INT_KEY, "setObject")) {
        return;
    }
    auto found = _byInt.find(key);
    if (found == _byInt.end()) {
        object->retain();
        storeNew(object, std::string(), key);
        return;
    }
    Ref* old = found->second->object;
    if (old == object) {
        return;
    }
    // Retained before the old object goes, as releasing that one could otherwise destroy the new
    // one too. The list element is erased first because its iterator is read from the map entry.
    object->retain();
    _elements.erase(found->second);
    _byInt.erase(found);
    storeNew(object, std::string(), key);
    old->release();
}

Ref* __Dictionary::objectForKey(const std::string& key) const
{
    if (_type != DictType::STRING_KEY) {
        return nullptr;
    }
    auto found = _byString.find(key);
    return found == _byString.end() ? nullptr : found->second->object;
}

void __Dictionary::removeObjectForKey(const std::string& key)
{
    if (_type != DictType::STRING_KEY) {
        return;
    }
    auto found = _byString.find(key);
    if (found == _byString.end()) {
        return;
    }
    // Copied out because the element is gone by the time of the release.
    Ref* object = found->second->object;
    _elements.erase(found->second);
    _byString.erase(found);
    object->release();
}

void __Dictionary::removeAllObjects()
{
    // Empty the dictionary first, then release in insertion order: a
    // destructor that reaches back into it finds it empty.
    ElementList elements;
    elements.swap(_elements);
    _byString.clear();
    _byInt.clear();
    for (Element& element : elements) {
        element.object->release();
    }
}

void __Dictionary::acceptVisitor(DataVisitor& visitor)
{
    visitor.visit(this);
}

// Keeps insertion order. When nothing is cloned the copy's key kind stays undefined, even if this
// dictionary's is fixed.
__Dictionary* __Dictionary::clone() const
{
    __Dictionary* copy = create();
    for (const Element& element : _elements) {
        auto* clonable = dynamic_cast<Clonable*>(element.object);
        if (clonable == nullptr) {
            continue;
        }
        auto* cloned = dynamic_cast<Ref*>(clonable->clone());
        if (cloned == nullptr) {
            continue;
        }
        if (_type == DictType::STRING_KEY) {
            copy->setObject(cloned, element.strKey);
        } else {
            copy->setObject(cloned, element.intKey);
        }
    }
    return copy;
}

} // namespace kite
