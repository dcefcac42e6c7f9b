/*
 * Follows a message from a TLogger to its appenders: the logger puts the level prefix before the
 * text, and the threshold set on an appender decides whether it gets the line. The file appender
 * adds its time stamp in brackets, the memory appender adds it bare and followed by a tab. The cap
 * tests keep their own copy of the trimming rule, in UTF-16, and compare its result with the
 * appender's text. The last test works on process-wide state, so it stops the error log and resets
 * the handler.
 */
#include "core/ULog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>

#include "TempHome.h"
#include "core/Regex.h"
#include "core/UExceptionReport.h"
#include "core/UFileUtils.h"
#include "core/WideText.h"

using namespace lds;

namespace {

class TCaptureAppender : public TLogAppender {
public:
  std::vector<std::string> Lines;
  void Append(const std::string& line) override { Lines.push_back(line); }
};

// A memory log whose time stamp is fixed, so texts can be compared byte for byte.
class TFixedMemoryLog : public TMemoryLogAppender {
protected:
  std::string StampOf(const timespec&) const override { return "2024-01-02 03:04:05:006"; }
};

// Has to equal what TFixedMemoryLog returns, since the expected texts are built from it. Its 23
// characters, a tab and CRLF add 26 units to each message.
const std::string kStamp = "2024-01-02 03:04:05:006";

}  // namespace

TEST(TLog, NamesIgnoreCase) {
  EXPECT_EQ(TLog::GetLogger("global"), TLog::GetGlobalLogger());
  EXPECT_EQ(TLog::GetLogger("CMDLINE"), TLog::GetLogger("cmdline"));
  EXPECT_NE(TLog::GetLogger("cmdline"), TLog::GetGlobalLogger());
}

TEST(TLogger, FormatLinePrefixes) {
  // Levels above 4 have no prefix of their own and fall back to debug, up to 255, the largest
  // uint8_t.
  struct Case {
    uint8_t level;
    const char* line;
  } cases[] = {{0, "[debug]\tm"}, {1, "[info]\tm"},  {2, "[warn]\tm"},   {3, "[error]\tm"},
               {4, "[fatal]\tm"}, {5, "[debug]\tm"}, {255, "[debug]\tm"}};
  for (const auto& c : cases) EXPECT_EQ(TLogger::FormatLine(c.level, "m"), c.line) << int(c.level);
}

TEST(TLogger, LevelFiltering) {
  TLogger logger("filter");
  TCaptureAppender debug, info, error;
  info.SetInfoLevel();
  error.SetErrorLevel();
  logger.AddAppender(&debug);
  logger.AddAppender(&info);
  logger.AddAppender(&error);
  logger.AddAppender(&debug);  // attached once only
  struct Case {
    uint8_t level;
    size_t debug, info, error;
  } cases[] = {{llDebug, 1, 0, 0}, {llInfo, 1, 1, 0}, {llWarn, 1, 1, 0}, {llError, 1, 1, 1}, {llFatal, 1, 1, 1}};
  for (const auto& c : cases) {
    debug.Lines.clear();
    info.Lines.clear();
    error.Lines.clear();
    logger.Log(c.level, "x");
    EXPECT_EQ(debug.Lines.size(), c.debug) << int(c.level);
    EXPECT_EQ(info.Lines.size(), c.info) << int(c.level);
    EXPECT_EQ(error.Lines.size(), c.error) << int(c.level);
  }
  logger.Error("boom");
  EXPECT_EQ(error.Lines.back(), "[error]\tboom");
}

// The named logger outlives the appender, which dies at the end of the inner block. Its
// destruction has to detach it, or the second Info would call through a dangling pointer.
TEST(TLogger, DestroyedAppenderLeavesItsLogger) {
  TLogger* logger = TLog::GetLogger("scoped");
  {
    TCaptureAppender temp;
    logger->AddAppender(&temp);
    logger->Info("one");
    EXPECT_EQ(temp.Lines.size(), 1u);
  }
  EXPECT_TRUE(logger->Appenders().empty());
  logger->Info("two");  // must not reach the destroyed appender
}

