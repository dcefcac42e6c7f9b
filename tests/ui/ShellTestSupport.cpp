// Test equipment of the command-line tests.
#include "ShellTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

namespace lds::test {

int RunLodestrand(const std::vector<std::string>& args, const std::string& folder) {
  std::string program = BinDir() + "/lodestrand";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    std::vector<std::string> copy = args;
    std::vector<char*> argv{program.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> LogTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::string text = ReadText(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    // "[yyyy-mm-dd hh:mm:ss:zzz] " leads every line of the log and of the outputer.
    if (line.size() > 26 && line[0] == '[' && line[24] == ']')
      texts.push_back(line.substr(26));
    else if (!texts.empty())
      texts.back() += "\n" + line;  // a line of a text that holds line breaks
    else
      texts.push_back(line);
  }
  return texts;
}

}  // namespace lds::test
