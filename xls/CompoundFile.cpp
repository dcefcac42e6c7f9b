// Compound files: a checked reader that trusts no count, chain or offset, and a version 3 writer.
#include "xls/CompoundFile.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/UFileUtils.h"
#include "core/WideText.h"

namespace lds {

namespace {

// Sector numbers above this one are special marks, not places in the file. Code compares against
// it before using a number as an index, and error texts print larger values in hex.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
// The value equals kFreeSect, but it is used for directory links, where it means that there is no
// left, right or child entry.
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kDirEntrySize = 128;
// Streams below this size go to the mini stream: 4095 bytes are kept in 64-byte mini sectors, 4096
// bytes in ordinary sectors. Reader and writer must both use the same comparison.
constexpr uint32_t kMiniCutoff = 4096;
// The header's list starts at byte 76, and 76 + 109 * 4 = 512, so it ends exactly with the header.
constexpr uint32_t kHeaderDifatCount = 109;
constexpr int kMaxStorageDepth = 64;
const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

[[noreturn]] void Fail(const std::string& what) { throw ECompoundFileError("Compound file is damaged: " + what); }

// Folds case for ASCII and Latin-1 letters; other units pass unchanged. U+00E9 becomes U+00C9.
// U+00F7 is left out because it is the division sign, and the unit 32 below it is the
// multiplication sign, not its capital.
char16_t UpperUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  return c;
}

std::u16string NameUnits(std::string_view name) { return Utf8ToUtf16(name); }

// Reads a compound file from bytes held in memory.
class TCompoundReader {
public:
  explicit TCompoundReader(std::string_view bytes) : bytes_(bytes) {}

  // The order matters: the header gives the sector size and start sectors, the directory is read
  // through the FAT, the mini stream is found through the root directory entry, and the tree needs
  // all of them to load stream data. Any failed check throws and leaves root partly filled.
  void Read(TCompoundEntry& root) {
    ReadHeader();
    ReadFAT();
    ReadDirectory();
    ReadMiniFAT();
    BuildTree(root);
  }

private:
  struct TDirEntry {
    std::u16string Name;
    uint8_t Type = 0;
    // These are indexes into dir_. Left and Right lead to siblings in the same storage, Child to
    // the top of a storage's own tree.
    uint32_t Left = kNoStream, Right = kNoStream, Child = kNoStream;
    std::array<uint8_t, 16> CLSID{};
    uint32_t StateBits = 0;
    uint64_t Created = 0, Modified = 0;
    uint32_t Start = 0;
    uint64_t Size = 0;
  };

  // Header: signature, version, sector shifts, FAT and directory starts.
  void ReadHeader() {
    if (bytes_.size() < kHeaderSize)
      Fail("the file has " + std::to_string(bytes_.size()) + " bytes, less than the 512-byte header");
    if (std::memcmp(bytes_.data(), kSignature, 8) != 0) Fail("the header signature is missing");
    uint16_t major = ReadLE16(bytes_, 26);
    if (ReadLE16(bytes_, 28) != 0xFFFE)
      Fail("the byte order mark is " + IntToHex(ReadLE16(bytes_, 28), 4) + ", expected FFFE");
    uint16_t shift = ReadLE16(bytes_, 30);
    uint16_t miniShift = ReadLE16(bytes_, 32);
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
      Fail("version " + std::to_string(major) + " with sector shift " + std::to_string(shift) +
           " (expected version 3 with 9 or version 4 with 12)");
    if (miniShift != 6) Fail("mini sector shift is " + std::to_string(miniShift) + ", expected 6");
    version_ = major;
    sectorSize_ = 1u << shift;
    // The header takes up one whole sector, so with 4096-byte sectors the body starts at byte
    // 4096, although just 512 header bytes are read.
    uint64_t body = bytes_.size() > sectorSize_ ? bytes_.size() - sectorSize_ : 0;
    // Rounds up so that a cut-off last sector still counts. A file of 1636 bytes with 512-byte
    // sectors has a body of 1124 bytes and so 3 sectors, the last holding 100 bytes.
    sectorCount_ = uint32_t(std::min<uint64_t>((body + sectorSize_ - 1) / sectorSize_, kMaxRegSect));
    fatSectorCount_ = ReadLE32(bytes_, 44);
    firstDirSector_ = ReadLE32(bytes_, 48);
    uint32_t cutoff = ReadLE32(bytes_, 56);
    if (cutoff != kMiniCutoff) Fail("mini stream cutoff is " + std::to_string(cutoff) + ", expected 4096");
    firstMiniFatSector_ = ReadLE32(bytes_, 60);
    firstDifatSector_ = ReadLE32(bytes_, 68);
    difatSectorCount_ = ReadLE32(bytes_, 72);
    // These counts come from the file. Bounding them by the real sector count keeps the later
    // reserve calls in proportion to the file size.
    if (fatSectorCount_ > sectorCount_)
      Fail("the header names " + std::to_string(fatSectorCount_) + " FAT sectors, but the file holds only " +
           std::to_string(sectorCount_) + " sectors");
    if (difatSectorCount_ > sectorCount_)
      Fail("the header names " + std::to_string(difatSectorCount_) + " DIFAT sectors, but the file holds only " +
           std::to_string(sectorCount_) + " sectors");
    // 0 means unclaimed. Chain numbers come from ++chainCount_ and so start at 1, which keeps them
    // apart from this mark.
    owner_.assign(sectorCount_, 0);
  }

