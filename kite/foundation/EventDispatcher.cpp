/*
 * Files listeners by ID and passes events to those under the matching ID, in priority order, until
 * one stops the event. Adding or moving a listener only marks its ID dirty; the sort waits until
 * an event for that ID arrives. The depth counter _inDispatch governs changes to the lists: at
 * depth 0 they are made at once, while during a dispatch an added listener waits in
 * _toAddedListeners and a removed one is only unregistered. The outermost dispatch then sweeps the
 * unregistered entries and files the queue. Each entry in a list or in the queue owns one
 * reference to its listener.
 */
#include "kite/foundation/EventDispatcher.h"

#include "kite/foundation/Event.h"
#include "kite/foundation/EventAcceleration.h"
#include "kite/foundation/EventCustom.h"
#include "kite/foundation/EventFocus.h"
#include "kite/foundation/EventKeyboard.h"
#include "kite/foundation/EventListenerAcceleration.h"
#include "kite/foundation/EventListenerCustom.h"
#include "kite/foundation/EventListenerFocus.h"
#include "kite/foundation/EventListenerKeyboard.h"
#include "kite/foundation/EventListenerMouse.h"
#include "kite/foundation/EventListenerTouch.h"
#include "kite/foundation/EventMouse.h"
#include "kite/foundation/EventNode.h"
#include "kite/foundation/EventTouch.h"
#include "kite/foundation/Log.h"
#include "kite/foundation/LogQuote.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace kite {

namespace {

// Starting capacities only: a list or the queue that outgrows them reallocates as usual.
constexpr size_t kListCapacity = 100;
constexpr size_t kQueueCapacity = 50;

const char* const kInternalForeground = "event_come_to_foreground";
const char* const kInternalBackground = "event_come_to_background";
const char* const kFontAtlasPurgeTextures = "__kt_FontAtlasPurgeTextures";

// A listener hears only the events of its own kind, whatever ID it was filed
// under: a custom listener named like a built-in ID, or a custom event named
// like one, must not reach a callback that expects another event class.
bool listenerFitsEvent(const EventListener* listener, Event::Type eventType)
{
    switch (eventType) {
    case Event::Type::KEYBOARD:
        return listener->getType() == EventListener::Type::KEYBOARD;
    case Event::Type::ACCELERATION:
        return listener->getType() == EventListener::Type::ACCELERATION;
    case Event::Type::MOUSE:
        return listener->getType() == EventListener::Type::MOUSE;
    case Event::Type::FOCUS:
        return listener->getType() == EventListener::Type::FOCUS;
    case Event::Type::CUSTOM:
        return listener->getType() == EventListener::Type::CUSTOM;
    // Touch events end here too. dispatchTouchEvent checks the listener type itself, because one
    // touch event serves two kinds of listener.
    default:
        return false;
    }
}

// Asked again right before each call, so a listener that an earlier callback disabled, paused or
// removed is skipped in the same dispatch.
bool isEligible(const EventListener* listener)
{
    return listener->isEnabled() && !listener->isPaused() && listener->isRegistered();
}

// Gives up one reference per entry, so a pointer that appears twice, as the tombstone can, is
// released twice. Callers pass a local list, so a destructor that calls back into the dispatcher
// does not disturb a list being walked.
void releaseAll(std::vector<EventListener*>& listeners)
{
    for (EventListener* listener : listeners) {
        listener->release();
    }
    listeners.clear();
}

// Takes the list slot of a listener that was removed during a dispatch and
// added again before the dispatch ended: never registered, never called, swept
// like any removed listener.
class Tombstone : public EventListener {
public:
    Tombstone()
    {
        // Without a callback, node or registration it fails isEligible wherever it stands. INT_MAX
        // sorts it to the end of a fixed list, and having no node ranks it 0, the lowest, in a
        // scene-graph list.
        EventListener::init(Type::UNKNOWN, ListenerID(), nullptr);
        _fixedPriority = INT_MAX;
    }
    bool checkAvailable() override { return false; }
    EventListener* clone() override { return nullptr; }
};

} // namespace

// ---- ListenerGroup --------------------------------------------------------

bool EventDispatcher::ListenerGroup::empty() const
{
    // A list that was never created and one that has been emptied count the same.
    return (!fixedListeners || fixedListeners->empty())
        && (!sceneGraphListeners || sceneGraphListeners->empty());
}

// The priority alone picks the list: 0 means scene graph, any other value means fixed. It must
// therefore be set on the listener before it is filed.
void EventDispatcher::ListenerGroup::push_back(EventListener* listener)
{
    std::unique_ptr<ListenerList>& list =
        listener->getFixedPriority() == 0 ? sceneGraphListeners : fixedListeners;
    if (!list) {
        list = std::make_unique<ListenerList>();
        list->reserve(kListCapacity);
    }
    list->push_back(listener);
}

// Orders NaN before every number and treats two NaNs as equal: (NaN, 1) gives true, (1, NaN) and
// (NaN, NaN) give false. With a plain a < b, NaN would seem equivalent to every number, which
// breaks the strict weak ordering that sorted containers rely on.
bool EventDispatcher::GlobalZLess::operator()(float a, float b) const
{
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN) {
        return aNaN && !bNaN;
    }
    return a < b;
}

// ---- construction ---------------------------------------------------------

