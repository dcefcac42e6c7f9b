// The MongoDB source option models in session files: keys, defaults, names and comparisons.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempHome.h"
#include "core/UMyIniFile.h"
#include "engine/UItemMapOptions.h"
#include "mongo/UMongoCollectionItemMapSourceColumnOptions.h"
#include "mongo/UMongoCollectionSourceOptions.h"
#include "mongo/UMongoCollectionsChoiceOptions.h"
#include "mongo/UMongoObjectFactory.h"
#include "mongo/UMongoQuerySourceOptions.h"

using namespace lds;

namespace {

// Each test gets a new folder for its session file and a factory installed in a global pointer. A
// test saves a model into the Export section of File, reads single keys with ReadKey to pin down
// the stored form, then loads a second model from the same file and compares the two.
class TMongoSourceOptionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The pointer is global while Factory is a member of the fixture, so TearDown has to reset it
    // before Factory is destroyed; otherwise it would dangle into the next test.
    SourceMongoConvertObjectFactory = &Factory;
    File = lds::testing::NewTestFolder() + "/options.ulq";
  }
  void TearDown() override { SourceMongoConvertObjectFactory = nullptr; }
  template <class T>
  std::unique_ptr<T> New() {
    // Init is a step apart from the constructor, which is why the source and choice models are
    // made here and not directly.
    auto o = std::make_unique<T>();
    o->Init();
    return o;
  }
  // Opening the stream truncates the file, so a section written here replaces whatever was there
  // before. Binary mode keeps \r\n as written, and the temporary stream is closed at the end of
  // the statement, before any read follows.
  void WriteSection(const std::string& body) { std::ofstream(File, std::ios::binary) << "[Export]\r\n" << body; }
  std::string ReadKey(const std::string& key) { return TIniFile(File).ReadString("Export", key, "<none>"); }

  TMongoConvertObjectFactory Factory;
  std::string File;
};

}  // namespace

TEST_F(TMongoSourceOptionsTest, QueryKeepsEveryLineBreak) {
  struct Case {
    std::string query, saved;
  } cases[] = {
      {"db.orders.find({a: 1})\r\n.limit(5)", "db.orders.find({a: 1}){<br>}.limit(5)"},
      {"db.orders.find({a: 1})\n.limit(5)\r.skip(1)", "db.orders.find({a: 1}){<lf>}.limit(5){<cr>}.skip(1)"},
      {"find({})\n\r\n", "find({}){<lf>}{<br>}"},
  };
  // A CR LF pair has to be recognised before its single characters: in the third text the lone \n
  // becomes {<lf>} and the \r\n after it one {<br>}, not {<cr>}{<lf>}. Three distinct marks let
  // the load restore the exact bytes.
  for (const auto& c : cases) {
    auto q = New<TMongoQuerySourceOptions>();
    q->SetQuery(c.query);
    q->SaveToFile(File, "Export");
    EXPECT_EQ(ReadKey("Query"), c.saved);
    auto back = New<TMongoQuerySourceOptions>();
    back->LoadFromFile(File, "Export");
    EXPECT_EQ(back->Query, c.query);
    EXPECT_TRUE(back->IsEqual(*q));
  }
}

TEST_F(TMongoSourceOptionsTest, QueryNamesDescriptionsAndComparison) {
  auto q = New<TMongoQuerySourceOptions>();
  // The "db." prefix is dropped in lower case alone, so "DB.orders" keeps its prefix. A text that
  // names no collection falls back to "data". SetQuery updates ItemName and SourceName together.
  struct Case {
    std::string query, itemName;
  } names[] = {{"db.orders.find({a:1})", "orders"},
               {"find({})", "data"},
               {"orders.find()", "orders"},
               {"DB.orders.find()", "DB.orders"}};
  for (const auto& c : names) {
    q->SetQuery(c.query);
    EXPECT_EQ(q->ItemName, c.itemName) << c.query;
    EXPECT_EQ(q->SourceName, c.itemName) << c.query;
  }
  // The limit is 84 characters: a text of 84 is shown whole, one of 85 is cut to 80 plus the four
  // of " ...", which makes 84 again.
  q->SetQuery(std::string(84, 'q'));
  EXPECT_EQ(q->GetSourceDesc(), std::string(84, 'q'));
  q->SetQuery(std::string(85, 'q'));
  EXPECT_EQ(q->GetSourceDesc(), std::string(80, 'q') + " ...");

  // Blanks at either end do not count in the comparison; letter case does.
  auto a = New<TMongoQuerySourceOptions>(), b = New<TMongoQuerySourceOptions>();
  a->SetQuery("x.find() ");
  b->SetQuery(" x.find()");
  EXPECT_TRUE(a->IsEqual(*b));
  b->SetQuery("X.find()");
  EXPECT_FALSE(a->IsEqual(*b));
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and the braced list could not be deduced.
  for (auto call : {+[](TMongoQuerySourceOptions& o) { o.GetItemName(); },
                    +[](TMongoQuerySourceOptions& o) { o.SetSourceName("x"); }}) {
    try {
      call(*q);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Abstract Error");
    }
  }
  // The reader runs the query as it stands.
  q->SetQuery("db.orders.find()");
  q->ConfigDataReader();
  // A cast to a reference throws if the reader is of another class, so the test stops here instead
  // of reading through a null pointer.
  auto& reader = dynamic_cast<TMongoReader&>(*q->DataReader);
  EXPECT_EQ(reader.Kind, "Query");
  EXPECT_EQ(reader.QueryText, "db.orders.find()");
}

