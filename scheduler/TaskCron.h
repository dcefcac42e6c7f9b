// The lines in the user's crontab that start the task runner every minute, one per task folder. They
// live in a block marked as ours; every other byte of the crontab stays as it was.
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
  /// Puts `line` into our block (adds the block at the end); it replaces in place the line that ticks
  /// the same task folder, the lines of other folders stay.
  void Install(const std::string& line) const;
  /// Removes the line that ticks the task folder; the block goes with its last line.
  void Remove(const std::string& storeFolder) const;

  /// The crontab text with our block holding `line` in place of the line of the same task folder.
  static std::string WithBlock(const std::string& text, const std::string& line);
  /// The crontab text without the line that ticks the task folder, and without the block when that
  /// was its last line.
  static std::string WithoutLine(const std::string& text, const std::string& storeFolder);
  /// The crontab text without our block.
  static std::string WithoutBlock(const std::string& text);
  /// "* * * * * '<runner>' tick '<store folder>'"; raises on paths a crontab line cannot carry. Its
  /// output is not thrown away: cron reports a tick that could not start or failed.
  static std::string RunnerLine(const std::string& runner, const std::string& storeFolder);
  /// The program our block's line for the task folder starts; empty when no line ticks that folder.
  static std::string BlockRunner(const std::string& text, const std::string& storeFolder);
  /// The task folder a line of our block ticks; empty for a line of another form.
  static std::string LineFolder(const std::string& line);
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