  // The bytes of one sector; a short last sector is padded with zeros.
  std::string_view Sector(uint32_t id, const char* what) {
    if (id >= sectorCount_)
      Fail(std::string(what) + " refers to sector " + std::to_string(id) + ", outside the file (" +
           std::to_string(sectorCount_) + " sectors)");
    // Sector 0 starts right after the header sector, hence id + 1. The product is taken in 64 bits
    // because it can pass 4 GB.
    uint64_t off = uint64_t(id + 1) * sectorSize_;
    uint64_t avail = bytes_.size() - off;
    if (avail >= sectorSize_) return bytes_.substr(off, sectorSize_);
    // The returned view then points into scratch_ and holds until the next short sector is read,
    // so callers use up or copy the bytes before asking for another sector.
    scratch_.assign(bytes_.substr(off));
    scratch_.resize(sectorSize_, '\0');
    return scratch_;
  }

  // Claims a sector for one chain: a sector met twice means a loop or two chains sharing it.
  void Claim(uint32_t id, uint32_t chain, const char* what) {
    if (id >= sectorCount_)
      Fail(std::string(what) + " refers to sector " + (id > kMaxRegSect ? IntToHex(id, 8) : std::to_string(id)) +
           ", outside the file (" + std::to_string(sectorCount_) + " sectors)");
    // Meeting the chain's own number means a loop, another non-zero number a shared sector. As
    // each sector can be claimed once, every walk that calls this ends after at most sectorCount_
    // steps.
    if (owner_[id] == chain) Fail(std::string(what) + " loops back to sector " + std::to_string(id));
    if (owner_[id] != 0)
      Fail(std::string(what) + " runs into sector " + std::to_string(id) + ", which belongs to another chain");
    owner_[id] = chain;
  }

