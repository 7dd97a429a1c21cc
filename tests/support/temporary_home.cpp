// Linked into every test program: before main, HOME and the XDG folders point into a
// new temporary folder, removed again at exit, so that no test reads or writes the
// tester's home (Qt's file dialog history, the program's settings, font caches).
// A process started by a test inherits the folder and keeps it (VAREK_TEST_HOME).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class TemporaryHome {
 public:
  TemporaryHome() {
    if (std::getenv("VAREK_TEST_HOME")) return;  // a child of a test: the parent's folder
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varek-test-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();  // never fall back to the real home
    root_ = pattern;
    const struct {
      const char* variable;
      const char* folder;
    } folders[] = {{"HOME", ""},
                   {"XDG_CONFIG_HOME", "/.config"},
                   {"XDG_DATA_HOME", "/.local/share"},
                   {"XDG_CACHE_HOME", "/.cache"},
                   {"XDG_STATE_HOME", "/.local/state"}};
    for (const auto& f : folders) {
      const std::string path = root_ + f.folder;
      std::error_code ignored;
      std::filesystem::create_directories(path, ignored);
      ::setenv(f.variable, path.c_str(), 1);
    }
    ::setenv("VAREK_TEST_HOME", root_.c_str(), 1);
    owner_ = ::getpid();
  }
  ~TemporaryHome() {
    // Only the process that made it; a forked child leaves by _exit anyway.
    if (root_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

 private:
  std::string root_;
  pid_t owner_ = 0;
};

const TemporaryHome theHome;

}  // namespace
