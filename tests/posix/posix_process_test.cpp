#include "platform/posix/posix_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/posix/posix_test_support.h"

namespace velkaro {
namespace {

int g_traceFd = -1;

void trace(const char* text) {
  if (::write(g_traceFd, text, std::char_traits<char>::length(text)) < 0) {
    std::_Exit(90);
  }
}

TEST(PosixProcessTest, ExitRunsTheCleanupInOrderFlushesAndEndsAtOnce) {
  const struct {
    const char* what;
    std::function<void(PosixProcess&)> run;
    int code;
    std::string trail;
  } cases[] = {
      {"plain exit",
       [](PosixProcess& process) {
         process.registerCleanup([] { trace("1"); });
         process.registerCleanup([] { trace("2"); });
         process.registerCleanup([] { trace("3"); });
         std::printf("[stdout]");
         process.exit(7);
       },
       7, "123[stdout]"},
      {"exit called from a clean-up routine",
       [](PosixProcess& process) {
         process.registerCleanup([] { trace("1"); });
         process.registerCleanup([&process] {
           trace("2");
           process.exit(9);
         });
         process.registerCleanup([] { trace("3"); });
         process.exit(7);
       },
       9, "123"},
      {"exit after the normal clean-up",
       [](PosixProcess& process) {
         process.registerCleanup([] { trace("1"); });
         process.runCleanup();
         process.registerCleanup([] { trace("2"); });
         process.exit(0);
       },
       0, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int code = runInChild([&] {
      ::close(fds[0]);
      g_traceFd = fds[1];
      // stdout goes into the pipe, fully buffered, so only a flush on exit gets it there.
      ::dup2(fds[1], STDOUT_FILENO);
      std::setvbuf(stdout, nullptr, _IOFBF, 4096);
      // Ending the normal way would run this; ending at once must not.
      std::atexit([] { trace("[atexit]"); });
      PosixProcess process;
      c.run(process);
      return 100;
    });
    ::close(fds[1]);
    std::string trail;
    char buffer[256];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      trail.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(trail, c.trail);
  }
}

TEST(PosixProcessTest, NormalCleanupRunsEachRoutineOnceInOrder) {
  std::string trail;
  PosixProcess process;
  process.registerCleanup([&] { trail += "a"; });
  process.registerCleanup([&] { trail += "b"; });
  process.runCleanup();
  EXPECT_EQ(trail, "ab");
  process.runCleanup();
  EXPECT_EQ(trail, "ab");
  process.registerCleanup([&] { trail += "c"; });
  process.runCleanup();
  EXPECT_EQ(trail, "abc");
}

}  // namespace
}  // namespace velkaro