TEST(TFileLogAppender, LineFormatAndSilentFailures) {
  std::string dir = lds::testing::NewTempFolder("filelog");
  std::string file = dir + "/run.log";
  TLogger logger("filelog");
  TFileLogAppender appender(file);
  appender.SetErrorLevel();
  logger.AddAppender(&appender);
  logger.Info("not written");
  logger.Error("first");
  logger.Error("two\r\nlines");
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, bytes));
  // The pattern is anchored at both ends, so a "not written" line would fail it too. The break
  // inside the second message stays and gets no stamp of its own.
  TRegex line(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[error\]\tfirst\r\n)"
              R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] \[error\]\ttwo\r\nlines\r\n\z)");
  EXPECT_TRUE(line.IsMatch(bytes)) << bytes;

  // No file name, or a file that cannot be opened: the line is dropped, nothing is raised.
  TFileLogAppender unnamed("");
  TFileLogAppender broken(dir + "/missing-folder/x.log");
  logger.AddAppender(&unnamed);
  logger.AddAppender(&broken);
  EXPECT_NO_THROW(logger.Error("dropped"));
  EXPECT_FALSE(FileExists(dir + "/missing-folder/x.log"));
  // The direct call tells the two cases apart: false for a file that cannot be opened, true for an
  // empty name.
  EXPECT_FALSE(AppendLogLine(dir + "/missing-folder/x.log", "x"));
  EXPECT_TRUE(AppendLogLine("", "x"));
}

// The log is kept open between lines; a log moved or removed during a run is made again, and the
// moved file keeps only the lines written before the move.
TEST(TFileLogAppender, MovedOrRemovedLogIsMadeAgain) {
  std::string dir = lds::testing::NewTempFolder("filelog-moved");
  const std::string file = dir + "/run.log", moved = dir + "/moved.log";
  // Reduces a log to its messages, each taken from the "] " after its stamp up to the next CR: two
  // entries "one" and "two" give "one;two;".
  auto lines = [](const std::string& path) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return std::string("(unreadable)");
    std::string words;
    for (size_t tab = bytes.find("] "); tab != std::string::npos; tab = bytes.find("] ", tab + 1))
      words += bytes.substr(tab + 2, bytes.find('\r', tab) - tab - 2) + ";";
    return words;
  };
  // "one" goes along with the rename, "two" is lost with the deleted file and "three" starts a new
  // one. "four" then goes to the other path, which still holds "one", and "five" returns to
  // run.log, so a handle kept open has to match the path asked for.
  ASSERT_TRUE(AppendLogLine(file, "one"));
  ASSERT_EQ(std::rename(file.c_str(), moved.c_str()), 0);
  ASSERT_TRUE(AppendLogLine(file, "two"));
  ASSERT_TRUE(DeleteFile(file));
  ASSERT_TRUE(AppendLogLine(file, "three"));
  ASSERT_TRUE(AppendLogLine(moved, "four"));
  ASSERT_TRUE(AppendLogLine(file, "five"));
  EXPECT_EQ(lines(moved), "one;four;");
  EXPECT_EQ(lines(file), "three;five;");
}

TEST(TMemoryLogAppender, LineFormat) {
  TLogger logger("memlog");
  TMemoryLogAppender real;
  logger.AddAppender(&real);
  logger.Error("msg");
  TRegex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\t\[error\]\tmsg\r\n\z)");
  EXPECT_TRUE(line.IsMatch(real.GetText())) << real.GetText();
  real.Clear();
  EXPECT_EQ(real.GetText(), "");
}

TEST(TMemoryLogAppender, CapKeepsNewestText) {
  struct Case {
    const char* name;
    // Counted in UTF-16 units; 0 means no limit.
    int cap;
    std::vector<std::string> lines;
  };
  std::string a100(100, 'a'), b500(500, 'b');
  Case cases[] = {
      {"reaches 1030", 1024, {a100, a100, a100, a100, b500}},
      {"under the cap", 1024, {a100}},
      {"no cap", 0, {b500, b500, b500}},
      {"cut lands in an earlier entry", 300, {a100, "x" + a100, "y" + a100, "z"}},
      {"entry with its own breaks", 200, {a100, "p\nq\r\nr" + a100, "s"}},
      {"cut between CR and LF", 60, {a100, std::string(27, 'c')}},
      {"several entries with breaks before the first cut", 300, {"a\r\nb", "c\nd", "e\r", a100, a100, "f\ng", a100}},
      {"non-ASCII counted in UTF-16 units",
       100,
       {"\xC3\xA9\xF0\x9F\x98\x80" + a100, "\xC3\xA9\xF0\x9F\x98\x80" + a100}},
  };
  for (const auto& c : cases) {
    TFixedMemoryLog log;
    log.MaxLength = c.cap;
    // The text the appender must keep, by the rule applied after every line.
    std::u16string expected;
    for (const auto& l : c.lines) {
      log.Append(l);
      expected += Utf8ToUtf16(kStamp + "\t" + l + "\r\n");
      if (c.cap > 0 && expected.size() > static_cast<size_t>(c.cap)) {
        // Six units go to the dots. With cap 1024 and 1030 units the cut starts at 12 and keeps
        // 1018, which makes 1024 again. With cap 60 the second entry gives 60 + 53 = 113 units,
        // and the 54 kept start with the LF of the first entry's CRLF.
        std::u16string cut = u"......" + expected.substr(expected.size() - (c.cap - 6));
        TStringList rebuilt;
        // The line list writes the breaks anew, which can change the length. This has to happen
        // before the next line is added, because the next cut counts from the rebuilt text.
        rebuilt.SetText(Utf16ToUtf8(cut));
        expected = Utf8ToUtf16(rebuilt.Text());
      }
    }
    EXPECT_EQ(log.GetText(), Utf16ToUtf8(expected)) << c.name;
  }
}