EventDispatcher::EventDispatcher()
    : _inDispatch(0),
      _isEnabled(false),
      _nodePriorityIndex(0),
      _tombstone(nullptr)
{
    // _isEnabled starts false, so dispatchEvent drops events until the dispatcher is enabled.
    // Listeners can be added before that.
    _toAddedListeners.reserve(kQueueCapacity);
    // removeAllEventListeners spares the listeners filed under these two IDs. Removing them by
    // name still works.
    _internalCustomListenerIDs.insert(kInternalForeground);
    _internalCustomListenerIDs.insert(kInternalBackground);
}

EventDispatcher::~EventDispatcher()
{
    // Nothing is kept at the end, not even the internal custom listeners.
    _internalCustomListenerIDs.clear();
    // Runs after the internal IDs are cleared, since otherwise it would skip the listeners filed
    // under them.
    removeAllEventListeners();
    ListenerList queued;
    // Swapped into a local first, so a release that reaches back into the dispatcher finds an
    // empty queue.
    queued.swap(_toAddedListeners);
    for (EventListener* listener : queued) {
        listener->setRegistered(false);
    }
    releaseAll(queued);
    KT_SAFE_RELEASE_NULL(_tombstone);
}

// ---- adding ---------------------------------------------------------------

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, EventNode* node)
{
    if (listener == nullptr || node == nullptr) {
        cpp_log("error", "EventDispatcher::addEventListenerWithSceneGraphPriority: listener and node can't be null\n");
        return;
    }
    // One registered flag covers one entry. A second entry for the same listener would stay live
    // or die together with the first, so a listener must be removed before it is added elsewhere.
    if (listener->isRegistered()) {
        cpp_log("error", "EventDispatcher::addEventListenerWithSceneGraphPriority: listener already added\n");
        return;
    }
    // Checked before anything is written, so a refused listener keeps its former node, priority
    // and flags.
    if (!listener->checkAvailable()) {
        return;
    }
    // Node, priority and flag must be set before addListener, which reads them to choose the list
    // and to attach the listener to its node.
    listener->setAssociatedNode(node);
    listener->setFixedPriority(0);
    listener->setRegistered(true);
    // A listener used before may come unpaused; it waits for its new node to run.
    listener->setPaused(true);
    addListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (listener == nullptr) {
        cpp_log("error", "EventDispatcher::addEventListenerWithFixedPriority: listener can't be null\n");
        return;
    }
    // push_back would file a listener with priority 0 among the scene-graph listeners, where it
    // would have no node to rank it.
    if (fixedPriority == 0) {
        cpp_log("error", "EventDispatcher::addEventListenerWithFixedPriority: priority 0 is reserved for scene-graph listeners\n");
        return;
    }
    if (listener->isRegistered()) {
        cpp_log("error", "EventDispatcher::addEventListenerWithFixedPriority: listener already added\n");
        return;
    }
    if (!listener->checkAvailable()) {
        return;
    }
    listener->setAssociatedNode(nullptr);
    listener->setFixedPriority(fixedPriority);
    listener->setRegistered(true);
    // No node will ever resume this listener, so it has to start unpaused.
    listener->setPaused(false);
    addListener(listener);
}

// Priority 1 puts the listener behind the scene-graph listeners of the same event name. The
// listener is returned even when checkAvailable refuses it, but then it is not registered; the
// result is null only if create returned null.
EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             const std::function<void(EventCustom*)>& callback)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    if (listener != nullptr && listener->checkAvailable()) {
        addEventListenerWithFixedPriority(listener, 1);
    }
    return listener;
}

void EventDispatcher::addListener(EventListener* listener)
{
    // This is the reference owned by the list or queue entry. When the queue is filed later, the
    // reference moves along with the pointer and no second retain is made.
    listener->retain();
    if (_inDispatch == 0) {
        insertListener(listener);
    } else {
        replaceStaleEntry(listener);
        _toAddedListeners.push_back(listener);
    }
}

void EventDispatcher::replaceStaleEntry(EventListener* listener)
{
    // A listener removed during this dispatch still sits, unregistered, in its
    // list until the sweep. Being registered again would make that old slot
    // live: hand the slot to the tombstone instead, so the listener is filed
    // once, when the queue is inserted.
    ListenerGroup* group = findGroup(listener->getListenerID());
    if (group == nullptr) {
        return;
    }
    for (ListenerList* list : {group->sceneGraphListeners.get(), group->fixedListeners.get()}) {
        if (list == nullptr) {
            continue;
        }
        auto it = std::find(list->begin(), list->end(), listener);
        if (it != list->end()) {
            // One tombstone is made on first need and shared by all vacated slots. The dispatcher
            // keeps a reference of its own until its destructor.
            if (_tombstone == nullptr) {
                _tombstone = new Tombstone();
            }
            // One retain per slot, matching the release that the sweep gives to each unregistered
            // entry.
            _tombstone->retain();
            *it = _tombstone;
            listener->release();  // the old slot's reference; the queue holds its own
            return;
        }
    }
}