TEST_F(TMongoSourceOptionsTest, CollectionKeysAndComparison) {
  auto c = New<TMongoCollectionSourceOptions>();
  c->SetCollection("users");
  c->IncludeMongoID = true;
  c->SaveToFile(File, "Export");
  EXPECT_EQ(ReadKey("SourceCollection"), "users");
  EXPECT_EQ(ReadKey("IncludeMongoID"), "1");
  auto back = New<TMongoCollectionSourceOptions>();
  back->LoadFromFile(File, "Export");
  EXPECT_EQ(back->Collection, "users");
  EXPECT_EQ(back->ItemName, "users");
  EXPECT_TRUE(back->IncludeMongoID);
  EXPECT_TRUE(back->IsEqual(*c));
  back->SetCollection("Users");
  EXPECT_FALSE(back->IsEqual(*c));
  // Setting the source name is enough to change the collection and the reader's text: "orders"
  // gives "orders.find()" without a call to ConfigDataReader here.
  back->SetSourceName("orders");
  auto& reader = dynamic_cast<TMongoReader&>(*back->DataReader);
  EXPECT_EQ(reader.Kind, "Table");
  EXPECT_EQ(reader.QueryText, "orders.find()");
  EXPECT_EQ(back->GetItemName(), "orders");
  // Another class of model is an invalid cast.
  EXPECT_THROW(c->IsEqual(*New<TMongoQuerySourceOptions>()), Exception);
}

TEST_F(TMongoSourceOptionsTest, ChosenCollections) {
  // The rows also fix which key wins: an empty SelectedItems gives way to Collections, and Tables
  // comes before Collections. TableMaps holds flag#name entries parted by "|", of which the
  // enabled ones are kept: "True#a|0#b|1#c d" gives "a" and "c d".
  struct Case {
    std::string section;
    std::vector<std::string> items;
  } cases[] = {
      {"SelectedItems=a,b\r\n", {"a", "b"}},
      {"SelectedItems=\r\nCollections=a,b\r\n", {"a", "b"}},
      {"Tables=t1\r\nCollections=a\r\n", {"t1"}},
      {"TableMaps=True#a|0#b|1#c d\r\n", {"a", "c d"}},
      {"SelectedItems=\"a b\",c\r\n", {"a b", "c"}},
      // Written by hand: a quoted name is taken whole, the quotes of the list are no INI quotes.
      {"SelectedItems=\"comma,coll\"\r\n", {"comma,coll"}},
      {"SelectedItems= \" lead\"\r\n", {" lead"}},
      {"SelectedItems=\" lead\",b\r\n", {" lead", "b"}},
      {"SelectedItems=\"a\",\"b\"\r\n", {"a", "b"}},
      {"SelectedItems=\"quo\"\"te\"\r\n", {"quo\"te"}},
      {"SelectedItems=quo\"te\r\n", {"quo\"te"}},
      {"Collections=\"x,y\"\r\n", {"x,y"}},
  };
  for (const auto& c : cases) {
    WriteSection(c.section);
    auto choice = New<TMongoCollectionsChoiceOptions>();
    choice->LoadFromFile(File, "Export");
    EXPECT_EQ(choice->GetItemList().Items(), c.items) << c.section;
  }
  // A section without any list fails to load instead of giving an empty choice, and so does a
  // TableMaps entry that is malformed.
  for (const char* bad : {"", "TableMaps=yes#a\r\n", "TableMaps=1\r\n"}) {
    WriteSection(bad);
    EXPECT_THROW(New<TMongoCollectionsChoiceOptions>()->LoadFromFile(File, "Export"), Exception) << bad;
  }

  auto choice = New<TMongoCollectionsChoiceOptions>();
  choice->ItemsOptions->SetItems(TStringList({"a b", "c", "users"}));
  choice->SaveToFile(File, "Export");
  EXPECT_EQ(ReadKey("SelectedItems"), "\"a b\",c,users");
  EXPECT_EQ(choice->IndexOfItem("users"), 2);
  EXPECT_EQ(choice->IndexOfItem("USERS"), -1);  // collection names are case-sensitive
  EXPECT_EQ(choice->IndexOfItem("none"), -1);
  {
    // Exactly the name, the first item of it: names that differ in letter case alone are two collections.
    auto names = New<TMongoCollectionsChoiceOptions>();
    // The list is made of near misses. "@" (0x40) and "`" (0x60) differ by the same bit as "A" and
    // "a", so folding case by that bit would mix up items 2 and 3. One long name is the beginning
    // of the next, and "ab" stands at 7 and 8, of which 7 must be found.
    names->ItemsOptions->SetItems(TStringList({"Users", "users", "@x", "`x", "collection_long_name",
                                               "collection_long_name2", "\xC3\xA9t\xC3\xA9", "ab", "ab"}));
    struct Case {
      const char* name;
      int index;
    } cases[] = {{"Users", 0},
                 {"users", 1},
                 {"USERS", -1},
                 {"`x", 3},
                 {"@x", 2},
                 {"@X", -1},
                 {"collection_long_name", 4},
                 {"COLLECTION_LONG_NAME", -1},
                 {"collection_long_name2", 5},
                 {"collection_long_nam", -1},
                 {"\xC3\xA9t\xC3\xA9", 6},
                 {"\xC3\xA9T\xC3\xA9", -1},
                 {"ab", 7},
                 {"AB", -1},
                 {"ab ", -1},
                 {"", -1}};
    std::vector<std::string> asked;
    for (const Case& c : cases) {
      EXPECT_EQ(names->IndexOfItem(c.name), c.index) << c.name;
      asked.push_back(c.name);
    }
    // all at once, as a run's item list asks
    const std::vector<int> found = names->IndexesOfItems(asked);
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(found.size(), std::size(cases));
    for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], cases[i].index) << cases[i].name;
  }
  EXPECT_EQ(choice->GetFirstItem(), "a b");
  EXPECT_EQ(choice->GetItemCount(), 3);
  auto source = New<TMongoCollectionSourceOptions>();
  // Items are counted from 0, so 1 picks "c".
  choice->ConfigSourceOptions(*source, 1);
  EXPECT_EQ(source->Collection, "c");
  EXPECT_EQ(source->SourceName, "c");
  EXPECT_THROW(choice->ConfigSourceOptions(*New<TMongoQuerySourceOptions>(), 0), Exception);
  // The file still holds what choice saved above.
  auto other = New<TMongoCollectionsChoiceOptions>();
  other->LoadFromFile(File, "Export");
  EXPECT_TRUE(other->IsEqual(*choice));
  EXPECT_THROW(New<TMongoCollectionsChoiceOptions>()->GetFirstItem(), Exception);
}

