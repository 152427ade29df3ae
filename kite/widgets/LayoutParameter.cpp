/*
 * Creates layout parameters and copies them. The base class's clone fixes the order:
 * createCloneInstance makes a blank object of the right class, then copyProperties fills it from
 * the source. A subclass with fields of its own has to override both, or its clones lose the class
 * or the values.
 */
#include "kite/widgets/LayoutParameter.h"

namespace kite::ui {

const Margin Margin::ZERO = Margin();

namespace {

template <class T>
T* createAutoreleased()
{
    auto* parameter = new T();
    parameter->autorelease();
    return parameter;
}

} // namespace

LayoutParameter* LayoutParameter::create()
{
    return createAutoreleased<LayoutParameter>();
}

LayoutParameter* LayoutParameter::clone()
{
    LayoutParameter* copy = createCloneInstance();
    if (copy != nullptr) {
        copy->copyProperties(this);
    }
    return copy;
}

LayoutParameter* LayoutParameter::createCloneInstance()
{
    return LayoutParameter::create();
}

void LayoutParameter::copyProperties(LayoutParameter* model)
{
    if (model != nullptr) {
        _margin = model->_margin;
    }
}

LinearLayoutParameter* LinearLayoutParameter::create()
{
    return createAutoreleased<LinearLayoutParameter>();
}

LayoutParameter* LinearLayoutParameter::createCloneInstance()
{
    return LinearLayoutParameter::create();
}

// The base call copies the margin from a model of any class; the gravity follows only if the model
// is linear too.
void LinearLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    if (auto* linear = dynamic_cast<LinearLayoutParameter*>(model)) {
        setGravity(linear->_linearGravity);
    }
}

RelativeLayoutParameter* RelativeLayoutParameter::create()
{
    return createAutoreleased<RelativeLayoutParameter>();
}

LayoutParameter* RelativeLayoutParameter::createCloneInstance()
{
    return RelativeLayoutParameter::create();
}

void RelativeLayoutParameter::copyProperties(LayoutParameter* model)
{
    LayoutParameter::copyProperties(model);
    if (auto* relative = dynamic_cast<RelativeLayoutParameter*>(model)) {
        setAlign(relative->_relativeAlign);
        // A clone answers to the same relative name as its source. The placed flag is left out, as
        // it belongs to a running layout.
        setRelativeName(relative->_relativeLayoutName);
        setRelativeToWidgetName(relative->_relativeWidgetName);
    }
}

} // namespace kite::ui