// Takes over a reference that the caller already holds. The listener goes to the end of its list,
// out of order, and the dirty mark makes the next dispatch of this ID sort it into place.
void EventDispatcher::insertListener(EventListener* listener)
{
    const ListenerID& listenerID = listener->getListenerID();
    std::unique_ptr<ListenerGroup>& group = _listenerMap[listenerID];
    if (!group) {
        group = std::make_unique<ListenerGroup>();
    }
    group->push_back(listener);

    if (listener->getFixedPriority() != 0) {
        markDirty(listenerID, DIRTY_FIXED_PRIORITY);
        return;
    }
    markDirty(listenerID, DIRTY_SCENE_GRAPH_PRIORITY);
    EventNode* node = listener->getAssociatedNode();
    if (node != nullptr) {
        // Must come before the resume below, which finds listeners through _nodeListenersMap. If
        // the node is not running yet, the listener stays paused until
        // resumeEventListenersForTarget is called for it.
        attachListenerToNode(node, listener);
        if (node->isRunning()) {
            resumeEventListenersForTarget(node);
        }
    }
}

void EventDispatcher::attachListenerToNode(EventNode* node, EventListener* listener)
{
    std::unique_ptr<ListenerList>& listeners = _nodeListenersMap[node];
    if (!listeners) {
        listeners = std::make_unique<ListenerList>();
    }
    listeners->push_back(listener);
}

void EventDispatcher::detachListenerFromNode(EventNode* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end()) {
        return;
    }
    ListenerList& listeners = *found->second;
    auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end()) {
        listeners.erase(it);
    }
    // An entry exists only while it has listeners: setDirtyForNode and collectNodePriorities take
    // the mere presence of a node in this map as proof that it has some.
    if (listeners.empty()) {
        _nodeListenersMap.erase(found);
    }
}

void EventDispatcher::markDirty(const ListenerID& listenerID, int flags)
{
    // Flags add up, so a pending fixed sort is not lost when a scene-graph sort is asked for as
    // well.
    _priorityDirtyFlagMap[listenerID] |= flags;
}

EventDispatcher::ListenerGroup* EventDispatcher::findGroup(const ListenerID& listenerID)
{
    auto it = _listenerMap.find(listenerID);
    return it == _listenerMap.end() ? nullptr : it->second.get();
}

// ---- removing -------------------------------------------------------------

void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (listener == nullptr) {
        return;
    }
    // The listener is only compared until it is found: it may be a pointer the
    // dispatcher no longer holds.
    bool isFound = false;
    // Becomes 1 only when the entry is really erased, which happens at depth 0.
    int releases = 0;
    // Unregistering takes effect at once, even during a dispatch, because isEligible tests the
    // flag. Only the erase depends on the depth: a running walk goes by index, and shifting the
    // entries under it would make it skip one.
    auto removeFromList = [&](ListenerList* listeners) {
        if (listeners == nullptr) {
            return;
        }
        auto it = std::find(listeners->begin(), listeners->end(), listener);
        if (it == listeners->end()) {
            return;
        }
        isFound = true;
        listener->setRegistered(false);
        if (EventNode* node = listener->getAssociatedNode()) {
            detachListenerFromNode(node, listener);
            listener->setAssociatedNode(nullptr);
        }
        if (_inDispatch == 0) {
            listeners->erase(it);
            releases = 1;
        }
    };

    // Every group is searched by pointer value. Looking up the listener's own ID would be quicker,
    // but would read an object that may already be gone.
    for (auto iter = _listenerMap.begin(); iter != _listenerMap.end();) {
        const ListenerID listenerID = iter->first;
        ListenerGroup* group = iter->second.get();
        removeFromList(group->sceneGraphListeners.get());
        if (isFound) {
            markDirty(listenerID, DIRTY_SCENE_GRAPH_PRIORITY);
        } else {
            removeFromList(group->fixedListeners.get());
            if (isFound) {
                markDirty(listenerID, DIRTY_FIXED_PRIORITY);
            }
        }
        // Dropping the empty group together with its dirty flags keeps both maps free of IDs that
        // nobody listens to.
        if (_inDispatch == 0 && group->empty()) {
            _priorityDirtyFlagMap.erase(listenerID);
            iter = _listenerMap.erase(iter);
        } else {
            ++iter;
        }
        if (isFound) {
            // At depth 0 the list's reference goes now; during a dispatch the
            // unregistered entry keeps it until the sweep.
            while (releases-- > 0) {
                // Last step, since it may destroy the listener. By now the list, the node map and
                // the flags no longer refer to it.
                listener->release();
            }
            return;
        }
    }

    // A listener added during the current dispatch is found only here. That includes one that was
    // removed and added again, because its old slot now holds the tombstone.
    auto queued = std::find(_toAddedListeners.begin(), _toAddedListeners.end(), listener);
    if (queued != _toAddedListeners.end()) {
        _toAddedListeners.erase(queued);
        listener->setRegistered(false);
        listener->release();
    }
}

