#pragma once
// A one-by-one touch listener that hands each touch to a layer's own touch
// handlers (the controls and the scroll view listen this way).

#include "kite/foundation/EventListenerTouch.h"
#include "kite/scene/Layer.h"

namespace kite::extension {

inline EventListenerTouchOneByOne* makeTouchForwarder(Layer* layer)
{
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [layer](Touch* t, Event* e) { return layer->onTouchBegan(t, e); };
    listener->onTouchMoved = [layer](Touch* t, Event* e) { layer->onTouchMoved(t, e); };
    listener->onTouchEnded = [layer](Touch* t, Event* e) { layer->onTouchEnded(t, e); };
    listener->onTouchCancelled = [layer](Touch* t, Event* e) { layer->onTouchCancelled(t, e); };
    return listener;
}

} // namespace kite::extension
