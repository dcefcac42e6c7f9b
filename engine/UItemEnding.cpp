// Item endings, the file fate they give and the run's counts and words.
#include "engine/UItemEnding.h"

namespace lds {

namespace {

// "1 collection", "3 collections": the word of the item kind, in the singular for one.
std::string CountOf(long long count, std::string pluralWord) {
  if (count == 1 && pluralWord.size() > 1 && pluralWord.back() == 's') pluralWord.pop_back();
  return std::to_string(count) + " " + pluralWord;
}

// A set's item read whole whose file was not put in place failed through the file alone, which the
// summary names instead.
bool FailedThroughItsFile(const TItemEnding& e) {
  return e.SharedFile && (e.End == TItemEnd::ReadWhole || e.End == TItemEnd::FileRefused);
}

}  // namespace

TFileFate FileFate(TItemEnd end) {
  switch (end) {
    case TItemEnd::ReadWhole: return TFileFate::Replace;
    // A signal ends the run at once: what was begun goes, the destination as it was. A refused
    // update's statements would set a column to null in every row: they never stand anywhere.
    case TItemEnd::Signal:
    case TItemEnd::UnheldField: return TFileFate::Discard;
    // An empty file never pushes the last good one out of its place, nor out of the ".bak".
    case TItemEnd::NoneWritten:
    default: return TFileFate::KeepPrevious;
  }
}

TItemEnd EndOfWrites(TItemEnd loopEnd, long long written, long long refused) {
  return loopEnd == TItemEnd::ReadWhole && written == 0 && refused > 0 ? TItemEnd::NoneWritten : loopEnd;
}

TFileFate FileFate(const std::vector<TItemEnding>& endings) {
  TFileFate fate = TFileFate::Replace;
  for (const TItemEnding& e : endings) {
    const TFileFate one = FileFate(e.End);
    if (one == TFileFate::Discard) return one;
    if (one == TFileFate::KeepPrevious) fate = one;
  }
  return fate;
}

bool Succeeded(const TItemEnding& e) { return e.End == TItemEnd::ReadWhole && e.Rejected == 0 && e.InPlace(); }

std::string StatusWord(const TItemEnding& e) {
  if (Succeeded(e)) return "Success";
  switch (e.End) {
    case TItemEnd::ReadFailed:
    case TItemEnd::WriteFailed:
    case TItemEnd::UnheldField:
    case TItemEnd::FileRefused: return "Failed";
    // Read whole or stopped part-way: done in part, though its file may not have taken it.
    default: return "Partly";
  }
}

std::string EndText(TItemEnd end) {
  switch (end) {
    case TItemEnd::ReadWhole: return "was read whole";
    case TItemEnd::ErrorLimit: return "stopped at the error limit";
    case TItemEnd::Stopped: return "was stopped";
    case TItemEnd::Signal: return "was stopped by a signal";
    case TItemEnd::ReadFailed: return "failed";
    case TItemEnd::WriteFailed: return "failed";
    case TItemEnd::NothingChosen: return "held none of its chosen fields";
    case TItemEnd::NoneWritten: return "wrote no record: every record it read was refused";
    case TItemEnd::UnheldField: return "was refused";
    case TItemEnd::FileRefused: return "failed";
  }
  return "failed";
}

TRunSummary Summarize(const std::vector<TItemEnding>& endings, int itemCount) {
  TRunSummary s;
  s.Total = itemCount;
  s.Converted = static_cast<int>(endings.size());
  for (const TItemEnding& e : endings) {
    if (e.InPlace()) s.Records += e.Records;
    if (Succeeded(e)) {
      ++s.Succeeded;
      continue;
    }
    if (FailedThroughItsFile(e) && e.Rejected == 0) continue;
    // Failed partly: some of its records were written, whether or not its file then took its place.
    (e.Records > 0 ? s.FailedPartly : s.Failed).push_back(e.Name);
  }
  return s;
}

std::vector<std::string> SummaryLines(const TRunSummary& s, const std::string& word, const std::string& failedFile) {
  std::vector<std::string> lines;
  const long long none = static_cast<long long>(s.Failed.size());
  const long long part = static_cast<long long>(s.FailedPartly.size());
  lines.push_back("Total " + CountOf(s.Total, word));
  lines.push_back("Converted " + CountOf(s.Converted, word));
  lines.push_back("Succeeded " + CountOf(s.Succeeded, word));
  if (none > 0) lines.push_back("Failed " + CountOf(none, word));
  if (part > 0 || (none == 0 && failedFile.empty())) lines.push_back("Failed (partly) " + CountOf(part, word));
  if (none > 0) {
    lines.push_back("Failed " + word + ":");
    lines.insert(lines.end(), s.Failed.begin(), s.Failed.end());
  }
  if (part > 0) {
    lines.push_back("Failed (partly) " + word + ":");
    lines.insert(lines.end(), s.FailedPartly.begin(), s.FailedPartly.end());
  }
  if (!failedFile.empty()) {
    lines.push_back("Failed file:");
    lines.push_back(failedFile);
  }
  return lines;
}

bool RunSucceeded(const std::vector<TItemEnding>& endings, int itemCount) {
  if (static_cast<int>(endings.size()) < itemCount) return false;
  for (const TItemEnding& e : endings)
    if (!Succeeded(e)) return false;
  return true;
}

}  // namespace lds