  // DIFAT: the FAT sector numbers, 109 in the header and the rest in a chain of DIFAT sectors.
  void ReadFAT() {
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(fatSectorCount_);
    for (uint32_t i = 0; i < kHeaderDifatCount && fatSectors.size() < fatSectorCount_; ++i)
      fatSectors.push_back(ReadLE32(bytes_, 76 + 4 * i));
    uint32_t chain = ++chainCount_;
    uint32_t next = firstDifatSector_;
    // The last 4 bytes of a DIFAT sector link to the next one, which leaves 127 FAT sector numbers
    // in 512 bytes or 1023 in 4096.
    uint32_t perSector = sectorSize_ / 4 - 1;
    uint32_t seen = 0;
    // The loop ends as soon as all the FAT sectors named by the header are known; with 109 or
    // fewer it does not run and firstDifatSector_ is not looked at.
    while (fatSectors.size() < fatSectorCount_) {
      if (next == kEndOfChain || next == kFreeSect)
        Fail("the DIFAT ends after " + std::to_string(fatSectors.size()) + " of " + std::to_string(fatSectorCount_) +
             " FAT sectors");
      if (++seen > difatSectorCount_)
        Fail("the DIFAT chain is longer than the " + std::to_string(difatSectorCount_) + " sectors the header names");
      Claim(next, chain, "the DIFAT chain");
      std::string_view s = Sector(next, "the DIFAT chain");
      for (uint32_t i = 0; i < perSector && fatSectors.size() < fatSectorCount_; ++i)
        fatSectors.push_back(ReadLE32(s, 4 * i));
      next = ReadLE32(s, sectorSize_ - 4);
    }
    // All FAT sectors share one chain number, so a sector listed twice is reported as a loop, and
    // one that also serves as a DIFAT sector as a clash.
    uint32_t fatChain = ++chainCount_;
    fat_.reserve(size_t(fatSectorCount_) * (sectorSize_ / 4));
    for (uint32_t id : fatSectors) {
      Claim(id, fatChain, "the FAT");
      std::string_view s = Sector(id, "the FAT");
      // Entries are appended in list order, so the index in fat_ is the sector number: with
      // 512-byte sectors the second FAT sector covers sectors 128 to 255.
      for (uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(ReadLE32(s, 4 * i));
    }
  }

  // Follows a chain through the FAT, claiming every sector.
  std::vector<uint32_t> Chain(uint32_t start, const std::string& what) {
    std::vector<uint32_t> out;
    uint32_t chain = ++chainCount_;
    // A start of kEndOfChain gives an empty list, which callers must expect. Any other special
    // mark, such as kFreeSect, fails the range check below.
    for (uint32_t s = start; s != kEndOfChain;) {
      if (s > kMaxRegSect || s >= fat_.size())
        Fail(what + " refers to sector " + (s > kMaxRegSect ? IntToHex(s, 8) : std::to_string(s)) +
             ", which the FAT does not cover (" + std::to_string(fat_.size()) + " entries)");
      Claim(s, chain, what.c_str());
      out.push_back(s);
      s = fat_[s];
    }
    return out;
  }

  // Collects the first size bytes of a chain. The chain may be longer than needed; its extra
  // sectors are still claimed but add no data. A size of 5000 with 512-byte sectors takes nine
  // full sectors and 392 bytes of the tenth.
  std::string ReadChain(uint32_t start, uint64_t size, const std::string& what) {
    std::vector<uint32_t> chain = Chain(start, what);
    // Checked before the reserve below, so the size claimed by the file cannot ask for more memory
    // than its chain can back.
    if (size > uint64_t(chain.size()) * sectorSize_)
      Fail(what + " claims " + std::to_string(size) + " bytes, but its chain holds only " +
           std::to_string(uint64_t(chain.size()) * sectorSize_));
    std::string out;
    out.reserve(size);
    for (uint32_t s : chain) {
      if (out.size() >= size) break;
      std::string_view b = Sector(s, what.c_str());
      out.append(b.substr(0, std::min<uint64_t>(b.size(), size - out.size())));
    }
    return out;
  }

  void ReadDirectory() {
    std::vector<uint32_t> chain = Chain(firstDirSector_, "the directory chain");
    if (chain.empty()) Fail("the directory is empty");
    for (uint32_t s : chain) {
      std::string sector(Sector(s, "the directory chain"));
      // The index in dir_ must match the entry's position on disk, since links name entries by it.
      // That is why entries of type 0 are kept as well.
      for (uint32_t off = 0; off + kDirEntrySize <= sectorSize_; off += kDirEntrySize)
        dir_.push_back(ParseEntry(sector, off));
    }
    if (dir_[0].Type != 5) Fail("the first directory entry is not the root storage");
  }

  TDirEntry ParseEntry(std::string_view b, uint32_t off) {
    TDirEntry e;
    size_t index = dir_.size();
    uint16_t nameBytes = ReadLE16(b, off + 64);
    e.Type = uint8_t(b[off + 66]);
    if (e.Type != 0 && e.Type != 1 && e.Type != 2 && e.Type != 5)
      Fail("directory entry " + std::to_string(index) + " has the unknown type " + std::to_string(e.Type));
    if (e.Type != 0) {
      if (nameBytes > 64 || nameBytes % 2 != 0)
        Fail("directory entry " + std::to_string(index) + " has a name length of " + std::to_string(nameBytes) +
             " bytes");
      // The stored length counts bytes including a closing null unit, which the condition leaves
      // out. A length of 22 gives 10 units; 0 or 2 gives an empty name, which BuildTree rejects
      // for everything but the root.
      for (uint16_t i = 0; i + 2 < nameBytes; i += 2) e.Name += char16_t(ReadLE16(b, off + i));
    }
    e.Left = ReadLE32(b, off + 68);
    e.Right = ReadLE32(b, off + 72);
    e.Child = ReadLE32(b, off + 76);
    std::memcpy(e.CLSID.data(), b.data() + off + 80, 16);
    e.StateBits = ReadLE32(b, off + 96);
    e.Created = ReadLE64(b, off + 100);
    e.Modified = ReadLE64(b, off + 108);
    e.Start = ReadLE32(b, off + 116);
    // Version 3 files take the size from the low 32 bits alone, so whatever stands in the upper
    // half is ignored.
    e.Size = version_ == 3 ? ReadLE32(b, off + 120) : ReadLE64(b, off + 120);
    if (e.Type != 0 && e.Size > bytes_.size())
      Fail("directory entry " + std::to_string(index) + " claims " + std::to_string(e.Size) +
           " bytes, more than the file holds");
    return e;
  }

  // The mini stream lies in ordinary sectors, with its start and size in the root entry; the mini
  // FAT links its 64-byte pieces the way the FAT links sectors. Both are loaded whole here, before
  // BuildTree asks for the first small stream.
  void ReadMiniFAT() {
    const TDirEntry& root = dir_[0];
    if (root.Size > 0) miniStream_ = ReadChain(root.Start, root.Size, "the mini stream");
    if (firstMiniFatSector_ != kEndOfChain && firstMiniFatSector_ != kFreeSect) {
      std::vector<uint32_t> chain = Chain(firstMiniFatSector_, "the mini FAT chain");
      miniFat_.reserve(chain.size() * (sectorSize_ / 4));
      for (uint32_t id : chain) {
        std::string_view b = Sector(id, "the mini FAT chain");
        for (uint32_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(ReadLE32(b, 4 * i));
      }
    }
    miniOwner_.assign(miniStream_.size() / 64, 0);
  }

  // Follows the mini FAT until size bytes are gathered: 150 bytes take 64, 64 and 22 from three
  // mini sectors. Unlike Chain it stops by size, so the link after the last piece is not checked,
  // and a size of 0 returns at once whatever the start value is.
  std::string ReadMiniChain(uint32_t start, uint64_t size, const std::string& what) {
    std::string out;
    out.reserve(size);
    uint32_t chain = ++chainCount_;
    uint32_t miniCount = uint32_t(miniStream_.size() / 64);
    for (uint32_t s = start; out.size() < size;) {
      if (s == kEndOfChain)
        Fail(what + " claims " + std::to_string(size) + " bytes, but its mini chain ends after " +
             std::to_string(out.size()));
      if (s >= miniFat_.size() || s >= miniCount)
        Fail(what + " refers to mini sector " + (s > kMaxRegSect ? IntToHex(s, 8) : std::to_string(s)) +
             ", outside the mini stream (" + std::to_string(miniCount) + " mini sectors)");
      if (miniOwner_[s] == chain) Fail(what + " loops back to mini sector " + std::to_string(s));
      if (miniOwner_[s] != 0)
        Fail(what + " runs into mini sector " + std::to_string(s) + ", which belongs to another stream");
      // Mini sectors have their own owner table because their numbers start at 0 again and would
      // clash with those of ordinary sectors.
      miniOwner_[s] = chain;
      out.append(miniStream_, size_t(s) * 64, std::min<uint64_t>(64, size - out.size()));
      s = miniFat_[s];
    }
    return out;
  }

  // Walks the red-black trees of every storage; each entry may be reached once only.
  void BuildTree(TCompoundEntry& root) {
    std::vector<bool> reached(dir_.size(), false);
    reached[0] = true;
    CopyEntry(dir_[0], root);
    root.Type = TCompoundEntryType::cetRoot;
    struct TItem {
      uint32_t Id;
      // The pointer stays valid while the tree grows: Children holds unique_ptrs, so a growing
      // vector moves the pointers and not the entries.
      TCompoundEntry* Parent;
      int Depth;
    };
    // Storages and siblings wait on explicit stacks instead of recursion, so a long, one-sided
    // sibling tree in the file cannot use up the call stack.
    std::vector<TItem> storages{{0, &root, 0}};
    while (!storages.empty()) {
      TItem st = storages.back();
      storages.pop_back();
      std::vector<uint32_t> stack;
      std::vector<std::u16string> names;
      auto push = [&](uint32_t id) {
        if (id == kNoStream) return;
        if (id >= dir_.size())
          Fail("a directory link names entry " + std::to_string(id) + ", but the directory has " +
               std::to_string(dir_.size()));
        // Marking entries as they are pushed bounds the whole walk by the directory size and stops
        // links that lead back to the root or into another storage.
        if (reached[id]) Fail("directory entry " + std::to_string(id) + " is reached twice (a cycle in the directory)");
        reached[id] = true;
        stack.push_back(id);
      };
      push(dir_[st.Id].Child);
      while (!stack.empty()) {
        uint32_t id = stack.back();
        stack.pop_back();
        const TDirEntry& d = dir_[id];
        if (d.Type != 1 && d.Type != 2)
          Fail("directory entry " + std::to_string(id) + " in a storage is neither stream nor storage");
        auto child = std::make_unique<TCompoundEntry>();
        CopyEntry(d, *child);
        std::string what = "stream \"" + child->Name + "\"";
        if (d.Type == 2) {
          if (d.Size < kMiniCutoff)
            child->Data = ReadMiniChain(d.Start, d.Size, what);
          else
            child->Data = ReadChain(d.Start, d.Size, what);
        } else {
          // Bounds the depth of a loaded tree, which also bounds the recursion of Clone over it.
          // Children of the root have depth 1.
          if (st.Depth + 1 > kMaxStorageDepth)
            Fail("storages are nested deeper than " + std::to_string(kMaxStorageDepth) + " levels");
          storages.push_back({id, child.get(), st.Depth + 1});
        }
        if (d.Name.empty()) Fail("directory entry " + std::to_string(id) + " has no name");
        names.push_back(d.Name);
        st.Parent->Children.push_back(std::move(child));
        // The links are followed without checking name order or node colours. Right is popped
        // before Left, so Children ends up in walk order, not sorted by name.
        push(d.Left);
        push(d.Right);
      }
      // Sorting puts equal names side by side, so comparing neighbours is enough to find
      // duplicates. The names are a separate list, and the order of Children is not touched.
      std::sort(names.begin(), names.end(),
                [](const auto& a, const auto& b) { return CompareCompoundNames(a, b) < 0; });
      for (size_t k = 1; k < names.size(); ++k)
        if (CompareCompoundNames(names[k - 1], names[k]) == 0)
          Fail("storage \"" + st.Parent->Name + "\" holds two entries named \"" + Utf16ToUtf8(names[k]) + "\"");
    }
  }

  // Copies the properties but neither the links nor the data; BuildTree fills Data for streams.
  // The cast needs the enumerators for stream and storage to have the numbers used on disk.
  void CopyEntry(const TDirEntry& d, TCompoundEntry& e) {
    e.Name = Utf16ToUtf8(d.Name);
    e.Type = TCompoundEntryType(d.Type);
    e.CLSID = d.CLSID;
    e.StateBits = d.StateBits;
    e.Created = d.Created;
    e.Modified = d.Modified;
  }

  std::string_view bytes_;
  std::string scratch_;
  uint16_t version_ = 3;
  uint32_t sectorSize_ = 512, sectorCount_ = 0;
  uint32_t fatSectorCount_ = 0, firstDirSector_ = 0, firstMiniFatSector_ = 0, firstDifatSector_ = 0,
           difatSectorCount_ = 0;
  // owner_ and miniOwner_ hold, for each sector or mini sector, the number of the chain that
  // claimed it, or 0.
  std::vector<uint32_t> fat_, miniFat_, owner_, miniOwner_;
  std::string miniStream_;
  std::vector<TDirEntry> dir_;
  uint32_t chainCount_ = 0;
};

}  // namespace

// Looks among the direct children, ignoring case as CompareCompoundNames does. The result still
// belongs to this entry; nullptr means no match.
TCompoundEntry* TCompoundEntry::Find(std::string_view name) const {
  std::u16string n = NameUnits(name);
  for (const auto& c : Children)
    if (CompareCompoundNames(NameUnits(c->Name), n) == 0) return c.get();
  return nullptr;
}

TCompoundEntry* TCompoundEntry::CreateStream(std::string_view name) {
  // Any entry of this name goes first, even a storage with all it holds, so the new stream starts
  // empty and the name stays unique.
  Remove(name);
  auto e = std::make_unique<TCompoundEntry>();
  e->Name = std::string(name);
  e->Type = TCompoundEntryType::cetStream;
  Children.push_back(std::move(e));
  return Children.back().get();
}

TCompoundEntry* TCompoundEntry::CreateStorage(std::string_view name) {
  // An existing storage is returned with its contents, so repeated calls lead to the same one. A
  // stream of that name is replaced.
  if (TCompoundEntry* e = Find(name); e && e->IsStorage()) return e;
  Remove(name);
  auto e = std::make_unique<TCompoundEntry>();
  e->Name = std::string(name);
  e->Type = TCompoundEntryType::cetStorage;
  Children.push_back(std::move(e));
  return Children.back().get();
}

bool TCompoundEntry::Remove(std::string_view name) {
  std::u16string n = NameUnits(name);
  for (auto it = Children.begin(); it != Children.end(); ++it)
    if (CompareCompoundNames(NameUnits((*it)->Name), n) == 0) {
      Children.erase(it);
      return true;
    }
  return false;
}

// Makes a deep copy: the children are cloned recursively, so the result shares nothing with the
// source tree.
std::unique_ptr<TCompoundEntry> TCompoundEntry::Clone() const {
  auto e = std::make_unique<TCompoundEntry>();
  e->Name = Name;
  e->Type = Type;
  e->CLSID = CLSID;
  e->StateBits = StateBits;
  e->Created = Created;
  e->Modified = Modified;
  e->Data = Data;
  for (const auto& c : Children) e->Children.push_back(c->Clone());
  return e;
}

// Shorter names come first, and letters matter only between equal lengths: "Z" sorts before "AA".
// Lengths are in UTF-16 units. The writer sorts directory trees by this order and both sides find
// duplicates with it, so a change here changes the files written.
int CompareCompoundNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Starting with a root entry means root_ is not null for the methods that use it without a check.
TCompoundFile::TCompoundFile() { Clear(); }

void TCompoundFile::Clear() {
  root_ = std::make_unique<TCompoundEntry>();
  root_->Name = "Root Entry";
  root_->Type = TCompoundEntryType::cetRoot;
}

// Looks at the signature alone; a file that passes can still be refused on loading.
bool TCompoundFile::IsCompoundFile(std::string_view bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

// A file that cannot be opened or has fewer than 8 bytes gives false, not an error. The second
// parameter has no effect.
bool TCompoundFile::IsCompoundFile(const std::string& fileName, bool) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return false;
  char buf[8];
  size_t n = std::fread(buf, 1, 8, f);
  std::fclose(f);
  return IsCompoundFile(std::string_view(buf, n));
}

void TCompoundFile::LoadFromBytes(std::string_view bytes) {
  // The bytes are read into a new tree that replaces root_ only after success, so a damaged file
  // throws and leaves the earlier contents in place. On success, entry pointers taken from the old
  // tree become invalid.
  auto root = std::make_unique<TCompoundEntry>();
  TCompoundReader(bytes).Read(*root);
  root_ = std::move(root);
}

void TCompoundFile::LoadFromStream(TStream& in) {
  std::string bytes;
  // Reading starts at the beginning of the stream, wherever its position was.
  in.Seek(0, TSeekOrigin::soBeginning);
  char buf[65536];
  while (size_t n = in.Read(buf, sizeof buf)) bytes.append(buf, n);
  LoadFromBytes(bytes);
}

void TCompoundFile::LoadFromFile(const std::string& fileName) {
  std::string bytes;
  // A file that cannot be read gives EInOutError, while damaged contents give ECompoundFileError
  // from the reader.
  if (!ReadFileBytes(fileName, bytes)) throw EInOutError("Cannot open file \"" + fileName + "\"");
  LoadFromBytes(bytes);
}

// Merges instead of replacing: children of the same name give way to clones, other children stay,
// and the root's two time stamps are not taken over.
void TCompoundFile::CopyFrom(const TCompoundFile& other) {
  root_->CLSID = other.root_->CLSID;
  root_->StateBits = other.root_->StateBits;
  for (const auto& c : other.root_->Children) {
    root_->Remove(c->Name);
    root_->Children.push_back(c->Clone());
  }
}

// ---- writing ----

namespace {

// Lays out and writes a version 3 compound file.
class TCompoundWriter {
public:
  // The nodes keep pointers into the caller's tree, which must stay alive and unchanged until
  // Write is done.
  explicit TCompoundWriter(const TCompoundEntry& root) { Collect(root); }

