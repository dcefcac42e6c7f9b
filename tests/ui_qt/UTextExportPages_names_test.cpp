// Root and record names typed on the XML page that are no XML names: the convert page says how the
// file names them, with the line the log and stderr give, and xmllint reads the file under those names.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "DestPageTestSupport.h"

namespace lds {
namespace {

class TXmlExportController_test : public test::TDestPageFixture {};

TEST_F(TXmlExportController_test, RenamedRootAndRecordNamesAreSaidOnTheConvertPage) {
  Database = "test";
  Connect(test::MakeDataDir({{"test/people", "{\"_id\": 1, \"name\": \"Ann\"}\n{\"_id\": 2, \"name\": \"Bob\"}\n"}}),
          "test");
  auto w = NewDestWizard("MongoCollectionToFile", "Xml");
  ChooseSource(*w, {"people"});
  const std::string file = Path("names.xml");
  TypeInto(w->DestPage, "edtDataFile", file);
  TypeInto(w->DestPage, "edtRootName", "my root");
  TypeInto(w->DestPage, "edtRecordName", "1st");
  Choose(w->DestPage, "cbbEncoding", "UTF-8");
  RunFromPages(*w);
  const std::string memo = test::Child<QPlainTextEdit>(w->ConvertPage, "memOutput")->toPlainText().toStdString() + "\n";
  for (const std::string& line :
       {"Root name renamed in \"" + file + "\" to a valid XML name: \"my root\" as \"my_root\"\n",
        "Record name renamed in \"" + file + "\" to a valid XML name: \"1st\" as \"_1st\"\n"})
    EXPECT_NE(memo.find(line), std::string::npos) << line << "in\n" << memo;
  std::string read;
  EXPECT_EQ(test::RunCommand(
                "xmllint --xpath 'concat(count(/my_root/_1st), \"|\", /my_root/_1st[2]/name)' '" + file + "'", &read),
            0)
      << read;
  EXPECT_EQ(read, "2|Bob\n");
}

}  // namespace
}  // namespace lds
