#pragma once
// Accelerometer samples: a source produces them, the dispatcher turns each
// into the screen's orientation and hands it to the event dispatcher as an
// acceleration event.
//
// Main thread only: a source delivers its samples on the main thread (a source
// fed by another thread hands them over through the scheduler's main-thread
// function queue first).

#include "kite/foundation/EventAcceleration.h"

#include <functional>
#include <memory>

namespace kite {

class EventDispatcher;

class AccelerometerSource {
public:
    // Called with each sample; a null sample is a delivery without data.
    using SampleHandler = std::function<void(const Acceleration* sample)>;

    virtual ~AccelerometerSource() = default;
    // Starts delivering to `handler` (replacing a running handler).
    virtual void start(SampleHandler handler) = 0;
    virtual void stop() = 0;
    virtual void setUpdateInterval(double seconds) = 0;
};

// The source of this platform: samples are injected by hand through the same
// entry point the tests and the debug console use.
class InjectedAccelerometerSource : public AccelerometerSource {
public:
    void start(SampleHandler handler) override;
    void stop() override;
    void setUpdateInterval(double seconds) override;

    bool isRunning() const { return static_cast<bool>(_handler); }
    // The interval last set; 0 while none was set.
    double getUpdateInterval() const { return _interval; }

    // Delivers one sample while running; nothing otherwise. Null delivers a
    // sample without data. Returns whether the sample was delivered.
    bool inject(const Acceleration* sample);

private:
    SampleHandler _handler;
    double _interval = 0.0;
};

class KTAccelerometerDispatcher {
public:
    // The process-wide dispatcher, created on first use.
    static KTAccelerometerDispatcher* sharedAccelerometerDispather();
    // Stops and destroys the dispatcher; the next request makes a fresh one.
    static void destroyInstance();

    // Replaces the sample source (the injected source by default). A running
    // old source is stopped and the new one started.
    void setSource(std::shared_ptr<AccelerometerSource> source);
    const std::shared_ptr<AccelerometerSource>& getSource() const { return _source; }

    void setAccelerometerEnabled(bool isEnabled);
    void setAccelerometerInterval(float interval);
    bool isEnabled() const { return _enabled; }

    // Turns one sample into the profile's orientation and dispatches it to
    // the running loop's event dispatcher (the director's while it runs;
    // without one the sample is dropped); a null sample is dispatched as all
    // zero.
    void accelerometer(const Acceleration* sample);

    KTAccelerometerDispatcher(const KTAccelerometerDispatcher&) = delete;
    KTAccelerometerDispatcher& operator=(const KTAccelerometerDispatcher&) = delete;

private:
    KTAccelerometerDispatcher();
    ~KTAccelerometerDispatcher();

    void startSource();

    Acceleration _acceleration;
    std::shared_ptr<AccelerometerSource> _source;
    bool _enabled = false;
};

} // namespace kite