TEST(TMemoryLogAppender, CapMatchesTheRuleOnGeneratedLines) {
  // Lines of random length with breaks, CRs, accents and surrogate pairs, under several caps.
  std::mt19937 random(12345);
  const char* pieces[] = {"a", "bb", " ", "\n", "\r", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "\t"};
  // Cap 7 is the edge: one unit is left after the dots, the LF that ends the newest entry.
  for (int cap : {7, 50, 100, 300, 1024}) {
    // Trimming may be done at once or put off, but the text may not depend on when or how often it
    // is read.
    TFixedMemoryLog log, unread;  // the second one is read only at the end
    log.MaxLength = unread.MaxLength = cap;
    std::u16string expected;
    for (int n = 0; n < 500; ++n) {  // enough for the unread log to let go of lines under each cap
      std::string line;
      int length = static_cast<int>(random() % 40);
      for (int i = 0; i < length; ++i) line += pieces[random() % std::size(pieces)];
      log.Append(line);
      unread.Append(line);
      expected += Utf8ToUtf16(kStamp + "\t" + line + "\r\n");
      if (expected.size() > static_cast<size_t>(cap)) {
        std::u16string tail = expected.substr(expected.size() - (cap - 6));
        // The emoji among the pieces is the pair D83D DE00. A cut between the two would leave DE00
        // in front, which has no UTF-8 form; dropping it makes the tail one unit shorter.
        if (!tail.empty() && tail[0] >= 0xDC00 && tail[0] <= 0xDFFF) tail.erase(0, 1);  // never half a pair
        TStringList rebuilt;
        rebuilt.SetText(Utf16ToUtf8(u"......" + tail));
        expected = Utf8ToUtf16(rebuilt.Text());
      }
      ASSERT_EQ(log.GetText(), Utf16ToUtf8(expected)) << "cap " << cap << " line " << n;
    }
    EXPECT_EQ(unread.GetText(), Utf16ToUtf8(expected)) << "cap " << cap;
    EXPECT_EQ(unread.Lines().Items(), log.Lines().Items()) << "cap " << cap;
  }
}

// The text is plain ASCII, so bytes and UTF-16 units agree. The 12 units cut off come from the
// first entry's stamp, and the last 502 show the newest entry whole.
TEST(TMemoryLogAppender, SpecExampleLengths) {
  TFixedMemoryLog log;
  log.MaxLength = 1024;
  std::string a100(100, 'a');
  for (int i = 0; i < 4; ++i) log.Append(a100);  // 4 x 126 units
  log.Append(std::string(500, 'b'));             // 526 more: 1030 in all
  std::string text = log.GetText();
  EXPECT_EQ(text.size(), 1024u);
  EXPECT_EQ(text.substr(0, 6), "......");
  EXPECT_EQ(text.substr(text.size() - 502), std::string(500, 'b') + "\r\n");
}

TEST(TExceptionStat, ReportsOnceThenClears) {
  int reports = 0;
  std::string reported;
  // The handler refers to locals of this test, so it has to be taken out before they go out of
  // scope.
  SetExceptionReportHandler([&](const std::string& m) {
    ++reports;
    reported = m;
  });
  EXPECT_FALSE(TExceptionStat::HasErrors());
  TExceptionStat::ReportIfAny("nothing");  // no error log yet
  TExceptionStat::StartErrorLog();
  TLog::GetGlobalLogger()->Info("info only");
  EXPECT_FALSE(TExceptionStat::HasErrors());
  TLog::GetGlobalLogger()->Error("went wrong");
  EXPECT_TRUE(TExceptionStat::HasErrors());
  // The first call reports the error and forgets it, so the second finds nothing. The earlier
  // "nothing" call came before any error log, which leaves the count at 1.
  TExceptionStat::ReportIfAny("Convert Has Exception.");
  TExceptionStat::ReportIfAny("Convert Has Exception.");
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(reported, "Convert Has Exception.");
  TLog::GetGlobalLogger()->Error("again");
  TExceptionStat::StopErrorLog();
  EXPECT_FALSE(TExceptionStat::HasErrors());
  // Stopping ends the watch for errors, not the logging: the line still reaches the text that
  // TDebugHelper returns.
  TLog::GetGlobalLogger()->Error("after stop");
  EXPECT_NE(TDebugHelper::GetLogText().find("\t[error]\tafter stop\r\n"), std::string::npos);
  SetExceptionReportHandler(nullptr);
}
