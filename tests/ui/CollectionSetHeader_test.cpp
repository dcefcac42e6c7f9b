// The header of a file that several collections go into (.uls), exported from the command line
// against lds-test-mongod into every format and read by each format's own reader
// (tests/ui/data/uls_tables.py; SQL loaded into PostgreSQL, stopping at the first error): the first
// collection that has documents makes it, and later collections' fields go under the column of
// exactly their name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "MongoTestUtil.h"
#include "RunFixture.h"

using namespace lds;
using namespace lds::test;

namespace {

// {id, x} and the fields of `more`: a3 ids 1..3, b2 ids 4 and 5.
std::string IdX(int first, int last, const std::string& more = "") {
  std::string docs;
  for (int i = first; i <= last; ++i)
    docs += "{\"id\": " + std::to_string(i) + ", \"x\": \"x" + std::to_string(i) + "\"" + more + "}\n";
  return docs;
}

// One format of the table: the session's keys, the file's extension and its reader.
struct TFormat {
  std::string name;
  std::vector<std::string> keys;
  std::string extension;
  std::string reader;
};

const std::vector<TFormat>& Formats() {
  static const std::vector<TFormat> kFormats = {
      {"csv", {"DestType=Csv", "DestDelimiter=,", "DestQuotedBy=\"", "DestHeader=1"}, "csv", "csv"},
      {"json with name", {"DestType=Json", "JsonFormat=Array With Name"}, "json", "json"},
      {"json without name", {"DestType=Json", "JsonFormat=Array Without Name"}, "json", "json"},
      {"json one by one", {"DestType=Json", "JsonFormat=One By One"}, "json", "jsonobjects"},
      {"json lines", {"DestType=Json", "JsonFormat=MongoDB Export Format"}, "json", "jsonlines"},
      {"xml elements", {"DestType=Xml", "FieldNodeType=Child Element"}, "xml", "xml"},
      {"xml attributes", {"DestType=Xml", "FieldNodeType=Attribute"}, "xml", "xml"},
      {"html", {"DestType=Html"}, "html", "html"},
      {"postgres", {"DestType=Sql", "DestDBType=PostgreSQL", "DestTable=t"}, "sql", "postgres"},
      {"xlsx", {"DestType=Excel"}, "xlsx", "xlsx"},
      {"xls", {"DestType=Excel"}, "xls", "xls"},
  };
  return kFormats;
}

class TCollectionSetHeaderTest : public TRunFixture {
protected:
  // Runs a session of the kind ("uls" or "uld") over the collections into <folder>/<name>.<ext>;
  // the exit status, stderr in Err.
  int Export(const std::string& kind, const std::string& collections, const TFormat& format, const std::string& folder,
             std::vector<std::string> extra = {}) {
    std::filesystem::create_directories(Path(folder));
    const std::string file = Path(folder + "/out." + format.extension);
    std::vector<std::string> lines = format.keys;
    if (kind == "uls")
      lines.insert(lines.end(), {"ConvertType=MongoCollectionSetToFile", "SourceType=MongoCollectionSet",
                                 "SelectedItems=" + collections});
    else
      lines.insert(lines.end(), {"ConvertType=MongoCollectionToFile", "SourceType=MongoCollection",
                                 "SourceCollection=" + collections});
    lines.insert(lines.end(), {"Encoding=UTF-8", "DestFile=" + file});
    lines.insert(lines.end(), extra.begin(), extra.end());
    const std::string session = Session(folder + "-" + std::to_string(Sessions++) + "." + kind, lines);
    return RunSession(session, "shop");
  }
  // Each file's table as its reader sees it ("refused: ..." where it refuses the file), by name.
  std::map<std::string, std::string> Tables(const std::vector<std::vector<std::string>>& files) {
    std::vector<TTableFile> tables;
    for (const auto& f : files) tables.push_back({f[0], f[1], f[2], f[3], {}, "t"});
    return ReadTables(tables);
  }
  int Sessions = 0;
};

}  // namespace

// An empty first collection used to make a header without a column: statements without a column,
// records without a header, rows every reader refused.
TEST_F(TCollectionSetHeaderTest, TheFirstCollectionWithDocumentsMakesTheHeader) {
  Server = std::make_unique<TTestServer>(std::vector<std::string>{
      "--data",
      MakeDataDir(
          {{"shop/empty", ""}, {"shop/empty2", ""}, {"shop/a3", IdX(1, 3)}, {"shop/b2", IdX(4, 5, ", \"y\": 0")}})});
  const std::string lacks =
      "lodestrand: \"b2\": fields that the file's header (made by \"a3\") lacks are not exported: \"y\" (2 "
      "documents)\n";
  const std::string want = "x|id\nx1|1\nx2|2\nx3|3\nx4|4\nx5|5\n";
  std::vector<std::vector<std::string>> files;
  for (const TFormat& format : Formats()) {
    SCOPED_TRACE(format.name);
    EXPECT_EQ(Export("uls", "empty,a3,empty2,b2", format, format.name), 0) << Err;
    EXPECT_NE(Err.find(lacks), std::string::npos) << Err;
    EXPECT_EQ(Err.find("not exported"), Err.rfind("not exported")) << Err;  // of b2's "y" only
    EXPECT_TRUE(Contains(LogTexts(Path(format.name + "-" + std::to_string(Sessions - 1) + ".uls.log")),
                         "Total Convert Records: 5"));
    files.push_back({format.name, format.reader, Path(format.name + "/out." + format.extension), "x:text,id:int"});
  }
  std::map<std::string, std::string> tables = Tables(files);
  for (const TFormat& format : Formats()) EXPECT_EQ(tables[format.name], want) << format.name;
}