  // Sectors go out in exactly the order in which Layout numbered them; swapping two of these steps
  // would make the start sectors point at the wrong data. Layout appends to the mini stream
  // tables, so one writer object serves one Write.
  void Write(TStream& out) {
    Layout();
    WriteHeaderSector(out);
    WriteFATSectors(out);
    WriteDIFATSectors(out);
    WriteDirectorySectors(out);
    WriteMiniFATSectors(out);
    WritePadded(out, miniStream_);
    for (const TNode& n : nodes_)
      if (n.Entry->Type == TCompoundEntryType::cetStream && !n.Mini) WritePadded(out, n.Entry->Data);
  }

private:
  struct TNode {
    const TCompoundEntry* Entry;
    std::u16string Name;
    uint32_t Left = kNoStream, Right = kNoStream, Child = kNoStream;
    uint8_t Color = 1;  // black
    bool Mini = false;
    uint32_t Start = kEndOfChain;
    uint64_t Size = 0;
  };

  void Collect(const TCompoundEntry& root) {
    nodes_.push_back({&root, u"Root Entry"});
    // The vector grows while it is walked, which lists the tree level by level with the root at
    // index 0. A node's index is also its directory entry number. The entry pointer is copied out
    // first because push_back may move the nodes.
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const TCompoundEntry* e = nodes_[i].Entry;
      if (!e->IsStorage() || e->Children.empty()) continue;
      std::vector<uint32_t> ids;
      for (const auto& c : e->Children) {
        std::u16string name = NameUnits(c->Name);
        // 31 units and the closing null fill the 64-byte name field.
        if (name.empty() || name.size() > 31)
          throw ECompoundFileError("Compound file entry name \"" + c->Name + "\" must have 1 to 31 characters");
        if (c->Type == TCompoundEntryType::cetStream && c->Data.size() > 0xFFFFFFFFull)
          throw ECompoundFileError("Compound file stream \"" + c->Name + "\" is larger than 4 GB");
        ids.push_back(uint32_t(nodes_.size()));
        nodes_.push_back({c.get(), std::move(name)});
      }
      std::sort(ids.begin(), ids.end(),
                [&](uint32_t a, uint32_t b) { return CompareCompoundNames(nodes_[a].Name, nodes_[b].Name) < 0; });
      for (size_t k = 1; k < ids.size(); ++k)
        if (CompareCompoundNames(nodes_[ids[k - 1]].Name, nodes_[ids[k]].Name) == 0)
          throw ECompoundFileError("Compound file storage \"" + e->Name + "\" holds two entries named \"" +
                                   nodes_[ids[k]].Entry->Name + "\"");
      // Finds the smallest height with 2^height above the number of children. For 5 children 1, 2
      // and 4 pass and 8 does not, giving 3 levels, with depth 2 as the deepest.
      int height = 0;
      while ((size_t(1) << height) <= ids.size()) ++height;  // levels of the balanced tree
      nodes_[i].Child = BuildTree(ids, 0, ids.size(), 0, height - 1);
    }
  }