void EventDispatcher::removeListenersOfID(const ListenerID& id)
{
    const ListenerID listenerID = id;  // the caller's string may belong to a listener released here
    // Releases are collected and made at the very end: a listener's destructor may run code that
    // calls the dispatcher again, which would invalidate the iterators used below.
    ListenerList toRelease;

    auto found = _listenerMap.find(listenerID);
    if (found != _listenerMap.end()) {
        ListenerGroup* group = found->second.get();
        auto removeAll = [&](ListenerList* listeners) {
            if (listeners == nullptr) {
                return;
            }
            for (auto it = listeners->begin(); it != listeners->end();) {
                EventListener* listener = *it;
                listener->setRegistered(false);
                if (EventNode* node = listener->getAssociatedNode()) {
                    detachListenerFromNode(node, listener);
                    listener->setAssociatedNode(nullptr);
                }
                if (_inDispatch == 0) {
                    it = listeners->erase(it);
                    toRelease.push_back(listener);
                } else {
                    // The entry stays for the sweep and keeps its reference, so it must not go
                    // into toRelease as well.
                    ++it;
                }
            }
        };
        removeAll(group->sceneGraphListeners.get());
        removeAll(group->fixedListeners.get());
        // Needs no new sort: at depth 0 the group goes away, and during a dispatch what remains is
        // unregistered. Listeners filed later mark the ID again.
        _priorityDirtyFlagMap.erase(listenerID);
        if (_inDispatch == 0) {
            _listenerMap.erase(found);
        }
    }

    // Queued entries can be erased at any depth, because no dispatch walks the queue. Their
    // reference is owned by the queue, so it is released here.
    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();) {
        EventListener* listener = *it;
        if (listener->getListenerID() == listenerID) {
            listener->setRegistered(false);
            toRelease.push_back(listener);
            it = _toAddedListeners.erase(it);
        } else {
            ++it;
        }
    }
    releaseAll(toRelease);
}

void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType)
{
    // Custom listeners share no single ID, so they are removed by name through
    // removeCustomEventListeners. Types without a case change nothing.
    switch (listenerType) {
    case EventListener::Type::TOUCH_ONE_BY_ONE:
        removeListenersOfID(EventListenerTouchOneByOne::LISTENER_ID);
        break;
    case EventListener::Type::TOUCH_ALL_AT_ONCE:
        removeListenersOfID(EventListenerTouchAllAtOnce::LISTENER_ID);
        break;
    case EventListener::Type::KEYBOARD:
        removeListenersOfID(EventListenerKeyboard::LISTENER_ID);
        break;
    case EventListener::Type::MOUSE:
        removeListenersOfID(EventListenerMouse::LISTENER_ID);
        break;
    case EventListener::Type::ACCELERATION:
        removeListenersOfID(EventListenerAcceleration::LISTENER_ID);
        break;
    default:
        break;
    }
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName)
{
    removeListenersOfID(customEventName);
}

void EventDispatcher::removeAllEventListeners()
{
    // The IDs are gathered before anything is removed, since removeListenersOfID erases entries
    // from the very map and queue read here. The set also merges an ID found in both.
    std::set<ListenerID> listenerIDs;
    for (const auto& entry : _listenerMap) {
        if (_internalCustomListenerIDs.count(entry.first) == 0) {
            listenerIDs.insert(entry.first);
        }
    }
    // Listeners added during a dispatch are not filed yet; they go too.
    for (EventListener* listener : _toAddedListeners) {
        if (_internalCustomListenerIDs.count(listener->getListenerID()) == 0) {
            listenerIDs.insert(listener->getListenerID());
        }
    }
    for (const ListenerID& listenerID : listenerIDs) {
        removeListenersOfID(listenerID);
    }
}

void EventDispatcher::removeEventListenersForTarget(EventNode* target, bool recursive)
{
    if (target == nullptr) {
        return;
    }
    // The node may be destroyed after this call, so no pointer to it may stay behind as a key or
    // in the dirty set.
    _nodePriorityMap.erase(target);
    _dirtyNodes.erase(target);

    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        // Walk a retained copy: removing may release listeners and whatever
        // their callbacks hold.
        ListenerList listeners = *found->second;
        for (EventListener* listener : listeners) {
            listener->retain();
        }
        // Each call detaches the listener from the node, and the last one erases the node's map
        // entry, which makes found invalid. The loop therefore uses only the copy.
        for (EventListener* listener : listeners) {
            removeEventListener(listener);
        }
        releaseAll(listeners);
    }

    ListenerList toRelease;
    // Queued listeners are not attached to their node until insertListener runs, so the map lookup
    // above misses them.
    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();) {
        EventListener* listener = *it;
        if (listener->getAssociatedNode() == target) {
            listener->setAssociatedNode(nullptr);
            listener->setRegistered(false);
            toRelease.push_back(listener);
            it = _toAddedListeners.erase(it);
        } else {
            ++it;
        }
    }
    releaseAll(toRelease);

    if (recursive) {
        for (ssize_t i = 0; i < target->getChildrenCount(); ++i) {
            // A null child is harmless, because the call returns at once for null.
            removeEventListenersForTarget(target->getEventChildAt(i), true);
        }
    }
}

// ---- pausing and priorities -----------------------------------------------

void EventDispatcher::setListenersPausedForTarget(EventNode* target, bool paused)
{
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        for (EventListener* listener : *found->second) {
            listener->setPaused(paused);
        }
    }
    // Covers listeners that wait in the queue and are not yet in the node map. Without this they
    // would keep an outdated paused flag when they are filed.
    for (EventListener* listener : _toAddedListeners) {
        if (listener->getAssociatedNode() == target) {
            listener->setPaused(paused);
        }
    }
}

void EventDispatcher::pauseEventListenersForTarget(EventNode* target, bool recursive)
{
    if (target == nullptr) {
        return;
    }
    setListenersPausedForTarget(target, true);
    if (recursive) {
        for (ssize_t i = 0; i < target->getChildrenCount(); ++i) {
            pauseEventListenersForTarget(target->getEventChildAt(i), true);
        }
    }
}

