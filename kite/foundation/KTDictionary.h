#pragma once
// __Dictionary: a reference-counted hash of retained objects by string key
// (or by integer key). The first setObject fixes the key kind for good.

#include "kite/foundation/DataVisitor.h"
#include "kite/foundation/Ref.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace kite {

class __Dictionary : public Ref, public Clonable {
public:
    enum class DictType : int32_t {
        UNDEFINED = 0,
        STRING_KEY = 1,
        INT_KEY = 2,
    };

    __Dictionary() = default;
    ~__Dictionary() override;

    static __Dictionary* create();

    // Stores object (retained) under key; an object stored there before is
    // released once, and storing the same object again changes nothing.
    // Refused with an error for a null object or a key of the other kind.
    void setObject(Ref* object, const std::string& key);
    void setObject(Ref* object, int key);

    // Null when absent (or on a dictionary of integer keys).
    Ref* objectForKey(const std::string& key) const;
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();

    DictType getType() const { return _type; }

    virtual void acceptVisitor(DataVisitor& visitor);
    // A new autoreleased dictionary holding clones of the clonable objects
    // under the same keys; other objects are left out.
    __Dictionary* clone() const override;

private:
    struct Element {
        std::string strKey;  // full key; empty for integer keys
        int intKey = 0;
        Ref* object = nullptr;
    };
    using ElementList = std::list<Element>;  // insertion order

    bool fixType(DictType type, const char* caller);
    void storeNew(Ref* object, const std::string& strKey, int intKey);

    ElementList _elements;
    std::unordered_map<std::string, ElementList::iterator> _byString;
    std::unordered_map<int, ElementList::iterator> _byInt;
    DictType _type = DictType::UNDEFINED;
};

} // namespace kite
