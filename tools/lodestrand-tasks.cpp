// lodestrand-tasks: the runner of scheduled tasks. cron starts "lodestrand-tasks tick <folder>" every
// minute; "run <folder> <id>" runs one task at once (the task list's Run command).
#include <cstdio>
#include <cstring>
#include <string>

#include "scheduler/TaskRunner.h"
#include "scheduler/TaskSchedApi.h"

int main(int argc, char** argv) {
  using namespace lds;
  std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "tick" && argc <= 3) {
      TTaskStore store(argc == 3 ? argv[2] : TTaskStore::DefaultFolder());
      TickTasks(store);
      return 0;
    }
    if (command == "run" && argc == 4) {
      TTaskStore store(argv[2]);
      int code = RunTaskNow(store, argv[3]);
      return code < 0 ? 1 : code;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lodestrand-tasks: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: lodestrand-tasks tick [task folder]\n       lodestrand-tasks run <task folder> <task id>\n");
  return 2;
}