  // A balanced tree from sorted ids; nodes on the deepest level are red, so every path holds the same
  // number of black nodes.
  uint32_t BuildTree(const std::vector<uint32_t>& ids, size_t lo, size_t hi, int depth, int deepest) {
    if (lo >= hi) return kNoStream;
    size_t mid = lo + (hi - lo) / 2;
    TNode& n = nodes_[ids[mid]];
    // With 5 sorted ids the top is position 2, below it stand 1 and 4 in black, and 0 and 3 are
    // red on depth 2. The depth > 0 test keeps the top black when there is a single child.
    n.Color = depth == deepest && depth > 0 ? 0 : 1;
    uint32_t left = BuildTree(ids, lo, mid, depth + 1, deepest);
    uint32_t right = BuildTree(ids, mid + 1, hi, depth + 1, deepest);
    nodes_[ids[mid]].Left = left;
    nodes_[ids[mid]].Right = right;
    return ids[mid];
  }

  static uint32_t Sectors(uint64_t bytes, uint32_t size) { return uint32_t((bytes + size - 1) / size); }

  void Layout() {
    // mini stream: streams under the cutoff, 64-byte mini sectors
    for (TNode& n : nodes_) {
      if (n.Entry->Type != TCompoundEntryType::cetStream) continue;
      n.Size = n.Entry->Data.size();
      // Empty streams get no sectors of either kind and end up with kEndOfChain as their start.
      if (n.Size >= kMiniCutoff || n.Size == 0) continue;
      n.Mini = true;
      uint32_t count = Sectors(n.Size, 64);
      n.Start = uint32_t(miniFat_.size());
      // Mini sectors of a stream are consecutive, so each entry names the next. A stream of 150
      // bytes starting at mini sector 5 adds the entries 6, 7 and kEndOfChain.
      for (uint32_t k = 0; k < count; ++k) miniFat_.push_back(k + 1 < count ? n.Start + k + 1 : kEndOfChain);
      miniStream_ += n.Entry->Data;
      // Pads to a whole number of mini sectors, so that the next stream begins at its Start times
      // 64.
      miniStream_.resize(size_t(miniFat_.size()) * 64, '\0');
    }
    uint32_t dirSectors = Sectors(uint64_t(nodes_.size()) * kDirEntrySize, 512);
    uint32_t miniFatSectors = Sectors(uint64_t(miniFat_.size()) * 4, 512);
    uint32_t miniStreamSectors = Sectors(miniStream_.size(), 512);
    uint64_t data = uint64_t(dirSectors) + miniFatSectors + miniStreamSectors;
    for (const TNode& n : nodes_)
      if (n.Entry->Type == TCompoundEntryType::cetStream && !n.Mini) data += Sectors(n.Size, 512);
    // FAT and DIFAT sectors cover themselves too
    uint64_t fat = 1, difat = 0;
    // The FAT must have entries for its own sectors and the DIFAT's, so its size depends on
    // itself. The count grows until it suffices: 127 data sectors fit with one FAT sector, but 128
    // need (128 + 1 + 127) / 128 = 2, and a second round confirms 2.
    for (;;) {
      difat = fat <= kHeaderDifatCount ? 0 : (fat - kHeaderDifatCount + 126) / 127;
      uint64_t need = (data + fat + difat + 127) / 128;
      if (need <= fat) break;
      fat = need;
    }
    if (data + fat + difat >= kMaxRegSect) throw ECompoundFileError("Compound file is too large to write");
    fatSectors_ = uint32_t(fat);
    difatSectors_ = uint32_t(difat);
    fat_.assign(size_t(fat) * 128, kFreeSect);
    uint32_t next = 0;
    // The FAT comes first in the file, so FAT sector k is sector k; the header and the DIFAT rely
    // on this.
    for (uint32_t k = 0; k < fatSectors_; ++k) fat_[next++] = kFatSect;
    firstDifat_ = difatSectors_ ? next : kEndOfChain;
    for (uint32_t k = 0; k < difatSectors_; ++k) fat_[next++] = kDifSect;
    // Takes the next count sectors as one consecutive chain and returns its first sector. With
    // next at 4 and a count of 3, entries 4 to 6 become 5, 6 and kEndOfChain. A count of 0 takes
    // nothing.
    auto chain = [&](uint32_t count) -> uint32_t {
      if (count == 0) return kEndOfChain;
      uint32_t start = next;
      for (uint32_t k = 0; k < count; ++k, ++next) fat_[next] = k + 1 < count ? next + 1 : kEndOfChain;
      return start;
    };
    firstDir_ = chain(dirSectors);
    dirSectors_ = dirSectors;
    firstMiniFat_ = chain(miniFatSectors);
    miniFatSectors_ = miniFatSectors;
    // The root entry carries the start and size of the mini stream, which is where ReadMiniFAT
    // looks for them.
    nodes_[0].Start = chain(miniStreamSectors);
    nodes_[0].Size = miniStream_.size();
    for (TNode& n : nodes_)
      if (n.Entry->Type == TCompoundEntryType::cetStream && !n.Mini) n.Start = chain(Sectors(n.Size, 512));
  }