// Names that the comma text quotes come back from the session as they went in, alone or with others;
// the INI read removes one pair of enclosing quotes, which must not split a lone quoted name.
TEST_F(TMongoSourceOptionsTest, QuotedNamesRoundTrip) {
  // The names 'a and b' are a trap: joined by a comma they begin and end with a single quote, like
  // one enclosed text. The list of one empty name must come back as one item, not as none.
  const std::vector<std::vector<std::string>> lists = {
      {"x,y"}, {"a b"}, {"say \"hi\""}, {"'a,b'"}, {"'a", "b'"}, {"a b", "c d"}, {"x,y", "z"}, {""}, {" lead"},
  };
  for (const auto& names : lists) {
    auto choice = New<TMongoCollectionsChoiceOptions>();
    choice->ItemsOptions->SetItems(TStringList(names));
    choice->SaveToFile(File, "Export");
    auto back = New<TMongoCollectionsChoiceOptions>();
    back->LoadFromFile(File, "Export");
    EXPECT_EQ(back->GetItemList().Items(), names) << ReadKey("SelectedItems");

    // The columns keep a pointer to rows owned by the test. Loading into a second set proves that
    // the names come from the file.
    TItemMapRows rows, loadedRows;
    TMongoCollectionItemMapSourceColumnOptions column, loaded;
    column.Rows = &rows;
    column.SetItemNames(TStringList(names));
    column.SaveToFile(File, "Export");
    loaded.Rows = &loadedRows;
    loaded.LoadFromFile(File, "Export");
    std::vector<std::string> got;
    for (const auto& row : loadedRows) got.push_back(row.SourceName);
    EXPECT_EQ(got, names) << ReadKey("Collections");
  }
}

TEST_F(TMongoSourceOptionsTest, ItemMapCollections) {
  TItemMapRows rows;
  TMongoCollectionItemMapSourceColumnOptions column;
  column.Rows = &rows;
  column.SetItemNames(TStringList({"x y", "z"}));
  column.SaveToFile(File, "Export");
  EXPECT_EQ(ReadKey("Collections"), "\"x y\",z");
  TItemMapRows loadedRows;
  TMongoCollectionItemMapSourceColumnOptions loaded;
  loaded.Rows = &loadedRows;
  loaded.LoadFromFile(File, "Export");
  ASSERT_EQ(loadedRows.size(), 2u);
  EXPECT_EQ(loadedRows[0].SourceName, "x y");
  // The saved key lists names alone, yet a loaded row comes out enabled.
  EXPECT_TRUE(loadedRows[1].Enabled);
}
