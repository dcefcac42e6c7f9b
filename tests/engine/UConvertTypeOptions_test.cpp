/*
 * Checks how a conversion's type names are split, classified, read from session files and written
 * back. The name routines and the one-to-one, many-to-one and many-to-many answers depend on the
 * text alone; the other tests write small files into a fixture folder and read them through the
 * static Create and Read functions. CreateFromSessionFile returns null when no usable section is
 * found, so its result needs a test before use.
 */
#include "engine/UConvertTypeOptions.h"

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

using namespace lds;
using namespace lds::test;

// The name is split at "To": "MongoQueryToFile" gives MongoQuery and File. A side ending in "Set"
// counts as many. A single source with a set as destination fits none of the three kinds, while
// "NoArrow" has two empty sides, neither a set, and so counts as one to one.
TEST(TConvertTypeOptions, CreateFromConvertTypeAndClasses) {
  struct Case {
    const char* type;
    const char* source;
    const char* dest;
    bool oneToOne, manyToOne, manyToMany;
  } cases[] = {
      {"MongoCollectionSetToFileSet", "MongoCollectionSet", "FileSet", false, false, true},
      {"MongoCollectionSetToFile", "MongoCollectionSet", "File", false, true, false},
      {"MongoQueryToFile", "MongoQuery", "File", true, false, false},
      {"MongoQueryToTxtSet", "MongoQuery", "TxtSet", false, false, false},
      {"NoArrow", "", "", true, false, false},
  };
  for (const Case& c : cases) {
    auto o = TConvertTypeOptions::CreateFromConvertType(c.type);
    EXPECT_EQ(o->SourceType, c.source);
    EXPECT_EQ(o->DestType, c.dest);
    EXPECT_EQ(o->Is1To1(), c.oneToOne) << c.type;
    EXPECT_EQ(o->IsNTo1(), c.manyToOne) << c.type;
    EXPECT_EQ(o->IsNToN(), c.manyToMany) << c.type;
  }
}

// The "Set" ending is matched by exact letter case: "Txtset" is no set, and "mongocollectionset"
// falls back to the word "files".
TEST(TConvertTypeOptions, TypeNameRoutines) {
  EXPECT_EQ(GetSetItemType("MongoCollectionSet"), "MongoCollection");
  EXPECT_EQ(GetSetItemType("TxtSet"), "Txt");
  EXPECT_EQ(GetSetItemType("Txt"), "");
  EXPECT_EQ(GetSetItemWord("MongoCollectionSet"), "collections");
  EXPECT_EQ(GetSetItemWord("mongocollectionset"), "files");
  EXPECT_EQ(GetSetItemWord("TableSet"), "tables");
  EXPECT_FALSE(IsSetType("Txtset"));
}

// Export is taken before Convert, and Load before Unload, even when it stands later in the file.
// Section names ignore letter case. An [Export] with SourceType but no DestType gives null.
TEST(TConvertTypeOptions, CreateFromSessionFileChoosesTheSection) {
  TEngineFixture env;
  struct Case {
    std::string text;
    bool found;
    const char* source;
  } cases[] = {
      {"[Convert]\nSourceType=A\nDestType=B\n[EXPORT]\nSourceType=C\nDestType=D\n", true, "C"},
      {"[convert]\r\nSourceType=A\r\nDestType=B\r\n", true, "A"},
      {"[Unload]\nSourceType=U\nDestType=V\n[Load]\nSourceType=L\nDestType=M\n", true, "L"},
      {"[Export]\nSourceType=A\n", false, ""},
      {"[Other]\nSourceType=A\nDestType=B\n", false, ""},
      // A blank around the name counts for nothing, as in every other read of the file; a marker in a
      // value is no section.
      {"[Export ]\nSourceType=E\nDestType=F\n", true, "E"},
      {"[ Export]\nSourceType=E\nDestType=F\n", true, "E"},
      {"[Other]\nQuery=db.x.find({a: \"[export]\"})\nSourceType=A\nDestType=B\n", false, ""},
  };
  for (const Case& c : cases) {
    std::string path = env.Path("s.uld");
    WriteFile(path, c.text);
    auto o = TConvertTypeOptions::CreateFromSessionFile(path);
    // Stops at a wrong null or non-null result, so the block below is skipped only for cases that
    // expect null.
    ASSERT_EQ(o != nullptr, c.found) << c.text;
    if (o) {
      EXPECT_EQ(o->SourceType, c.source);
    }
  }
}

// "csv" in either letter case becomes "Txt" and other names pass unchanged. "SelectFile" defers to
// the FileType key; a missing DestType gives an empty string.
TEST(TConvertTypeOptions, ReadUnloadDestType) {
  TEngineFixture env;
  struct Case {
    std::string text;
    const char* expected;
  } cases[] = {
      {"[Unload]\nDestType=csv\n", "Txt"},
      {"[Unload]\nDestType=Excel\n", "Excel"},
      {"[Unload]\nDestType=SelectFile\nFileType=CSV\n", "Txt"},
      {"[Unload]\n", ""},
  };
  for (const Case& c : cases) {
    WriteFile(env.Path("u.ini"), c.text);
    EXPECT_EQ(TConvertTypeOptions::ReadUnloadDestType(env.Path("u.ini")), c.expected) << c.text;
  }
}

TEST(TConvertTypeOptions, SaveLoadCompareCopyAndTexts) {
  TEngineFixture env;
  TConvertTypeOptions o;
  o.ConvertType = "MongoQueryToFile";
  o.SourceStoreType = "x";
  // Only ConvertType was set on the source object; the copy also has the two sides taken from it.
  auto copy = TConvertTypeOptions::CreateCopy(o);
  EXPECT_EQ(copy->SourceType, "MongoQuery");
  EXPECT_EQ(copy->DestType, "File");
  copy->SaveToFile(env.Path("t.ini"), "Export");
  TConvertTypeOptions back;
  back.LoadFromFile(env.Path("t.ini"), "Export");
  EXPECT_TRUE(back.IsEqual(*copy));
  // A difference in letter case alone makes two type options unequal.
  back.DestType = "file";
  EXPECT_FALSE(back.IsEqual(*copy));
  EXPECT_EQ(back.GetTypeText(),
            "ConvertType: MongoQueryToFile, SourceType: MongoQuery, DestType: file, SourceStoreType: x");
  EXPECT_EQ(back.Describe(), "DataConvertModel class TConvertTypeOptions");
  EXPECT_EQ(
      ReadFile(env.Path("t.ini")),
      "[Export]\r\nConvertType=MongoQueryToFile\r\nSourceType=MongoQuery\r\nDestType=File\r\nSourceStoreType=x\r\n");
}