void EventDispatcher::resumeEventListenersForTarget(EventNode* target, bool recursive)
{
    if (target == nullptr) {
        return;
    }
    setListenersPausedForTarget(target, false);
    // Marks the node so that the next dispatch works out its listeners' order again, along with
    // that of its descendants.
    setDirtyForNode(target);
    if (recursive) {
        for (ssize_t i = 0; i < target->getChildrenCount(); ++i) {
            resumeEventListenersForTarget(target->getEventChildAt(i), true);
        }
    }
}

// Only listeners filed in a fixed list are matched, so a scene-graph listener keeps its 0. The
// list is not re-sorted here: a walk in progress goes on in the old order, and the next dispatch
// of this ID applies the new one.
void EventDispatcher::setPriority(EventListener* listener, int fixedPriority)
{
    if (listener == nullptr) {
        return;
    }
    for (auto& entry : _listenerMap) {
        ListenerList* fixed = entry.second->fixedListeners.get();
        if (fixed == nullptr) {
            continue;
        }
        if (std::find(fixed->begin(), fixed->end(), listener) != fixed->end()) {
            if (listener->getFixedPriority() != fixedPriority) {
                listener->setFixedPriority(fixedPriority);
                markDirty(listener->getListenerID(), DIRTY_FIXED_PRIORITY);
            }
            return;
        }
    }
}

// Goes down the whole subtree, since a change to a node can shift the rank of everything below it.
// Only nodes that have listeners are recorded, and the walk is skipped when no node has any.
void EventDispatcher::setDirtyForNode(EventNode* node)
{
    if (node == nullptr || _nodeListenersMap.empty()) {
        return;
    }
    if (_nodeListenersMap.count(node) != 0) {
        _dirtyNodes.insert(node);
    }
    for (ssize_t i = 0; i < node->getChildrenCount(); ++i) {
        setDirtyForNode(node->getEventChildAt(i));
    }
}

// Turns dirty nodes into dirty IDs, so a single moved node causes a sort only for the IDs its
// listeners use. A node that lost its listeners in the meantime is skipped.
void EventDispatcher::refreshDirtyNodes()
{
    for (EventNode* node : _dirtyNodes) {
        auto found = _nodeListenersMap.find(node);
        if (found == _nodeListenersMap.end()) {
            continue;
        }
        for (EventListener* listener : *found->second) {
            markDirty(listener->getListenerID(), DIRTY_SCENE_GRAPH_PRIORITY);
        }
    }
    _dirtyNodes.clear();
}

// ---- sorting --------------------------------------------------------------

void EventDispatcher::sortListenersOfID(const ListenerID& listenerID)
{
    auto found = _priorityDirtyFlagMap.find(listenerID);
    if (found == _priorityDirtyFlagMap.end() || found->second == DIRTY_NONE) {
        return;
    }
    const int flags = found->second;
    // Cleared before sorting, because the branch without a root node below sets the scene-graph
    // flag again and that must last.
    found->second = DIRTY_NONE;

    if (flags & DIRTY_FIXED_PRIORITY) {
        sortFixedListeners(listenerID);
    }
    if (flags & DIRTY_SCENE_GRAPH_PRIORITY) {
        EventNode* rootNode = _runningSceneProvider ? _runningSceneProvider() : nullptr;
        if (rootNode != nullptr) {
            sortSceneGraphListeners(listenerID, rootNode);
        } else {
            // No scene runs yet: sort once one does.
            _priorityDirtyFlagMap[listenerID] = DIRTY_SCENE_GRAPH_PRIORITY;
        }
    }
}

void EventDispatcher::sortFixedListeners(const ListenerID& listenerID)
{
    ListenerGroup* group = findGroup(listenerID);
    if (group == nullptr || !group->fixedListeners) {
        return;
    }
    ListenerList& listeners = *group->fixedListeners;
    // The stable sort lets listeners of equal priority be called in the order they were filed.
    std::stable_sort(listeners.begin(), listeners.end(), [](EventListener* a, EventListener* b) {
        return a->getFixedPriority() < b->getFixedPriority();
    });
    // gt0Index ends up as the number of negative priorities, which is where dispatchToListeners
    // breaks off for the scene graph. For example, 5, -3, 1, -1 sorts to -3, -1, 1, 5 and gives 2.
    ssize_t index = 0;
    while (index < static_cast<ssize_t>(listeners.size()) && listeners[index]->getFixedPriority() < 0) {
        ++index;
    }
    group->gt0Index = index;
}

void EventDispatcher::sortSceneGraphListeners(const ListenerID& listenerID, EventNode* rootNode)
{
    ListenerGroup* group = findGroup(listenerID);
    if (group == nullptr || !group->sceneGraphListeners || group->sceneGraphListeners->empty()) {
        return;
    }
    // Ranks are rebuilt from scratch for each sort, so nodes that left the running scene do not
    // keep an old one.
    _nodePriorityIndex = 0;
    _nodePriorityMap.clear();
    collectNodePriorities(rootNode, true);

    ListenerList& listeners = *group->sceneGraphListeners;
    std::vector<std::pair<int, EventListener*>> ranked;
    ranked.reserve(listeners.size());
    for (EventListener* listener : listeners) {
        // Ranks start at 1, so 0 puts listeners without a node, or with a node outside the running
        // scene, behind all ranked ones.
        int priority = 0;
        if (EventNode* node = listener->getAssociatedNode()) {
            auto found = _nodePriorityMap.find(node);
            if (found != _nodePriorityMap.end()) {
                priority = found->second;
            }
        }
        ranked.emplace_back(priority, listener);
    }
    // Highest rank first: what is drawn last lies on top and hears the event first. Listeners on
    // the same node keep their order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Written back in place, so the length stays the same for an outer dispatch that may be
    // walking this list.
    for (size_t i = 0; i < ranked.size(); ++i) {
        listeners[i] = ranked[i].second;
    }
}

