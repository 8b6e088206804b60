// The camera vendor layer's process-wide system: opened once, on the first
// call of SharedSystem() from any thread (concurrent first callers wait for the
// one opening), and closed when the process exits. Cameras and image
// conversions share it and never own it.
//
// It lists the host's IPv4 interfaces, finds devices by unicast discovery only
// (UpdateDevices asks one device address through one interface, never a
// broadcast), keeps the list of devices last found, and opens and releases
// devices. Every operation is thread-safe. The device list is the calling
// thread's own: a discovery on one thread (a sensor built there, its camera at
// another address) never replaces what another thread found between its
// update and its reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "camera/vendor/NetworkInfo.h"

namespace orbel::camera::vendor {

class Device;

class System {
public:
    System(const System&) = delete;
    System& operator=(const System&) = delete;
    System(System&&) = delete;
    System& operator=(System&&) = delete;

    // The host's IPv4 addresses on interfaces that are up, in the host's order.
    // Throws GenericException when the host cannot list them.
    std::vector<InterfaceInfo> GetInterfaces() const;

    // Replaces the calling thread's device list with what answers a discovery
    // sent through networkInterface to deviceAddress (host byte order) within
    // timeoutMs: the device, or nothing. Throws GenericException for an interface whose
    // texts are not addresses, a broadcast or multicast target, or a socket failure.
    void UpdateDevices(const InterfaceInfo& networkInterface, uint64_t timeoutMs, uint32_t deviceAddress);
    // What the calling thread's last UpdateDevices found.
    std::vector<DeviceInfo> GetDevices() const;

    // Opens the device, taking control of it. The system owns the result until
    // DestroyDevice. Throws GenericException when it cannot be opened. Devices are
    // opened one at a time: the library's reading of a device's description is not
    // safe on two threads at once.
    Device* CreateDevice(const DeviceInfo& info);
    // Stops its stream if one runs, gives up control and frees it. Accepts null.
    void DestroyDevice(Device* device) noexcept;

private:
    friend System& SharedSystem();
    System();
    ~System();

    std::mutex openMutex_;  // one device opened at a time
};

// The process's system, opened on first use; valid until process exit.
System& SharedSystem();

// The camera library's name and version, e.g. "Aravis 0.8.26".
std::string GetVersion();

}  // namespace orbel::camera::vendor
