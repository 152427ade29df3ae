#pragma once
// Device and network facts for the scripts, and the reachability watch.
//
// On Linux: the carrier is always "none"; the system version and the model
// come from uname; addresses come from getifaddrs; the advertising identifier
// is empty; the vendor identifier is a UUID made once per writable directory
// and kept there. The network interface asked about is a setting (empty: the
// interface of the default route).

#include <atomic>
#include <memory>
#include <string>

namespace inf {

class ReachabilityMonitor;

class Info {
public:
    // The one instance, created on first use and kept for the life of the process.
    static Info* shareInfo();

    // Mobile country and network codes: no carrier here, so "none".
    std::string getOperators();
    // The kernel release from uname.
    std::string getOS();
    // "wifi", "3g" or "none" from the current reachability status.
    std::string getNetInfo();
    // The machine field of uname.
    std::string getName();
    // "<height>*<width>" of the screen bounds in points.
    std::string getResolution();
    // The link-level address of the interface as "%02X:%02X:%02X:%02X:%02X:%02X";
    // "" when it cannot be read (the reason is logged, never returned).
    std::string getMac();
    // The last IPv4 address of the interface, or "error".
    std::string getIp();
    // No advertising identifier exists here: "".
    std::string getAid();
    // The vendor identifier: an upper-case UUID kept in the file kVendorIdFile of
    // the writable directory, made on first use; "" when none can be made.
    std::string getIDFV();

    // Starts the reachability monitor once; its changes reach
    // post_reachability_status.
    void listenConnectEvent();
    // Stops and joins the monitor (process shutdown).
    void stopListening();
    // Main thread: maps the status to "None", "WWAN", "Wifi" (anything else "")
    // and hands it to the connection (notify_reachability_changed).
    void reachabilityChanged(int status);

    // Settings. The interface asked about ("" = the default route's).
    static void setInterfaceName(const std::string& name);
    static std::string interfaceName();
    // Screen bounds in points (default 1136 x 640, the frame size at scale 1).
    static void setScreenBounds(double width, double height);

    static constexpr const char* kVendorIdFile = ".vendor_id";

private:
    Info();
    ~Info();

    std::unique_ptr<ReachabilityMonitor> monitor_;
    std::string vendorIdPath_;  // the file the cached vendor id came from
    std::string vendorId_;
};

// Any thread: posts a job that runs Info::reachabilityChanged(status) on the
// main thread's next job-queue tick. The monitor reports through here; tests
// inject changes through it as well.
void post_reachability_status(int status);

// The screen's idle timer. There is no screen saver to drive here; the setting
// is kept for the platform layer to read.
class Device {
public:
    static Device shareDevice() { return Device(); }
    // The idle timer is enabled again (the screen may dim and lock).
    void setAuto();
    // The idle timer is disabled (the screen stays on).
    void setForbid();
    static bool idleTimerDisabled();
};

// The first IPv4 address of the interface when it is not a loopback
// interface; "" when there is none.
std::string interface_first_ipv4();

} // namespace inf
