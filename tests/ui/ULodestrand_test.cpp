// The application object: creation order, the process-wide references, freeing, system text.
#include "ui/shell/ULodestrand.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ShellTestSupport.h"
#include "TempHome.h"
#include "ui/shell/UCmdLineProcessor.h"
#include "mongo/UMongoObjectFactory.h"

using namespace lds;

TEST(TLodestrand, CreationPublishesAndRunFrees) {
  try {
    TConvertApp::GetApp();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TConvertApp not create.");
  }
  EXPECT_THROW(TMongoConvertApp::GetApp(), Exception);

  SetCommandLine(1, std::vector<const char*>{"/usr/bin/lodestrand"}.data());
  TApp* app = TLodestrand::GetInstance();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(AppInstance, app);
  EXPECT_EQ(TLodestrand::GetInstance(), app);
  EXPECT_STREQ(TMongoConvertApp::GetApp()->ClassName(), "TLodestrand");
  EXPECT_NE(GlobalSessionObjectFactory, nullptr);
  ASSERT_NE(SourceMongoObjectFactory, nullptr);
  EXPECT_EQ(TargetMongoObjectFactory, nullptr);
  ASSERT_NE(SourceMongoConvertObjectFactory, nullptr);
  EXPECT_NE(TargetMongoConvertObjectFactory, nullptr);
  EXPECT_EQ(SourceMongoConvertObjectFactory->Connection, SourceMongoObjectFactory->GetConnection());
  EXPECT_EQ(TargetMongoConvertObjectFactory->Connection, nullptr);
  auto* mongoApp = TMongoConvertApp::GetApp();
  EXPECT_EQ(mongoApp->GetSourceLogonOption(), SourceMongoObjectFactory->GetLogon()->GetLogonOption());
  EXPECT_EQ(mongoApp->GetTargetLogonOption(), nullptr);
  std::string info = mongoApp->GetSystemInfo();
  EXPECT_EQ(info.find("DB Version"), std::string::npos);

  // A second application object is a silent abort and changes nothing.
  EXPECT_THROW(TConvertApp::Create(std::make_unique<TLodestrand>()), EAbort);
  EXPECT_EQ(AppInstance, app);

  // A window run without the window layer ends at once; the object frees itself.
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(AppInstance, nullptr);
  EXPECT_EQ(GlobalSessionObjectFactory, nullptr);
  EXPECT_EQ(SourceMongoObjectFactory, nullptr);
  EXPECT_EQ(SourceMongoConvertObjectFactory, nullptr);
}

TEST(TLodestrand, ProgramRuns) {
  std::string folder = lds::testing::NewTempFolder("program");
  std::string out, err;
  // No parameters and no window to show: why, then the usage text on stderr, status 2.
  EXPECT_EQ(test::RunLodestrand({}, folder, &out, &err), 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("lodestrand: no display to open the window on", 0), 0u) << err;
  EXPECT_EQ(err.substr(err.size() - std::min(err.size(), CmdLineUsageText().size())), CmdLineUsageText());
  // The usage text asked for: on stdout, status 0.
  for (const char* help : {"--help", "-h"}) {
    EXPECT_EQ(test::RunLodestrand({help}, folder, &out, &err), 0) << help;
    EXPECT_EQ(out, CmdLineUsageText()) << help;
    EXPECT_EQ(err, "") << help;
  }
  for (const char* part : {"session=FILE", "logfile=FILE", "Host", "Port", "Database", "Username", "Password",
                           "Exit status: 0", "1 an item failed", "2 no parameters"})
    EXPECT_NE(out.find(part), std::string::npos) << part;
  // Any parameter makes a command-line run, and one it does not know stops it with the names it knows.
  EXPECT_EQ(test::RunLodestrand({"just-a-word"}, folder, &out, &err), 1);
  EXPECT_EQ(err,
            "lodestrand: unknown parameter \"just-a-word\"; the names understood are session, logfile, Host, "
            "Port, Database, Username, Password (in any letter case); the run does not start\n");
  // A session file that is not there is named before any logon.
  EXPECT_EQ(test::RunLodestrand({"session=s.uld"}, folder, &out, &err), 1);
  EXPECT_EQ(err, "lodestrand: session file: s.uld does not exist.\n");
}

TEST(TLodestrand, HelpTextWrapsEveryParagraphAtOneWidth) {
  std::string out, err;
  ASSERT_EQ(test::RunLodestrand({"--help"}, lds::testing::NewTempFolder("help"), &out, &err), 0) << err;
  // The synopsis (up to the first blank line) is laid out by hand; the rest is prose wrapped at the
  // width of its longest line.
  std::vector<std::string> lines;
  size_t from = out.find("\n\n");
  ASSERT_NE(from, std::string::npos) << out;
  for (size_t at = from + 2, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  size_t width = 0;
  for (const std::string& line : lines) width = std::max(width, line.size());
  auto indent = [](const std::string& line) { return line.find_first_not_of(' '); };
  // Where a line's text starts: after an entry's name ("  logfile=FILE   the log ..."), else its indent.
  auto textColumn = [&](const std::string& line) {
    size_t gap = line.find("  ", indent(line));
    return gap == std::string::npos ? indent(line) : line.find_first_not_of(' ', gap);
  };
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string &line = lines[i], &next = lines[i + 1];
    if (line.empty() || next.empty() || indent(next) != textColumn(line)) continue;
    size_t word = next.find(' ', indent(next));
    word = (word == std::string::npos ? next.size() : word) - indent(next);
    EXPECT_GT(line.size() + 1 + word, width)
        << "\"" << next.substr(indent(next), word) << "\" would still fit on the line before:\n"
        << line << "\n"
        << next;
  }
}
