// The password part of logon settings in the registry and in session files, and the saved servers.
#include "engine/ULogonOption.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/UEncrypt.h"
#include "core/UMyIniFile.h"
#include "core/URegistry.h"
#include "TestSupport.h"

using namespace lds;

namespace {

// The smallest complete logon settings.
class TTestLogonOption : public TLogonOption {
public:
  std::string GetRegistryKey() const override { return "Software\\Korvell\\TestList"; }
  bool Validate() override { return true; }
  std::string GetKind() const override { return "Test"; }
  void SetFromParams(const TStringList&) override {}
  std::string GetParamsText() const override { return std::string(); }
};

using TLogonOptionTest = test::TFolderTest;

const char* const kPasswords[] = {"",
                                  "p",
                                  "password",
                                  "secret123",
                                  "Gr\xC3\xBC\xC3\x9F"
                                  "e",
                                  "\xE5\xAF\x86\xE7\xA0\x81",  // beyond Latin-1
                                  "\xF0\x9F\x94\x91 key",      // beyond the BMP
                                  "\xC3\x83\xC2\xA9"};         // Latin-1 text that reads as UTF-8

}  // namespace

TEST_F(TLogonOptionTest, PasswordsRoundTripInFilesAndRegistry) {
  for (const char* password : kPasswords) {
    EXPECT_EQ(DecryptText(EncryptText(password)), password);
    TTestLogonOption saved;
    saved.Password = password;
    saved.SavePassword = true;
    saved.SaveToFile(Session, "SourceDB");
    saved.SaveToRegistry("server");
    TTestLogonOption file, reg;
    file.LoadFromFile(Session, "SourceDB");
    reg.LoadFromRegistry("server");
    EXPECT_EQ(file.Password, password);
    EXPECT_EQ(reg.Password, password);
    EXPECT_TRUE(file.SavePassword && file.PasswordEncrypted && reg.SavePassword && reg.PasswordEncrypted);
  }
  // Latin-1 passwords keep the form stored data has always had.
  EXPECT_EQ(EncryptText("Gr\xC3\xBC\xC3\x9F"
                        "e"),
            "928b6102a23ff707");
}

TEST_F(TLogonOptionTest, StoredValues) {
  TTestLogonOption o;
  o.Password = "pw";
  o.SavePassword = false;
  o.SaveToFile(Session, "SourceDB");
  o.SaveToRegistry("host\\instance");
  TIniFile ini(Session);
  EXPECT_EQ(ini.ReadString("SourceDB", "SavePassword", "?"), "0");
  EXPECT_EQ(ini.ReadString("SourceDB", "PasswordEncrypted", "?"), "1");
  EXPECT_EQ(ini.ReadString("SourceDB", "Password", "?"), EncryptText("pw"));  // for unattended runs
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Korvell\\TestList\\host//instance", false));
  EXPECT_EQ(reg.ReadString("Password"), "");
  EXPECT_EQ(reg.ReadInteger("Save Password"), 0);
  EXPECT_EQ(reg.ReadInteger("PasswordEncrypted"), 1);

  // A section without "PasswordEncrypted" keeps the password as stored.
  std::ofstream(Session, std::ios::binary) << "[SourceDB]\r\nPassword=plain\r\nSavePassword=1\r\n";
  TTestLogonOption plain;
  plain.LoadFromFile(Session, "SourceDB");
  EXPECT_EQ(plain.Password, "plain");
  EXPECT_TRUE(plain.SavePassword);
  EXPECT_FALSE(plain.PasswordEncrypted);
  std::ofstream(Session, std::ios::binary) << "[SourceDB]\r\nPasswordEncrypted=1\r\nPassword=zz\r\n";
  EXPECT_THROW(plain.LoadFromFile(Session, "SourceDB"), Exception);
}

TEST_F(TLogonOptionTest, SavedServers) {
  TTestLogonOption o;
  TStringList names;
  o.GetServerNames(names);
  EXPECT_TRUE(names.Empty());
  o.SaveToRegistry("host\\instance");
  o.SaveToRegistry("b@h:1:d");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Korvell\\TestList\\LastTime", true));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Korvell\\TestList\\a_$slash$_b", true));
  o.GetServerNames(names);
  EXPECT_EQ(names.Items(), (std::vector<std::string>{"a\\b", "b@h:1:d", "host\\instance"}));
  EXPECT_EQ(o.GetLastServer("Source"), "");
  o.SetLastServer("b@h:1:d", "Source");
  EXPECT_EQ(o.GetLastServer("Source"), "b@h:1:d");
  EXPECT_EQ(o.GetLastServer("Dest"), "");
  EXPECT_EQ(o.GetServerKey("x\\y"), "Software\\Korvell\\TestList\\x//y");
}

// The password is encrypted with a key every copy of the program holds: a file or store holding it
// is readable by its owner only, whatever mode it had, and one without it keeps its mode.
TEST_F(TLogonOptionTest, FilesAndStoreHoldingAPasswordAreTheOwnersOnly) {
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
  };
  struct TCase {
    const char* Name;
    const char* Password;
    bool Exists;    ///< the session file is there before, readable by all
    unsigned Mode;  ///< its mode after the save
  };
  const TCase cases[] = {
      {"password into an existing session", "secret", true, 0600},
      {"password into a new session", "secret", false, 0600},
      {"no password", "", true, 0644},
  };
  const std::string registry = Folder + "/registry";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Session);
    if (c.Exists) {
      test::WriteFileBytes(Session, "[Export]\r\nCollection=people\r\n");
      ::chmod(Session.c_str(), 0644);
    }
    TTestLogonOption o;
    o.Password = c.Password;
    o.SavePassword = true;
    o.SaveToFile(Session, "SourceDB");
    EXPECT_EQ(modeOf(Session), c.Mode);
    // The registry store, readable by all from an older program, holds the saved password.
    ::chmod(registry.c_str(), 0644);
    o.SaveToRegistry("server");
    EXPECT_EQ(modeOf(registry), 0600u);
  }
}