// Visits nodes in drawing order and groups those with listeners by global z-order; the root call
// then numbers the groups in turn. With equal global z-order, a root with children at local
// z-order -1 and 1 gives ranks 1 for the first child, 2 for the root and 3 for the second, so the
// second child hears first. A node with a higher global z-order outranks these wherever it sits in
// the tree.
void EventDispatcher::collectNodePriorities(EventNode* node, bool isRootNode)
{
    const ssize_t childrenCount = node->getChildrenCount();
    const bool hasListeners = _nodeListenersMap.count(node) != 0;

    if (childrenCount > 0) {
        ssize_t i = 0;
        // Children below z-order 0 are drawn, and so ranked, before their parent.
        for (; i < childrenCount; ++i) {
            EventNode* child = node->getEventChildAt(i);
            if (child != nullptr && child->getLocalZOrder() < 0) {
                collectNodePriorities(child, false);
            } else {
                // Stopping at the first child that is not negative relies on the children being
                // sorted by local z-order. The second loop carries on from the same index, so no
                // child is visited twice or left out.
                break;
            }
        }
        if (hasListeners) {
            _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
        }
        for (; i < childrenCount; ++i) {
            EventNode* child = node->getEventChildAt(i);
            if (child != nullptr) {
                collectNodePriorities(child, false);
            }
        }
    } else if (hasListeners) {
        _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
    }

    if (isRootNode) {
        for (const auto& entry : _globalZOrderNodeMap) {
            for (EventNode* ranked : entry.second) {
                _nodePriorityMap[ranked] = ++_nodePriorityIndex;
            }
        }
        // Emptied for the next sort, which would otherwise number these nodes again.
        _globalZOrderNodeMap.clear();
    }
}

// ---- dispatching ----------------------------------------------------------

template <typename Fn>
void EventDispatcher::dispatchToListeners(ListenerGroup* group, Fn&& onEvent)
{
    // Walked by index: callbacks cannot change a list's length during a
    // dispatch (additions are queued, removals only unregister), though a
    // nested dispatch may re-sort it.
    ListenerList* fixed = group->fixedListeners.get();
    // Both pointers stay valid during the walk: lists are freed only at depth 0 or in the
    // outermost finishDispatch, after its walk has ended.
    ListenerList* sceneGraph = group->sceneGraphListeners.get();
    // Shared by the two fixed loops. With priorities -3, -1, 1, 5 and gt0Index 2, the first loop
    // calls -3 and -1, the scene graph follows, and the last loop resumes at index 2 with 1 and 5.
    ssize_t i = 0;

    if (fixed != nullptr) {
        for (; i < group->gt0Index && i < static_cast<ssize_t>(fixed->size()); ++i) {
            EventListener* listener = (*fixed)[i];
            if (isEligible(listener) && onEvent(listener)) {
                return;
            }
        }
    }
    if (sceneGraph != nullptr) {
        for (size_t j = 0; j < sceneGraph->size(); ++j) {
            EventListener* listener = (*sceneGraph)[j];
            if (isEligible(listener) && onEvent(listener)) {
                return;
            }
        }
    }
    if (fixed != nullptr) {
        for (; i < static_cast<ssize_t>(fixed->size()); ++i) {
            EventListener* listener = (*fixed)[i];
            if (isEligible(listener) && onEvent(listener)) {
                return;
            }
        }
    }
}

