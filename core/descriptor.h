// A file descriptor owned by a scope, for the core's file code.
#pragma once

#include <cerrno>
#include <unistd.h>

namespace varlush {

// Closes a descriptor on every path out of a scope, keeping errno intact.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    // Closes the one held (ignoring the result) and holds `fd` instead.
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }
    // Closes now and reports the result.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

} // namespace varlush
