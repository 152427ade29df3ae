#pragma once
// Holds the registered listeners, keeps each listener ID's listeners in
// dispatch order and delivers events to them.
//
// Listeners are either tied to a scene-graph node (the node drawn on top hears
// first) or carry a fixed priority: negative priorities hear before the
// scene-graph listeners, positive ones after. Any operation may be called from
// inside a listener callback: additions made during a dispatch are queued
// until the outermost dispatch ends, removals only unregister the listener and
// it is erased once no walk is in progress.

#include "kite/foundation/EventListener.h"
#include "kite/foundation/Ref.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace kite {

class Event;
class EventCustom;
class EventListenerCustom;
class EventNode;
class EventTouch;

class EventDispatcher : public Ref {
public:
    // How deep dispatches may nest (a listener dispatching an event, whose
    // listener dispatches another, ...). A dispatch deeper than this is
    // dropped with a logged error, whatever the stack size.
    static constexpr int kMaxDispatchDepth = 32;

    EventDispatcher();
    ~EventDispatcher() override;

    // Ties the listener to the node: its turn follows the node's place in the
    // running scene. Paused until the node runs.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, EventNode* node);
    // A fixed, non-zero priority: lower values hear first.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // A custom listener at fixed priority 1; returned (unregistered) even when
    // it cannot be added.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    void removeEventListener(EventListener* listener);
    void removeEventListenersForType(EventListener::Type listenerType);
    void removeEventListenersForTarget(EventNode* target, bool recursive = false);
    void removeCustomEventListeners(const std::string& customEventName);
    // Keeps the listeners of the internal custom events
    // "event_come_to_foreground" and "event_come_to_background".
    void removeAllEventListeners();

    void pauseEventListenersForTarget(EventNode* target, bool recursive = false);
    void resumeEventListenersForTarget(EventNode* target, bool recursive = false);

    void setPriority(EventListener* listener, int fixedPriority);

    void setEnabled(bool isEnabled) { _isEnabled = isEnabled; }
    bool isEnabled() const { return _isEnabled; }

    // Nested inside kMaxDispatchDepth dispatches already running, the event
    // is dropped (logged).
    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    // Marks the node (when it has listeners) and all its descendants for
    // re-ranking before the next dispatch.
    void setDirtyForNode(EventNode* node);

    // Where the dispatcher finds the running scene that scene-graph listeners
    // are ranked by. The director installs itself here; without a provider (or
    // while it answers null) scene-graph sorting waits.
    using RunningSceneProvider = std::function<EventNode*()>;
    void setRunningSceneProvider(RunningSceneProvider provider) { _runningSceneProvider = std::move(provider); }

private:
    using ListenerID = EventListener::ListenerID;
    using ListenerList = std::vector<EventListener*>;

    class ListenerGroup {
    public:
        bool empty() const;
        void push_back(EventListener* listener);

        std::unique_ptr<ListenerList> fixedListeners;
        std::unique_ptr<ListenerList> sceneGraphListeners;
        ssize_t gt0Index = 0;  // listeners of the sorted fixed list with priority below 0
    };

    enum DirtyFlag {
        DIRTY_NONE = 0,
        DIRTY_FIXED_PRIORITY = 1,
        DIRTY_SCENE_GRAPH_PRIORITY = 2,
    };

    // Orders global z-orders ascending, with NaN below every number.
    struct GlobalZLess {
        bool operator()(float a, float b) const;
    };

    void addListener(EventListener* listener);
    void insertListener(EventListener* listener);
    void attachListenerToNode(EventNode* node, EventListener* listener);
    void detachListenerFromNode(EventNode* node, EventListener* listener);
    // The target's own listeners, filed or still queued to be added; not its children's.
    void setListenersPausedForTarget(EventNode* target, bool paused);
    void markDirty(const ListenerID& listenerID, int flags);
    void removeListenersOfID(const ListenerID& listenerID);
    void sortListenersOfID(const ListenerID& listenerID);
    void sortFixedListeners(const ListenerID& listenerID);
    void sortSceneGraphListeners(const ListenerID& listenerID, EventNode* rootNode);
    void collectNodePriorities(EventNode* node, bool isRootNode);
    template <typename Fn>
    void dispatchToListeners(ListenerGroup* group, Fn&& onEvent);
    void dispatchTouchEvent(EventTouch* event);
    void finishDispatch(Event* event);
    void refreshDirtyNodes();
    void sweepAllGroups();
    void replaceStaleEntry(EventListener* listener);
    ListenerGroup* findGroup(const ListenerID& listenerID);
    static void sweepGroup(ListenerGroup* group, ListenerList& toRelease);
    static void sweepUnregistered(ListenerList* listeners, ListenerList& toRelease);
    static ListenerID listenerIDOfEvent(Event* event);

    std::unordered_map<ListenerID, std::unique_ptr<ListenerGroup>> _listenerMap;
    std::unordered_map<ListenerID, int> _priorityDirtyFlagMap;
    std::unordered_map<EventNode*, std::unique_ptr<ListenerList>> _nodeListenersMap;
    std::unordered_map<EventNode*, int> _nodePriorityMap;
    std::map<float, std::vector<EventNode*>, GlobalZLess> _globalZOrderNodeMap;
    ListenerList _toAddedListeners;
    std::set<EventNode*> _dirtyNodes;
    int _inDispatch;
    bool _isEnabled;
    int _nodePriorityIndex;
    std::set<std::string> _internalCustomListenerIDs;

    RunningSceneProvider _runningSceneProvider;
    EventListener* _tombstone;  // fills the slot of a removed listener added again during a dispatch
};

} // namespace kite