void EventDispatcher::dispatchEvent(Event* event)
{
    if (!_isEnabled || event == nullptr) {
        return;
    }
    // A listener that dispatches its own event (or two that dispatch each
    // other's) would recurse until the stack ran out.
    if (_inDispatch >= kMaxDispatchDepth) {
        // listenerIDOfEvent has no ID for touch events, so the log gets a plain word instead.
        const ListenerID id =
            event->getType() == Event::Type::TOUCH ? ListenerID("touch") : listenerIDOfEvent(event);
        cpp_log("error", "EventDispatcher::dispatchEvent: events nested %d deep: \"%s\" dropped\n", _inDispatch,
                logQuote(id).c_str());
        return;
    }
    retain();  // a callback may drop the dispatcher's last owner
    // Must precede the sorting below, which looks only at flags by ID and knows nothing of dirty
    // nodes.
    refreshDirtyNodes();
    ++_inDispatch;

    if (event->getType() == Event::Type::TOUCH) {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
    } else {
        const ListenerID listenerID = listenerIDOfEvent(event);
        sortListenersOfID(listenerID);
        if (ListenerGroup* group = findGroup(listenerID)) {
            const Event::Type eventType = event->getType();
            dispatchToListeners(group, [event, eventType](EventListener* listener) {
                if (!listenerFitsEvent(listener, eventType) || !listener->_onEvent) {
                    return false;
                }
                event->setCurrentTarget(listener->getAssociatedNode());
                // The list's reference is not enough: a callback may remove its listener, add it
                // again and remove it once more. The second step hands the slot to the tombstone
                // and the third drops the queue's reference, so without this retain the running
                // callback could be destroyed.
                listener->retain();
                listener->_onEvent(event);
                listener->release();
                return event->isStopped();
            });
        }
        // Called while the depth still counts this dispatch: finishDispatch reads 1 as the
        // outermost one.
        finishDispatch(event);
    }

    --_inDispatch;
    if (_inDispatch == 0) {
        // finishDispatch sweeps only the lists this event used. Callbacks may also have removed
        // listeners of other IDs, and nested dispatches leave their sweeping to this point.
        sweepAllGroups();
    }
    // Must stay the last statement, since it may destroy the dispatcher.
    release();
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    // The event lives on this stack frame, so a receiver must not keep the pointer after its
    // callback returns.
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

// Offers each touch to the one-by-one listeners first, then passes the touches nobody swallowed to
// the all-at-once listeners in a single call each. Both lists are sorted before any callback runs.
void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    sortListenersOfID(EventListenerTouchOneByOne::LISTENER_ID);
    sortListenersOfID(EventListenerTouchAllAtOnce::LISTENER_ID);
    ListenerGroup* oneByOne = findGroup(EventListenerTouchOneByOne::LISTENER_ID);
    ListenerGroup* allAtOnce = findGroup(EventListenerTouchAllAtOnce::LISTENER_ID);
    if (oneByOne == nullptr && allAtOnce == nullptr) {
        return;
    }

    // Copies: a callback may replace the event's touches.
    const std::vector<Touch*> originalTouches = event->getTouches();
    std::vector<Touch*> mutableTouches = originalTouches;
    // Touches need to be taken out only when both kinds of listener exist; otherwise no one reads
    // the reduced set.
    const bool isNeedsMutableSet = oneByOne != nullptr && allAtOnce != nullptr;
    const EventTouch::EventCode eventCode = event->getEventCode();

    if (oneByOne != nullptr) {
        // Position of the current touch in mutableTouches. With touches A, B, C and B swallowed, B
        // is erased at 1 and the cursor stays at 1, where C now stands.
        size_t cursor = 0;
        for (Touch* touch : originalTouches) {
            bool isSwallowed = false;
            dispatchToListeners(oneByOne, [&](EventListener* base) {
                if (base->getType() != EventListener::Type::TOUCH_ONE_BY_ONE || !base->isRegistered()) {
                    return false;
                }
                auto* listener = static_cast<EventListenerTouchOneByOne*>(base);
                event->setCurrentTarget(listener->getAssociatedNode());
                listener->retain();

                bool isClaimed = false;
                if (eventCode == EventTouch::EventCode::BEGAN) {
                    if (listener->onTouchBegan) {
                        isClaimed = listener->onTouchBegan(touch, event);
                        // The callback may have removed its own listener. A claim recorded then
                        // would outlast the registration and still be there if the listener were
                        // added again.
                        if (isClaimed && listener->isRegistered()) {
                            listener->_claimedTouches.push_back(touch);
                        }
                    }
                } else {
                    auto& claimed = listener->_claimedTouches;
                    // Later phases reach only listeners that claimed this touch when it began; the
                    // others neither hear it nor can swallow it.
                    isClaimed = std::find(claimed.begin(), claimed.end(), touch) != claimed.end();
                    if (isClaimed) {
                        EventListenerTouchOneByOne::TouchCallback* callback = listener->laterPhaseCallback(eventCode);
                        if (callback != nullptr && *callback) {
                            (*callback)(touch, event);
                        }
                        if ((eventCode == EventTouch::EventCode::ENDED
                             || eventCode == EventTouch::EventCode::CANCELLED)
                            && listener->isRegistered()) {
                            // Searched again because the callback may have changed the claimed
                            // list, which makes the earlier iterator unusable. Once the touch has
                            // ended or been cancelled, the claim goes, so the list does not fill
                            // up with finished touches.
                            auto it = std::find(claimed.begin(), claimed.end(), touch);
                            if (it != claimed.end()) {
                                claimed.erase(it);
                            }
                        }
                    }
                }

                bool stop = false;
                if (event->isStopped()) {
                    // Stopping the event ends more than this touch: the check after the walk also
                    // drops the remaining touches and the all-at-once listeners.
                    stop = true;
                } else if (isClaimed && listener->isRegistered() && listener->_needSwallow) {
                    if (isNeedsMutableSet && cursor < mutableTouches.size()) {
                        // Applies to every phase in which the touch is claimed, so all-at-once
                        // listeners do not see the end of a touch whose beginning was swallowed.
                        mutableTouches.erase(mutableTouches.begin() + static_cast<ssize_t>(cursor));
                        isSwallowed = true;
                    }
                    // Ends the walk for this touch only; the next touch starts again from the
                    // first listener.
                    stop = true;
                }
                // Comes after the last use of the listener's fields, since this may be its final
                // reference.
                listener->release();
                return stop;
            });
            if (event->isStopped()) {
                finishDispatch(event);
                return;
            }
            if (!isSwallowed) {
                ++cursor;
            }
        }
    }

    // When every touch was swallowed, the all-at-once listeners are not called at all, rather than
    // with an empty set.
    if (allAtOnce != nullptr && !mutableTouches.empty()) {
        dispatchToListeners(allAtOnce, [&](EventListener* base) {
            if (base->getType() != EventListener::Type::TOUCH_ALL_AT_ONCE || !base->isRegistered()) {
                return false;
            }
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(base);
            event->setCurrentTarget(listener->getAssociatedNode());
            listener->retain();
            EventListenerTouchAllAtOnce::TouchesCallback* callback = listener->phaseCallback(eventCode);
            if (callback != nullptr && *callback) {
                (*callback)(mutableTouches, event);
            }
            listener->release();
            return event->isStopped();
        });
        if (event->isStopped()) {
            finishDispatch(event);
            return;
        }
    }

    finishDispatch(event);
}

