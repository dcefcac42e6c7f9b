// Logon option base.
#include "engine/ULogonOption.h"

#include "core/UEncrypt.h"
#include "core/UFileUtils.h"
#include "core/UMyIniFile.h"
#include "core/URegistry.h"
#include "core/UStringUtils.h"

namespace lds {

namespace {

// The kind goes in the middle, so each kind has its own value: "A" gives "LastAServer", an empty
// kind "LastServer".
std::string LastServerValueName(const std::string& kind) { return "Last" + kind + "Server"; }

// A stored password, decrypted when it was stored encrypted.
std::string StoredPassword(const std::string& text, bool encrypted) {
  // Empty text skips decryption, because the save methods store an empty password as it is while
  // setting the encrypted flag.
  return encrypted && !text.empty() ? DecryptText(text) : text;
}

}  // namespace

// A backslash separates registry keys, so one inside a server name would open a subkey. "HOST\DB1"
// becomes "HOST//DB1", and GetServerNames turns it back.
std::string TLogonOption::GetServerKey(const std::string& serverName) const {
  return GetRegistryKey() + "\\" + FastStringReplace(serverName, "\\", "//", rfReplaceAll);
}

void TLogonOption::GetServerNames(TStringList& list) const {
  list.Clear();
  TRegistry reg;
  if (!reg.OpenKey(GetRegistryKey(), true)) return;
  TStringList names;
  reg.GetKeyNames(names);
  for (const std::string& name : names) {
    if (name == "LastTime") continue;
    // Both spellings of a backslash in a key name, "//" and "_$slash$_", come back as a backslash.
    list.Add(FastStringReplace(FastStringReplace(name, "//", "\\", rfReplaceAll), "_$slash$_", "\\", rfReplaceAll));
  }
}

// Gives an empty string both when the key does not open and when no server was stored for this
// kind.
std::string TLogonOption::GetLastServer(const std::string& kind) const {
  TRegistry reg;
  if (!reg.OpenKey(GetRegistryKey(), true)) return std::string();
  std::string name = LastServerValueName(kind);
  return reg.ValueExists(name) ? reg.ReadString(name) : std::string();
}

void TLogonOption::SetLastServer(const std::string& serverName, const std::string& kind) {
  TRegistry reg;
  if (reg.OpenKey(GetRegistryKey(), true)) reg.WriteString(LastServerValueName(kind), serverName);
}

void TLogonOption::LoadFromRegistry(const std::string& serverName) {
  TRegistry reg;
  // When the key does not open, the fields keep the values they had.
  if (!reg.OpenKey(GetServerKey(serverName), true)) return;
  SavePassword = reg.ValueExists("Save Password") && reg.ReadBool("Save Password");
  PasswordEncrypted = reg.ValueExists("PasswordEncrypted") && reg.ReadBool("PasswordEncrypted");
  // Needs PasswordEncrypted read first, as it decides whether the text is decrypted.
  Password = StoredPassword(reg.ReadString("Password"), PasswordEncrypted);
}

void TLogonOption::SaveToRegistry(const std::string& serverName) {
  TRegistry reg;
  if (!reg.OpenKey(GetServerKey(serverName), true)) return;
  reg.WriteBool("Save Password", SavePassword);
  reg.WriteBool("PasswordEncrypted", true);
  // Without SavePassword an empty string is written, which also wipes a password stored earlier.
  reg.WriteString("Password", SavePassword && !Password.empty() ? EncryptText(Password) : std::string());
}

void TLogonOption::LoadFromFile(const std::string& fileName, const std::string& section) {
  TMyIniFile ini(ExpandFileName(fileName));
  SavePassword = ini.ReadBool(section, "SavePassword", false);
  // A section without this flag is taken to hold plain text, and its password is used as written.
  PasswordEncrypted = ini.ReadBool(section, "PasswordEncrypted", false);
  Password = StoredPassword(ini.ReadString(section, "Password", ""), PasswordEncrypted);
}

void TLogonOption::SaveToFile(const std::string& fileName, const std::string& section) {
  // An unattended run needs the password, so the file keeps it whatever SavePassword says.
  TIniFile ini(fileName);
  // Encrypted with a key every copy of the program holds: only the file's mode keeps it secret.
  if (!Password.empty()) ini.SetPrivate();
  ini.WriteBool(section, "SavePassword", SavePassword);
  // The flag is true even for an empty password, which StoredPassword returns without decrypting.
  ini.WriteBool(section, "PasswordEncrypted", true);
  ini.WriteString(section, "Password", Password.empty() ? std::string() : EncryptText(Password));
}

}  // namespace lds
