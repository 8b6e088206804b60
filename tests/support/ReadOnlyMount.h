// A folder made read-only as a read-only mount makes it: writes into it fail with "Read-only
// file system", for root as for any user, whatever the permission bits say. The calling thread
// moves into a mount namespace of its own (changes there reach no other process), binds the
// folder onto itself and remounts the binding read-only; programs the thread starts afterwards
// inherit the namespace and meet the folder read-only too. The binding goes in the destructor,
// so the folder can be cleaned up as usual.
//
//   ReadOnlyMount readOnly(folder);
//   if (!readOnly.Mounted()) GTEST_SKIP() << readOnly.Failure();
//
// Needs the right to make mounts (root, as the test runs in its network namespace). Other
// threads of the process keep the mount namespace they had.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace orbel::testing {

class ReadOnlyMount {
public:
    explicit ReadOnlyMount(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (::unshare(CLONE_NEWNS) != 0) {
            failure_ = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
            return;
        }
        // Private from the root down: nothing mounted here shows outside, nor the other way.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            failure_ = std::string("cannot bind ") + folder_.string() + ": " + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            failure_ = std::string("cannot make ") + folder_.string() + " read-only: " + std::strerror(errno);
            ::umount2(folder_.c_str(), MNT_DETACH);
            return;
        }
        mounted_ = true;
    }
    ~ReadOnlyMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Failure() const { return failure_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string failure_;
};

}  // namespace orbel::testing
