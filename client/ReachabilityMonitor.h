#pragma once
// Watches the machine's network reachability without sending anything: the
// state is read from the routing table and the interface list, and re-read
// whenever a netlink route socket reports a change of links, addresses or
// routes (or, when no netlink socket can be opened, every poll interval).
//
// Statuses: 0 not reachable, 1 reachable through a cellular (WWAN) link,
// 2 reachable through any other link (reported as "Wifi").

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace inf {

constexpr int kNotReachable = 0;
constexpr int kReachableViaWWAN = 1;
constexpr int kReachableViaWiFi = 2;

struct NetworkState {
    int status = kNotReachable;
    std::string interface;               // the interface of the default route, "" without one
    std::vector<std::string> addresses;  // its addresses, sorted

    bool operator==(const NetworkState& other) const = default;
};

// The state of this machine now: the default route (IPv4 first, then IPv6)
// through an interface that is up and running with an address; a link whose
// sysfs device type is "wwan" counts as cellular.
NetworkState read_network_state();

class ReachabilityMonitor {
public:
    using Source = std::function<NetworkState()>;
    // Called with the new status whenever the state changes, on the monitor's
    // thread (or on the thread that calls checkNow).
    using Listener = std::function<void(int status)>;

    explicit ReachabilityMonitor(Listener listener, Source source = read_network_state);
    // Stops and joins the thread.
    ~ReachabilityMonitor();
    ReachabilityMonitor(const ReachabilityMonitor&) = delete;
    ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

    // Records the current state (without reporting it) and starts the thread,
    // listening on a netlink route socket unless allowNetlink is false or none
    // can be opened (then it polls). False when no thread could be started. A
    // second start does nothing.
    bool start(bool allowNetlink = true);
    // Wakes the thread and joins it. Safe to call more than once.
    void stop();

    bool running() const { return running_.load(); }
    // True while the thread listens on a netlink socket, false while polling.
    bool usingNetlink() const { return netlink_.load(); }

    // Reads the state; when it differs from the last one read, records it and
    // calls the listener with its status. The first read only records.
    void checkNow();

    // Interval of the polling fallback (default 2 s); read when a thread starts.
    static void setPollInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds pollInterval();

private:
    void run(int netlinkFd, int wakeFd);

    Listener listener_;
    Source source_;
    std::mutex mutex_;  // guards last_ and hasLast_
    NetworkState last_;
    bool hasLast_ = false;
    std::thread thread_;
    int wakeFd_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> netlink_{false};
    std::atomic<bool> stopRequested_{false};
};

} // namespace inf
