// File descriptors for the core's file code: a descriptor owned by a scope,
// and system calls that a signal may interrupt.
#pragma once

#include <cerrno>
#include <cstddef>
#include <sys/types.h>
#include <unistd.h>

namespace varlush {

// Makes the system call `call` makes again while it fails with EINTR: a
// signal arrived before it did anything.
template <typename Call> auto retryInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (!(result < 0 && errno == EINTR))
            return result;
    }
}

// Reads until `size` bytes have come or the input ends. Returns how many came,
// or -1 with errno when a read fails.
inline ssize_t readFully(int fd, void *data, std::size_t size)
{
    auto *bytes = static_cast<unsigned char *>(data);
    std::size_t total = 0;
    while (total < size) {
        const ssize_t n = retryInterrupted([&] { return ::read(fd, bytes + total, size - total); });
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(total);
}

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
