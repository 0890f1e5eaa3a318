#include "platform/posix/posix_process.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_files.h"

namespace velkaro {
namespace {

int g_traceFd = -1;

void trace(const char* text) {
  if (::write(g_traceFd, text, std::char_traits<char>::length(text)) < 0) {
    std::_Exit(90);
  }
}

struct TracesWhenDestroyed {
  ~TracesWhenDestroyed() { trace("[static destructor]"); }
};

TEST(PosixProcessTest, ExitFlushesOutputAndEndsAtOnceWithTheCode) {
  for (const int code : {0, 7}) {
    SCOPED_TRACE(code);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int exitCode = runInChild([&] {
      ::close(fds[0]);
      g_traceFd = fds[1];
      // stdout goes into the pipe, fully buffered, so only a flush on exit gets it there.
      ::dup2(fds[1], STDOUT_FILENO);
      std::setvbuf(stdout, nullptr, _IOFBF, 4096);
      // Ending the normal way would run these; ending at once must not.
      std::atexit([] { trace("[atexit]"); });
      static TracesWhenDestroyed object;
      std::printf("[stdout]");
      PosixProcess().exit(code);
      return 100;
    });
    ::close(fds[1]);
    std::string trail;
    char buffer[256];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
      trail.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    EXPECT_EQ(exitCode, code);
    EXPECT_EQ(trail, "[stdout]");
  }
}

}  // namespace
}  // namespace velkaro
