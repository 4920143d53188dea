#pragma once

// Ways to make the file system refuse what the logger and the settings ask of it, as a full disk
// or a folder of another user would, without touching anything outside the test's own folders.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "support/ChildProcess.h"

namespace diagtest {

// While it lives, no file of this process grows beyond `bytes`: a write past the limit comes up
// short, as on a full disk (the signal such a write raises is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &previous_), 0);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// Makes `folder` read-only (mode 0555) for this thread and the threads it starts from now on, as
// it is for a user who does not own it: root's power to write past file modes is put aside.
// Restored at destruction. `refused()` tells whether a new file in the folder is now refused.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
        chmod(folder_.c_str(), 0555);
        if (capget(&header_, saved_) == 0) {
            __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
            for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                lowered[capability / 32].effective &= ~(1u << (capability % 32));
            }
            lowered_ = capset(&header_, lowered) == 0;
        }
        const std::string probe = folder_ + "/probe";
        const int created = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        refused_ = created < 0;
        if (created >= 0) {
            close(created);
            unlink(probe.c_str());
        }
    }
    ~ReadOnlyFolder() {
        if (lowered_) capset(&header_, saved_);
        chmod(folder_.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool refused() const { return refused_; }

private:
    static int capget(__user_cap_header_struct* header, __user_cap_data_struct* data) {
        return static_cast<int>(syscall(SYS_capget, header, data));
    }
    static int capset(__user_cap_header_struct* header, const __user_cap_data_struct* data) {
        return static_cast<int>(syscall(SYS_capset, header, data));
    }

    std::string folder_;
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool lowered_ = false;
    bool refused_ = false;
};

#define QV_REQUIRE_REFUSED(folder)                                                                   \
    if (!(folder).refused()) GTEST_SKIP() << "this process may write a read-only folder all the same " \
                                             "(root keeps CAP_DAC_OVERRIDE)"

// Tests that mount a file system run in a mount namespace of their own, which the outer test
// makes with unshare(1) (as root, or as any user where user namespaces are allowed) and in which
// it runs the test program once more for one disabled test. The namespace dies with that run,
// and its mounts with it; nothing is mounted where other processes see it.
constexpr const char* c_outerMountNamespace = "QV_OUTER_MOUNT_NAMESPACE";

inline std::string mountNamespaceOf(const char* process) {
    boost::system::error_code error;
    const auto target = boost::filesystem::read_symlink(std::string("/proc/") + process + "/ns/mnt", error);
    return error ? std::string() : target.string();
}

// Inside the namespace: whether this process's mount namespace is another than the outer test's.
inline bool insidePrivateMountNamespace() {
    const char* outer = std::getenv(c_outerMountNamespace);
    const std::string own = mountNamespaceOf("self");
    return outer != nullptr && *outer != '\0' && !own.empty() && own != outer;
}

struct NamespaceRun {
    std::string skipReason;  // not empty when no namespace could be made here
    qvtest::Run run;
};

// Runs the disabled test `testName` ("Suite.DISABLED_Name") of this program in a new, private
// mount namespace.
inline NamespaceRun runInPrivateMountNamespace(const std::string& testName) {
    NamespaceRun result;
    boost::system::error_code error;
    const std::string program = boost::filesystem::read_symlink("/proc/self/exe", error).string();
    const std::string outer = mountNamespaceOf("self");
    if (error || outer.empty()) {
        result.skipReason = "cannot tell this program's path or mount namespace from /proc";
        return result;
    }
    for (const char* enter : {"-m", "-rm"}) {
        if (qvtest::run({"unshare", enter, "true"}).exitCode != 0) continue;
        setenv(c_outerMountNamespace, outer.c_str(), 1);
        result.run = qvtest::run({"unshare", enter, "--", program, "--gtest_also_run_disabled_tests",
                                    "--gtest_filter=" + testName});
        unsetenv(c_outerMountNamespace);
        return result;
    }
    result.skipReason = "cannot make a private mount namespace here (unshare -m or -rm)";
    return result;
}

// Mounts a tmpfs of `bytes` on `folder` for the life of the object: a small disk of the test's
// own. Only inside a private mount namespace.
class SmallDisk {
public:
    SmallDisk(std::string folder, std::size_t bytes) : folder_(std::move(folder)) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace diagtest