// Collections that are all empty give the file one empty collection gives, frame and all.
TEST_F(TCollectionSetHeaderTest, EmptyCollectionsOnlyGiveTheFileOfOneEmptyCollection) {
  Server = std::make_unique<TTestServer>(
      std::vector<std::string>{"--data", MakeDataDir({{"shop/empty", ""}, {"shop/empty2", ""}})});
  std::vector<std::vector<std::string>> files;
  for (const TFormat& format : Formats()) {
    SCOPED_TRACE(format.name);
    EXPECT_EQ(Export("uld", "empty", format, format.name + "-one"), 0) << Err;
    EXPECT_EQ(Export("uls", "empty,empty2", format, format.name + "-set"), 0) << Err;
    EXPECT_EQ(Err, "");
    const std::string one = Path(format.name + "-one/out." + format.extension);
    const std::string set = Path(format.name + "-set/out." + format.extension);
    ASSERT_TRUE(std::filesystem::exists(set));
    // A workbook holds the time it was saved.
    if (format.reader != "xlsx" && format.reader != "xls") {
      EXPECT_EQ(ReadFileBytes(set), ReadFileBytes(one));
    }
    files.push_back({format.name + " one", format.reader, one, "id:int"});
    files.push_back({format.name + " set", format.reader, set, "id:int"});
  }
  std::map<std::string, std::string> tables = Tables(files);
  for (const TFormat& format : Formats()) {
    EXPECT_EQ(tables[format.name + " set"], tables[format.name + " one"]) << format.name;
    EXPECT_EQ(tables[format.name + " set"].find("refused"), std::string::npos) << tables[format.name + " set"];
  }
}

// Field names are matched to the header's exactly: "name" is no "Name". The field map's names for
// the columns do not hide the fields they were made from.
TEST_F(TCollectionSetHeaderTest, LaterFieldsGoUnderTheColumnOfExactlyTheirName) {
  Server = std::make_unique<TTestServer>(std::vector<std::string>{
      "--data", MakeDataDir({{"shop/up", "{\"id\": 1, \"Name\": \"N1\"}\n{\"id\": 2, \"Name\": \"N2\"}\n"},
                             {"shop/low", "{\"id\": 3, \"name\": \"n3\"}\n{\"id\": 4, \"name\": \"n4\"}\n"},
                             {"shop/same", "{\"id\": 5, \"Name\": \"N5\"}\n"}})});
  const std::string lacks =
      "lodestrand: \"low\": fields that the file's header (made by the first item) lacks are not exported: \"name\" "
      "(2 documents)\n";
  struct Case {
    std::string name;
    std::string format;  // of Formats()
    std::vector<std::string> extra;
    std::string columns;  // of the PostgreSQL table
    std::string want;     // delimited text writes a null as the text null
  } cases[] = {
      {"csv", "csv", {}, "", "id|Name\n1|N1\n2|N2\n3|null\n4|null\n5|N5\n"},
      {"json", "json without name", {}, "", "id|Name\n1|N1\n2|N2\n3|\n4|\n5|N5\n"},
      {"postgres", "postgres", {}, "id:int,Name:text", "id|Name\n1|N1\n2|N2\n3|\n4|\n5|N5\n"},
      {"renamed csv",
       "csv",
       {"MapColumns=1", "Columns=1|2", "Fields=ident#id##|label#Name##"},
       "",
       "ident|label\n1|N1\n2|N2\n3|null\n4|null\n5|N5\n"},
  };
  std::vector<std::vector<std::string>> files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TFormat& format =
        *std::find_if(Formats().begin(), Formats().end(), [&](const TFormat& f) { return f.name == c.format; });
    EXPECT_EQ(Export("uls", "up,low,same", format, c.name, c.extra), 0) << Err;
    EXPECT_NE(Err.find(lacks), std::string::npos) << Err;
    EXPECT_EQ(Err.find("\"same\""), std::string::npos) << Err;
    files.push_back({c.name, format.reader, Path(c.name + "/out." + format.extension), c.columns});
  }
  std::map<std::string, std::string> tables = Tables(files);
  for (const Case& c : cases) EXPECT_EQ(tables[c.name], c.want) << c.name;
}
