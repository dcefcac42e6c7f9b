// The one line in the user's crontab that starts the task runner every minute. It lives in a block
// marked as ours; every other byte of the crontab stays as it was.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lds {

class TCrontab {
public:
  /// `program`: the crontab program (found on PATH when it has no "/").
  explicit TCrontab(std::string program = "crontab") : program_(std::move(program)) {}

  /// The user's crontab; empty when the user has none.
  std::string Read() const;
  void Write(const std::string& text) const;
  /// Puts `line` into our block (adds the block at the end, or replaces it in place).
  void Install(const std::string& line) const;
  /// Removes our block, if any.
  void Remove() const;

  /// The crontab text with our block holding `line`.
  static std::string WithBlock(const std::string& text, const std::string& line);
  /// The crontab text without our block.
  static std::string WithoutBlock(const std::string& text);
  /// "* * * * * '<runner>' tick '<store folder>'"; raises on paths a crontab line cannot carry. Its
  /// output is not thrown away: cron reports a tick that could not start or failed.
  static std::string RunnerLine(const std::string& runner, const std::string& storeFolder);
  /// The program our block's line starts; empty when the crontab has no block of ours.
  static std::string BlockRunner(const std::string& text);
  /// The variables the crontab sets ("NAME=value" lines), in their order, as cron hands them to its jobs.
  static std::vector<std::pair<std::string, std::string>> Variables(const std::string& text);

  static constexpr const char* BlockBegin =
      "# BEGIN lodestrand-tasks (written by Lodestrand; edit the tasks, not these lines)";
  /// The first line of a block put after a last line that had no line feed: the line feed added
  /// before the block is taken away with it.
  static constexpr const char* BlockBeginAfterAddedBreak =
      "# BEGIN lodestrand-tasks (written by Lodestrand; edit the tasks, not these lines; a line feed was added "
      "to the line above)";
  static constexpr const char* BlockEnd = "# END lodestrand-tasks";

private:
  std::string program_;
};

}  // namespace lds
