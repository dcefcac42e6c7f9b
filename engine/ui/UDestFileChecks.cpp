// Destination checks: the folder chain, write permission and name lengths, without touching a file.
#include "engine/ui/UDestFileChecks.h"

#include <filesystem>
#include <unistd.h>

#include "core/SysUtils.h"
#include "core/UConvertUtils.h"

namespace lds {
namespace {

namespace fs = std::filesystem;

// The nearest folder along the path that exists.
fs::path ExistingAncestor(fs::path p) {
  std::error_code ec;
  // With only /a present, /a/b/c steps to /a/b and then /a. A relative path with no existing part
  // ends empty, and a root that is its own parent ends the loop.
  while (!p.empty() && !fs::exists(p, ec)) {
    fs::path parent = p.parent_path();
    if (parent == p) break;
    p = parent;
  }
  return p;
}

std::string CheckFolderWritable(const fs::path& folder) {
  std::error_code ec;
  // A bare file name has an empty parent path and passes here without a folder check.
  if (folder.empty()) return {};
  if (fs::exists(folder, ec)) {
    if (!fs::is_directory(folder, ec)) return "\"" + folder.string() + "\" is not a folder";
    // Creating an entry in a folder takes both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder \"" + folder.string() + "\" can not be written";
    return {};
  }
  fs::path base = ExistingAncestor(folder);
  // A relative chain with no existing part would be created under the current folder, so that one
  // is tested.
  if (base.empty()) base = fs::current_path(ec);
  if (!fs::is_directory(base, ec)) return "\"" + base.string() + "\" is not a folder";
  if (::access(base.c_str(), W_OK | X_OK) != 0)
    return "the folder \"" + folder.string() + "\" can not be created in \"" + base.string() + "\"";
  return {};
}

std::string CheckNameParts(const fs::path& p) {
  // The limit applies to each part and counts bytes: 128 two-byte letters make 256 and are
  // refused.
  for (const auto& part : p)
    if (part.string().size() > 255) return "the name \"" + part.string() + "\" is longer than the file system allows";
  return {};
}

}  // namespace

std::string CheckDestFileCreatable(const std::string& fileName) {
  // Macros are expanded first, so the checks see the final name. An empty result means no
  // objection.
  std::string expanded = ExpandDateMacros(Trim(fileName));
  fs::path p(expanded);
  if (std::string e = CheckNameParts(p); !e.empty()) return e;
  // Catches an empty name and one ending in a slash, such as "out/".
  if (!p.has_filename()) return "the name has no file part";
  std::error_code ec;
  if (fs::exists(p, ec)) {
    if (fs::is_directory(p, ec)) return "it is a folder";
    if (::access(p.c_str(), W_OK) != 0) return "the file can not be written";
  }
  return CheckFolderWritable(p.parent_path());
}

std::string CheckDestFolderCreatable(const std::string& folder) {
  fs::path p(ExpandDateMacros(Trim(folder)));
  if (std::string e = CheckNameParts(p); !e.empty()) return e;
  return CheckFolderWritable(p);
}

}  // namespace lds