  void WriteHeaderSector(TStream& out) {
    std::string h(512, '\0');
    std::memcpy(h.data(), kSignature, 8);
    PutLE16(h, 24, 0x003E);
    PutLE16(h, 26, 3);
    PutLE16(h, 28, 0xFFFE);
    // Shifts of 9 and 6 mean 512-byte sectors and 64-byte mini sectors, the sizes Layout
    // calculates with.
    PutLE16(h, 30, 9);
    PutLE16(h, 32, 6);
    PutLE32(h, 44, fatSectors_);
    PutLE32(h, 48, firstDir_);
    PutLE32(h, 56, kMiniCutoff);
    PutLE32(h, 60, firstMiniFat_);
    PutLE32(h, 64, miniFatSectors_);
    PutLE32(h, 68, firstDifat_);
    PutLE32(h, 72, difatSectors_);
    for (uint32_t i = 0; i < kHeaderDifatCount; ++i) PutLE32(h, 76 + 4 * i, i < fatSectors_ ? i : kFreeSect);
    out.Write(h.data(), h.size());
  }

  void WriteFATSectors(TStream& out) {
    std::string b(fat_.size() * 4, '\0');
    for (size_t i = 0; i < fat_.size(); ++i) PutLE32(b, 4 * i, fat_[i]);
    out.Write(b.data(), b.size());
  }

