#pragma once

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

// Owns a file descriptor; closing on destruction ignores errors (only failure paths rely
// on it: a successful write closes explicitly and checks).
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // 0, or the errno of close.
  int Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// flock(fd, operation | LOCK_NB), tried again for up to waitMs: true once it is held. A
// lock held longer than that by someone else is not waited for.
inline bool LockWithin(int fd, int operation, int waitMs) {
  for (int waited = 0;; waited += 5) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs) return false;
    ::usleep(5 * 1000);
  }
}