// Does its work only for the outermost dispatch. A nested one leaves lists and queue alone,
// because an outer walk may still be using them by index.
void EventDispatcher::finishDispatch(Event* event)
{
    ListenerList toRelease;
    if (_inDispatch == 1) {
        auto sweepID = [&](const ListenerID& listenerID) {
            if (ListenerGroup* group = findGroup(listenerID)) {
                sweepGroup(group, toRelease);
            }
        };
        if (event->getType() == Event::Type::TOUCH) {
            sweepID(EventListenerTouchOneByOne::LISTENER_ID);
            sweepID(EventListenerTouchAllAtOnce::LISTENER_ID);
            sweepID(kFontAtlasPurgeTextures);
        } else {
            sweepID(listenerIDOfEvent(event));
        }
    }

    if (_inDispatch <= 1) {
        // Empty groups go before the queue is filed. insertListener creates a new group where one
        // is needed.
        for (auto iter = _listenerMap.begin(); iter != _listenerMap.end();) {
            if (iter->second->empty()) {
                _priorityDirtyFlagMap.erase(iter->first);
                iter = _listenerMap.erase(iter);
            } else {
                ++iter;
            }
        }
        // The queue keeps the reference each listener took when it was added.
        for (size_t i = 0; i < _toAddedListeners.size(); ++i) {
            insertListener(_toAddedListeners[i]);
        }
        _toAddedListeners.clear();
    }
    // Released only once the lists and the queue are settled, since a destructor may call back
    // into the dispatcher.
    releaseAll(toRelease);
}

void EventDispatcher::sweepUnregistered(ListenerList* listeners, ListenerList& toRelease)
{
    // The pointers are collected inside the predicate because remove_if leaves unspecified values
    // behind the new end; reading them from there afterwards could miss or repeat a listener. Kept
    // entries stay in order, so a sorted list remains sorted.
    auto kept = std::remove_if(listeners->begin(), listeners->end(), [&toRelease](EventListener* listener) {
        if (!listener->isRegistered()) {
            toRelease.push_back(listener);
            return true;
        }
        return false;
    });
    listeners->erase(kept, listeners->end());
}

void EventDispatcher::sweepGroup(ListenerGroup* group, ListenerList& toRelease)
{
    if (group->sceneGraphListeners) {
        sweepUnregistered(group->sceneGraphListeners.get(), toRelease);
        if (group->sceneGraphListeners->empty()) {
            // Freed lists become null, which is what sweepAllGroups tests to drop a group.
            group->sceneGraphListeners.reset();
        }
    }
    if (group->fixedListeners) {
        sweepUnregistered(group->fixedListeners.get(), toRelease);
        if (group->fixedListeners->empty()) {
            group->fixedListeners.reset();
        } else {
            // Keep the count of leading negative priorities true to the list.
            ssize_t index = 0;
            const ListenerList& fixed = *group->fixedListeners;
            // The old gt0Index is an upper limit, because a sweep only takes entries away. It also
            // keeps newly filed negative listeners, still unsorted at the end, out of the count.
            // From -2, -1, 5 with gt0Index 2, sweeping -2 leaves -1, 5 and gives 1.
            while (index < static_cast<ssize_t>(fixed.size()) && index < group->gt0Index
                   && fixed[index]->getFixedPriority() < 0) {
                ++index;
            }
            group->gt0Index = index;
        }
    }
}

void EventDispatcher::sweepAllGroups()
{
    ListenerList toRelease;
    for (auto iter = _listenerMap.begin(); iter != _listenerMap.end();) {
        ListenerGroup* group = iter->second.get();
        sweepGroup(group, toRelease);
        if (!group->fixedListeners && !group->sceneGraphListeners) {
            iter = _listenerMap.erase(iter);
        } else {
            ++iter;
        }
    }
    // Waits until the loop is over, so that no destructor can change _listenerMap while it is
    // being iterated.
    releaseAll(toRelease);
}

EventListener::ListenerID EventDispatcher::listenerIDOfEvent(Event* event)
{
    switch (event->getType()) {
    case Event::Type::KEYBOARD:
        return EventListenerKeyboard::LISTENER_ID;
    case Event::Type::ACCELERATION:
        return EventListenerAcceleration::LISTENER_ID;
    case Event::Type::MOUSE:
        return EventListenerMouse::LISTENER_ID;
    case Event::Type::FOCUS:
        return EventListenerFocus::LISTENER_ID;
    case Event::Type::CUSTOM:
        // The cast relies on the type tag: EventCustom's constructor passes CUSTOM to its base.
        // The name itself serves as the ID, so custom listeners are matched by exact text.
        return static_cast<EventCustom*>(event)->getEventName();
    default:
        return ListenerID();
    }
}

} // namespace kite