  void WriteDIFATSectors(TStream& out) {
    // The header already lists FAT sectors 0 to 108, so the first DIFAT sector goes on with 109.
    uint32_t fatIndex = kHeaderDifatCount;
    for (uint32_t k = 0; k < difatSectors_; ++k) {
      std::string b(512, '\xFF');
      for (uint32_t i = 0; i < 127; ++i, ++fatIndex) PutLE32(b, 4 * i, fatIndex < fatSectors_ ? fatIndex : kFreeSect);
      PutLE32(b, 508, k + 1 < difatSectors_ ? firstDifat_ + k + 1 : kEndOfChain);
      out.Write(b.data(), b.size());
    }
  }

  void WriteDirectorySectors(TStream& out) {
    std::string b(size_t(dirSectors_) * 512, '\0');
    for (size_t i = 0; i < size_t(dirSectors_) * 4; ++i) {
      size_t off = i * kDirEntrySize;
      // Four entries fill a sector, so up to three slots may remain. They keep type 0 but need
      // explicit links, because a zero link would name the root entry.
      if (i >= nodes_.size()) {
        PutLE32(b, off + 68, kNoStream);
        PutLE32(b, off + 72, kNoStream);
        PutLE32(b, off + 76, kNoStream);
        continue;
      }
      const TNode& n = nodes_[i];
      for (size_t k = 0; k < n.Name.size(); ++k) PutLE16(b, off + 2 * k, n.Name[k]);
      // Counts bytes with the closing null: the 10 units of "Root Entry" give 22. The null itself
      // is already there from the zero fill.
      PutLE16(b, off + 64, uint16_t((n.Name.size() + 1) * 2));
      b[off + 66] = char(i == 0 ? 5 : n.Entry->Type == TCompoundEntryType::cetStream ? 2 : 1);
      b[off + 67] = char(n.Color);
      PutLE32(b, off + 68, n.Left);
      PutLE32(b, off + 72, n.Right);
      PutLE32(b, off + 76, n.Child);
      std::memcpy(b.data() + off + 80, n.Entry->CLSID.data(), 16);
      PutLE32(b, off + 96, n.Entry->StateBits);
      PutLE64(b, off + 100, n.Entry->Created);
      PutLE64(b, off + 108, n.Entry->Modified);
      // The root counts as a stream here because of its mini stream; other storages get 0 for
      // start and size.
      bool stream = i == 0 || n.Entry->Type == TCompoundEntryType::cetStream;
      PutLE32(b, off + 116, stream ? n.Start : 0);
      PutLE64(b, off + 120, stream ? n.Size : 0);
    }
    out.Write(b.data(), b.size());
  }

