// SPDX-License-Identifier: GPL-3.0-or-later
// The program's memory holds every account's password: no core dump may carry it away.
#include "CoreDumpBlocker.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>

// In a child process: a process that is not dumpable stays so, and the test program must not.
TEST(CoreDumpBlockerDeathTest, NoCoreFileAndNotDumpable) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        const bool blocked = CoreDumpBlocker::block();
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        std::fprintf(stderr, "blocked %d, core limit %llu/%llu, dumpable %d\n", int(blocked),
                     static_cast<unsigned long long>(core.rlim_cur),
                     static_cast<unsigned long long>(core.rlim_max), dumpable);
        // Also the hard limit: the process cannot raise it again, nor can a child.
        std::exit(blocked && core.rlim_cur == 0 && core.rlim_max == 0 && dumpable == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
