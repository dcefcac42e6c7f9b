// The zip back end through which the package layer does all its zip work.
#include "package/XLSZipBackend.h"

namespace lds {

// Passes entry names and streams through to a single archive object. The full-name write overloads
// split the name and go on through the folder/name overloads, so JoinName builds each name
// written, while lookups hand the name to the archive as given.
std::string TXLSZipArchiveIntfXLS::JoinName(std::string_view folder, std::string_view name) {
  if (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  // A folder of "/" is empty by now too, so "/" and "a.xml" give plain "a.xml".
  if (folder.empty()) return std::string(name);
  return std::string(folder) + "/" + std::string(name);
}

void TXLSZipArchiveIntfXLS::SplitName(std::string_view fullName, std::string& folder, std::string& name) {
  size_t p = fullName.rfind('/');
  // With its only slash in front, "/a.xml" stays whole as the name, and JoinName drops that slash
  // later; "xl/b/c.xml" splits into "xl/b" and "c.xml".
  if (p == std::string_view::npos || p == 0) {
    folder.clear();
    name.assign(fullName);
  } else {
    folder.assign(fullName.substr(0, p));
    name.assign(fullName.substr(p + 1));
  }
}

std::unique_ptr<TStream> TXLSZipArchiveIntfXLS::OpenFile(std::string_view name) {
  int i = archive_.IndexOf(name);
  if (i < 0) throw EXLSZipError("Can not find file " + std::string(name) + " in ZIP");
  return std::make_unique<TXLSOwnerStream>(archive_.GetItems(i));
}

int64_t TXLSZipArchiveIntfXLS::FileSize(std::string_view name) {
  int i = archive_.IndexOf(name);
  // -1 keeps an absent entry apart from an empty one, whose size is 0.
  return i < 0 ? -1 : static_cast<int64_t>(archive_.GetItems(i).CentralHeader.UncompressedSize);
}

TStream* TXLSZipArchiveIntfXLS::BeginWriteFile(std::string_view fullName) {
  std::string folder, name;
  SplitName(fullName, folder, name);
  return BeginWriteFile(folder, name);
}

TStream* TXLSZipArchiveIntfXLS::BeginWriteFile(std::string_view folder, std::string_view name) {
  return archive_.BeginWrite(JoinName(folder, name));
}

void TXLSZipArchiveIntfXLS::EndWriteFile(TStream* stream) {
  // The cast yields null for a null pointer as well as for another stream class, so both throw
  // before the archive is touched.
  auto* z = dynamic_cast<TCompressionStream*>(stream);
  if (!z) throw EXLSZipError("Stream is not TCompressionStream");
  archive_.EndWrite(z);
}

void TXLSZipArchiveIntfXLS::WriteFile(std::string_view fullName, TStream& stream) {
  std::string folder, name;
  SplitName(fullName, folder, name);
  WriteFile(folder, name, stream);
}

void TXLSZipArchiveIntfXLS::WriteFile(std::string_view folder, std::string_view name, TStream& stream) {
  // AddFile takes only what lies after the current position, so without this rewind a stream just
  // filled by the caller would give an empty entry.
  stream.SetPosition(0);
  archive_.AddFile(JoinName(folder, name), stream);
}

}  // namespace lds
