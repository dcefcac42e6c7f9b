// Crontab editing through the crontab program.
#include "scheduler/TaskCron.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "scheduler/TaskSchedApi.h"
#include "scheduler/ULogonBatchOptions.h"

namespace lds {

namespace {

// Runs the program with the arguments and `input` on its standard input; its status and output.
int RunProgram(const std::vector<std::string>& args, const std::string& input, std::string& out, std::string& err) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0)
    throw ESchedulerError(std::string("Can not start ") + args[0] + ": " + std::strerror(errno));
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
    throw ESchedulerError(std::string("Can not start ") + args[0] + ": " + std::strerror(errno));
  pid_t pid = ::fork();
  if (pid < 0) throw ESchedulerError(std::string("Can not start ") + args[0] + ": " + std::strerror(errno));
  if (pid == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // Small texts: write all, then read both pipes.
  size_t done = 0;
  while (done < input.size()) {
    ssize_t n = ::write(inPipe[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(inPipe[1]);
  char buf[4096];
  for (int fd : {outPipe[0], errPipe[0]}) {
    std::string& into = fd == outPipe[0] ? out : err;
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<size_t>(n));
    ::close(fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

std::string TCrontab::Read() const {
  std::string out, err;
  int status = RunProgram({program_, "-l"}, "", out, err);
  if (status == 0) return out;
  // Only "no crontab" means empty: anything else must not lead to a crontab rewritten without the user's lines.
  if (err.find("no crontab for") != std::string::npos) return std::string();
  throw ESchedulerError("Can not read the crontab (" + program_ + " -l, exit status " + std::to_string(status) +
                        "): " + Trimmed(err));
}

void TCrontab::Write(const std::string& text) const {
  std::string out, err;
  int status = RunProgram({program_, "-"}, text, out, err);
  if (status != 0)
    throw ESchedulerError("Can not write the crontab (" + program_ + ", exit status " + std::to_string(status) +
                          "): " + Trimmed(err + out));
}

void TCrontab::Install(const std::string& line) const {
  std::string text = Read();
  std::string changed = WithBlock(text, line);
  if (changed != text) Write(changed);
}

void TCrontab::Remove(const std::string& storeFolder) const {
  std::string text = Read();
  std::string changed = WithoutLine(text, storeFolder);
  if (changed != text) Write(changed);
}

namespace {

struct TBlockPlace {
  size_t At = std::string::npos;  ///< where its first line begins; npos: no block
  size_t End = 0;                 ///< just past the line feed of its last line
  bool BreakAdded = false;        ///< its first line says the line before it got its line feed from us
};

// The block whose first line is one of ours, the last one or the first one; a block without its end line
// is no block.
TBlockPlace FindBlock(const std::string& text, bool last) {
  TBlockPlace place;
  for (bool added : {false, true}) {
    std::string begin = std::string(added ? TCrontab::BlockBeginAfterAddedBreak : TCrontab::BlockBegin) + "\n";
    size_t at = std::string::npos;
    if (last) {
      size_t inside = text.rfind("\n" + begin);
      at = inside != std::string::npos ? inside + 1 : text.compare(0, begin.size(), begin) == 0 ? 0 : std::string::npos;
    } else {
      size_t inside = text.find("\n" + begin);
      at = text.compare(0, begin.size(), begin) == 0 ? 0 : inside != std::string::npos ? inside + 1 : std::string::npos;
    }
    if (at == std::string::npos) continue;
    size_t end = text.find(std::string("\n") + TCrontab::BlockEnd + "\n", at);
    if (end == std::string::npos) continue;
    bool better = place.At == std::string::npos || (last ? at > place.At : at < place.At);
    if (better) place = {at, end + std::string(TCrontab::BlockEnd).size() + 2, added};
  }
  return place;
}

}  // namespace

namespace {

// The lines between the block's first and last line.
std::vector<std::string> BlockLines(const std::string& text, const TBlockPlace& place) {
  std::vector<std::string> lines;
  size_t at = text.find('\n', place.At) + 1;
  const size_t last = place.End - std::string(TCrontab::BlockEnd).size() - 1;
  while (at < last) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string WithBlockLines(const std::string& text, const TBlockPlace& place, const std::vector<std::string>& lines) {
  std::string block = place.BreakAdded ? TCrontab::BlockBeginAfterAddedBreak : TCrontab::BlockBegin;
  block += "\n";
  for (const std::string& line : lines) block += line + "\n";
  return text.substr(0, place.At) + block + TCrontab::BlockEnd + "\n" + text.substr(place.End);
}

std::string WithoutPlace(const std::string& text, const TBlockPlace& place) {
  // The line feed we added goes with the block, unless the user wrote lines after the block since.
  size_t from = place.At;
  if (place.BreakAdded && place.End == text.size() && from > 0) --from;
  return text.substr(0, from) + text.substr(place.End);
}

// The words of a job line after its five time fields, as sh reads them.
std::vector<std::string> JobWords(const std::string& line) {
  std::vector<std::string> words;
  const std::string head = "* * * * * ";
  if (line.compare(0, head.size(), head) != 0) return words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = head.size(); i < line.size(); ++i) {
    char c = line[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace

std::string TCrontab::LineFolder(const std::string& line) {
  std::vector<std::string> words = JobWords(line);
  return words.size() == 3 && words[1] == "tick" ? words[2] : std::string();
}

std::string TCrontab::WithBlock(const std::string& text, const std::string& line) {
  TBlockPlace place = FindBlock(text, true);
  if (place.At != std::string::npos) {
    std::vector<std::string> lines = BlockLines(text, place);
    const std::string folder = LineFolder(line);
    auto same = std::find_if(lines.begin(), lines.end(), [&](auto& l) { return LineFolder(l) == folder; });
    if (same != lines.end())
      *same = line;
    else
      lines.push_back(line);
    return WithBlockLines(text, place, lines);
  }
  // cron needs every line to end in a line feed; the block's first line says that we added it, so
  // that removing the block gives the crontab back byte for byte.
  if (!text.empty() && text.back() != '\n')
    return text + "\n" + BlockBeginAfterAddedBreak + "\n" + line + "\n" + BlockEnd + "\n";
  return text + BlockBegin + "\n" + line + "\n" + BlockEnd + "\n";
}

std::string TCrontab::WithoutLine(const std::string& text, const std::string& storeFolder) {
  TBlockPlace place = FindBlock(text, true);
  if (place.At == std::string::npos) return text;
  std::vector<std::string> lines = BlockLines(text, place);
  std::erase_if(lines, [&](auto& l) { return LineFolder(l) == storeFolder; });
  return lines.empty() ? WithoutPlace(text, place) : WithBlockLines(text, place, lines);
}

std::string TCrontab::WithoutBlock(const std::string& text) {
  TBlockPlace place = FindBlock(text, false);
  return place.At == std::string::npos ? text : WithoutPlace(text, place);
}

std::string TCrontab::RunnerLine(const std::string& runner, const std::string& storeFolder) {
  for (const std::string* path : {&runner, &storeFolder})
    if (path->find('%') != std::string::npos || path->find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
        path->empty() || (*path)[0] != '/')
      throw ESchedulerError(
          "The path " + *path +
          " can not be written into a crontab line (it must be absolute, without \"%\" or line breaks)");
  return "* * * * * " + ShellQuote(runner) + " tick " + ShellQuote(storeFolder);
}

std::string TCrontab::BlockRunner(const std::string& text, const std::string& storeFolder) {
  TBlockPlace place = FindBlock(text, true);
  if (place.At == std::string::npos) return std::string();
  for (const std::string& line : BlockLines(text, place))
    if (LineFolder(line) == storeFolder) return JobWords(line)[0];
  return std::string();
}

std::vector<std::pair<std::string, std::string>> TCrontab::Variables(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> vars;
  auto trim = [](std::string s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  auto unquote = [](std::string s) {
    if (s.size() >= 2 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0]) return s.substr(1, s.size() - 2);
    return s;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    // A job line begins with its time fields; a name never holds blanks.
    if (line.empty() || line[0] == '#' || line[0] == '*' || line[0] == '@' ||
        std::isdigit(static_cast<unsigned char>(line[0])))
      continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = unquote(trim(line.substr(0, eq)));
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) continue;
    vars.emplace_back(name, unquote(trim(line.substr(eq + 1))));
  }
  return vars;
}

}  // namespace lds
