/*
 * Wraps a bool, int, float or double in a Ref so that it can be stored in containers that retain
 * their objects. Each class follows the same pattern: create() builds and autoreleases a box, and
 * clone() goes back through create(). The value is set in the constructor and has no setter, so
 * one box can sit in several containers without one holder changing it for another.
 */
#pragma once
// Reference-counted boxes of one scalar: create() gives a new autoreleased
// box, getValue() its value, clone() a new autoreleased box with the same value.

#include "kite/foundation/DataVisitor.h"
#include "kite/foundation/Ref.h"

namespace kite {

class __Bool : public Ref, public Clonable {
public:
    explicit __Bool(bool value) : _value(value) {}

    static __Bool* create(bool value)
    {
        auto* box = new __Bool(value);
        // The caller does not own the box: to keep it, retain it or put it in a container that
        // does.
        box->autorelease();
        return box;
    }

    bool getValue() const { return _value; }

    // Written out in each class so that this has the concrete box type when the visit call is
    // resolved.
    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    // Returns the concrete type, so a caller holding a __Bool needs no cast.
    __Bool* clone() const override { return create(_value); }

private:
    bool _value;
};

class __Integer : public Ref, public Clonable {
public:
    explicit __Integer(int value) : _value(value) {}

    static __Integer* create(int value)
    {
        auto* box = new __Integer(value);
        box->autorelease();
        return box;
    }

    int getValue() const { return _value; }

    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __Integer* clone() const override { return create(_value); }

private:
    int _value;
};

class __Float : public Ref, public Clonable {
public:
    explicit __Float(float value) : _value(value) {}

    static __Float* create(float value)
    {
        auto* box = new __Float(value);
        box->autorelease();
        return box;
    }

    float getValue() const { return _value; }

    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __Float* clone() const override { return create(_value); }

private:
    float _value;
};

class __Double : public Ref, public Clonable {
public:
    explicit __Double(double value) : _value(value) {}

    static __Double* create(double value)
    {
        auto* box = new __Double(value);
        box->autorelease();
        return box;
    }

    double getValue() const { return _value; }

    virtual void acceptVisitor(DataVisitor& visitor) { visitor.visit(this); }
    __Double* clone() const override { return create(_value); }

private:
    double _value;
};

} // namespace kite