  void WriteMiniFATSectors(TStream& out) {
    if (!miniFatSectors_) return;
    // Filling with 0xFF makes the entries past the end read as kFreeSect; zeros would look like
    // links to mini sector 0.
    std::string b(size_t(miniFatSectors_) * 512, '\xFF');
    for (size_t i = 0; i < miniFat_.size(); ++i) PutLE32(b, 4 * i, miniFat_[i]);
    out.Write(b.data(), b.size());
  }

  static void WritePadded(TStream& out, const std::string& data) {
    if (data.empty()) return;
    out.Write(data.data(), data.size());
    // The outer remainder turns a full 512 into 0, so data that ends on a sector boundary gets no
    // padding; 1300 bytes get 236.
    size_t pad = (512 - data.size() % 512) % 512;
    static const char zeros[512] = {};
    if (pad) out.Write(zeros, pad);
  }

  std::vector<TNode> nodes_;
  std::vector<uint32_t> fat_, miniFat_;
  std::string miniStream_;
  uint32_t fatSectors_ = 0, difatSectors_ = 0, firstDifat_ = kEndOfChain, firstDir_ = 0, dirSectors_ = 0;
  uint32_t firstMiniFat_ = kEndOfChain, miniFatSectors_ = 0;
};

}  // namespace

void TCompoundFile::SaveToStream(TStream& out) const { TCompoundWriter(*root_).Write(out); }

std::string TCompoundFile::SaveToBytes() const {
  TMemoryStream out;
  SaveToStream(out);
  return std::move(out.Data());
}

// The whole image is built in memory before the file is touched, so a tree that cannot be written
// throws first.
void TCompoundFile::SaveToFile(const std::string& fileName) const { WriteFileAtomic(fileName, SaveToBytes()); }

}  // namespace lds
