// The keys a session file may hold are every key the option classes save, for every session kind
// and destination: saved sessions and the sample sessions give no warning.
#include "ui/shell/USessionFileKeys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempHome.h"
#include "TestSupport.h"
#include "mongo/UMongoLogonOption.h"
#include "mongo/UMongoObjectFactory.h"
#include "ui/shell/ULodestrandSessionObjectFactory.h"

using namespace lds;

namespace {

// Publishes two factories through global pointers for the length of each test. The fixture owns
// both factories as members, so the globals only borrow them.
class TSessionFileKeysTest : public ::testing::Test {
protected:
  void SetUp() override {
    Factory.Init();
    GlobalSessionObjectFactory = &Factory;
    SourceMongoConvertObjectFactory = &Readers;
  }
  void TearDown() override {
    // The factories die with the fixture, after this method. Without the reset the globals would
    // keep pointing at destroyed objects when the next test starts.
    GlobalSessionObjectFactory = nullptr;
    SourceMongoConvertObjectFactory = nullptr;
  }
  TLodestrandSessionObjectFactory Factory;
  TMongoConvertObjectFactory Readers;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

TEST_F(TSessionFileKeysTest, SessionsSavedOfEveryKindAndDestinationGiveNoWarning) {
  TSessionFileKeys keys(Factory);
  const std::string folder = lds::testing::NewTestFolder();
  for (int k = 0; k < Factory.SessionKinds.Count(); ++k) {
    for (const char* dest : {"Csv", "Tsv", "Txt", "Excel", "Xml", "Json", "Html", "Sql"}) {
      auto options = TConvertTypeOptions::CreateFromConvertType(Factory.SessionKinds.ValueFromIndex(k));
      // A session kind whose destination is a set needs the set form of the name: "Csv" becomes
      // "CsvSet" there and stays "Csv" elsewhere. This has to happen before the options are moved
      // into the session below.
      options->DestType = IsSetType(options->DestType) ? std::string(dest) + "Set" : dest;
      auto session = Factory.NewSession(std::move(options));
      // Index and destination together give each combination its own file, so no save can touch
      // the file of an earlier pass.
      const std::string file = folder + "/" + std::to_string(k) + dest + Factory.SessionKinds.Names(k);
      session->SaveToFile(file);
      // The batch-file dialog adds the logon.
      TMongoLogonOption logon;
      logon.Host = "127.0.0.1";
      logon.Port = 27017;
      logon.Database = "shop";
      logon.Username = "ann";
      logon.Password = "secret";
      // The logon goes into the same file as the session, under its own section, so one Check sees
      // the keys of both.
      logon.SaveToFile(file, "SourceDB");
      TSessionFileKeys::TFindings found = keys.Check(file, "Export");
      EXPECT_EQ(Joined(found.Warnings), "") << file << "\n" << test::ReadText(file);
      EXPECT_EQ(found.Refusal, "") << file;
    }
  }
}

TEST_F(TSessionFileKeysTest, TheSampleSessionsGiveNoWarning) {
  TSessionFileKeys keys(Factory);
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(test::SourceDir() + "/tools/sample-sessions")) {
    const std::string file = entry.path().string();
    if (!Factory.IsSessionFile(file)) continue;
    TSessionFileKeys::TFindings found = keys.Check(file, "Export");
    EXPECT_EQ(Joined(found.Warnings), "") << file;
    EXPECT_EQ(found.Refusal, "") << file;
    ++checked;
  }
  // An empty folder, or one without session files, would otherwise pass without a single check.
  EXPECT_GT(checked, 0);
}

TEST_F(TSessionFileKeysTest, KeysOfOlderSessionsAreKnown) {
  TSessionFileKeys keys(Factory);
  // Names an earlier version saved, which the options still read.
  for (const char* key : {"DataFile", "DataFolder", "Delimiter", "QuotedBy", "Header", "UseUnicode", "Tables"})
    EXPECT_NE(keys.Find("Export", key), nullptr) << key;
  // Section and key are found whatever their letter case. This is an ASSERT because the next line
  // dereferences the result.
  ASSERT_NE(keys.Find("export", "includemongoid"), nullptr);
  EXPECT_EQ(keys.Find("export", "includemongoid")->Kind, TIniValueKind::Boolean);
  EXPECT_EQ(keys.Find("Export", "ErrorsToAllow")->Kind, TIniValueKind::Integer);
  EXPECT_EQ(keys.Find("Export", "ErrorsToAllow")->Default, "50");
  // A key is known only within its section: DestFile belongs to Export, so the lookup under
  // SourceDB must give nullptr.
  EXPECT_EQ(keys.Find("SourceDB", "DestFile"), nullptr);
  EXPECT_NE(keys.Find("SourceDB", "Port"), nullptr);
}
