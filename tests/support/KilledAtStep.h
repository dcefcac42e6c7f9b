// A child process killed at a chosen moment of a file replace, for tests of what each name holds then.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <gtest/gtest.h>

#include "core/UFileReplaceSteps.h"

namespace lds::test {

inline TFileReplaceStep killedStep;
inline int killedCountdown = 0;

/// Runs `work` in a child process killed with SIGKILL the `nth` (from 1) time a replace reaches `step`;
/// fails when the child ends otherwise (the step never came).
inline void RunKilledAtStep(TFileReplaceStep step, int nth, const std::function<void()>& work) {
  killedStep = step;
  killedCountdown = nth;
  pid_t pid = ::fork();
  if (pid == 0) {
    FileReplaceStepSeam = [](TFileReplaceStep s) {
      if (s == killedStep && --killedCountdown == 0) ::kill(::getpid(), SIGKILL);
    };
    work();
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit status " << status;
}

}  // namespace lds::test
