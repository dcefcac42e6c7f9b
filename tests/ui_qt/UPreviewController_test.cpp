// Previews: the grid preview under the destination names, the null preview of file destinations,
// and a source page wrapped with a grid of its sample rows, driven on the test server.
#include "ui/windows/UPreviewController.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "WizardFixture.h"
#include "engine/UDestOptions.h"
#include "mongo/ui/UMongoSourcePages.h"
#include "ui/windows/USourceSetController.h"

namespace lds {
namespace {

// A source whose column names, selection and sample rows a test sets.
class TGivenSourceOptions : public TSourceOptions {
public:
  void CreateDataReader() override {}
  void ConfigDataReader() override {}
  std::string GetSourceDesc() const override { return "given"; }
  std::string GetItemName() const override { return "given"; }
  // The setters drop their arguments and GetParam gives an empty string, so what a test sees comes
  // from the inherited fields it filled itself.
  void SetSourceName(const std::string&) override {}
  void SetParam(const std::string&, const std::string&) override {}
  std::string GetParam(const std::string&) const override { return ""; }
};

class TPreviewController_test : public test::TWizardFixture {
protected:
  TPreviewController_test() {
    // The grid has to exist under this name before Bind is called, as the tests reach it through
    // Package.grdPreview afterwards. Page is its Qt parent and deletes it.
    auto* grid = new QTableWidget(&Page);
    grid->setObjectName("grdPreview");
    (new QVBoxLayout(&Page))->addWidget(grid);
    Package.Bind(&Page);
    Dest = Factory.NewDestOptions("Csv");
    Controller.SetSourceOptions(&Source);
    Controller.SetDestOptions(Dest.get());
    Controller.SetUIPackage(&Package);
  }
  // Gives the texts of one grid row from left to right. A cell without an item reads as "", so a
  // missing item and an empty one look the same to the tests.
  std::vector<std::string> Row(int row) const {
    std::vector<std::string> cells;
    for (int c = 0; c < Package.grdPreview->columnCount(); ++c) {
      auto* item = Package.grdPreview->item(row, c);
      cells.push_back(item ? item->text().toStdString() : "");
    }
    return cells;
  }

  // Members are destroyed in reverse order: Controller goes first, while the options and the
  // package it was given by pointer still exist, and Page with its grid goes last. Keep Controller
  // at the end.
  QWidget Page;
  TGridPreviewUIPackage Package;
  TGivenSourceOptions Source;
  std::unique_ptr<TDestOptions> Dest;
  TGridPreviewController Controller;
};

TEST_F(TPreviewController_test, GridShowsTheSampleUnderTheChosenDestinationNames) {
  for (const char* name : {"a", "b", "c"}) Source.SourceColumnNames.Add(name);
  for (int r = 1; r <= 2; ++r) {
    TStringList row;
    for (const char* v : {"x", "y", "z"}) row.Add(v + std::to_string(r));
    Source.SampleRows.push_back(row);
  }
  // Columns 0 and 2 are "a" and "c"; "b" stays unselected but its values are still in the sample
  // rows.
  Source.AddSelectedColumn(0);
  Source.AddSelectedColumn(2);
  // Destination items pair with the selected columns by position: "First" goes with "a" and
  // "Third" with "c".
  Dest->AddItem({"First", "", "", false, ""});
  Dest->AddItem({"Third", "", "", false, ""});
  Controller.ModelToView();
  QTableWidget* grid = Package.grdPreview;
  ASSERT_EQ(grid->rowCount(), 3);
  // Grid column 0 holds the row number, so source column n stands at n + 1: "Third" for source
  // column 2 is in cell 3, and the cell above "b" stays blank.
  EXPECT_EQ(Row(0), (std::vector<std::string>{"", "First", "", "Third"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "x1", "y1", "z1"}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"2", "x2", "y2", "z2"}));
  // The unselected column keeps its cells, as the rows above show, and is hidden by a width of 0.
  EXPECT_EQ(grid->columnWidth(2), 0);  // column "b" is not chosen
  EXPECT_GT(grid->columnWidth(1), 0);
}

TEST_F(TPreviewController_test, NoSampleRowsShowsTheHeaderRowOnly) {
  Source.SourceColumnNames.Add("only");
  Controller.ModelToView();
  // Without samples the grid still has two rows: the one for the names and a blank one that
  // carries no row number.
  EXPECT_EQ(Package.grdPreview->rowCount(), 2);
  EXPECT_EQ(Row(1), (std::vector<std::string>{"", ""}));
}

TEST_F(TPreviewController_test, FileDestinationsHaveTheNullPreview) {
  auto w = NewWizard("MongoCollectionToFile");
  EXPECT_STREQ(w->ViewConfiguration->PreviewController->ClassName(), "TNullPreviewController");
  EXPECT_STREQ(w->ViewConfiguration->FieldMapController->ClassName(), "TFileColumnMapController");
}

TEST_F(TPreviewController_test, WrappedSourcePageShowsItsSampleInAGrid) {
  ConnectToSampleData("shop");
  // A source type that asks for the wrapper, around the collection page.
  Factory.RegisterSourceTypeClass("Wrapped", "SourceUIPackage", "ShowDataSourceUIPackage");
  Factory.RegisterSourceTypeClass("Wrapped", "SourceController", "ShowDataSourceController");
  // The wrapped classes are registered under the wrapper's type name plus "_Origin"; here they are
  // those of the plain collection page.
  Factory.RegisterSourceTypeClass("Wrapped_Origin", "SourceUIPackage", "MongoCollectionSourceUIPackage");
  Factory.RegisterSourceTypeClass("Wrapped_Origin", "SourceController", "MongoCollectionSourceController");
  TOpenMongoCollectionDlg page;
  // The sample grid is added to the page before Bind, like the preview grid of the fixture.
  auto* data = new QTableWidget(&page);
  data->setObjectName("grdData");
  std::unique_ptr<TSourceUIPackage> package = NewSourceUIPackage(Factory, "Wrapped");
  ASSERT_STREQ(package->ClassName(), "TShowDataSourceUIPackage");
  package->Bind(&page);
  std::unique_ptr<TSourceController> controller = NewSourceController(Factory, "Wrapped");
  ASSERT_STREQ(controller->ClassName(), "TShowDataSourceController");
  // The options are those of the real collection type, since "Wrapped" was registered above only
  // with a UI package and a controller.
  std::unique_ptr<TSourceOptions> options = Factory.NewSourceOptions("MongoCollection");
  controller->SetModel(options.get());
  controller->SetUIPackage(package.get());
  int changes = 0;
  controller->OnChange = [&](QObject*) { ++changes; };
  page.show();
  ChooseCollection(&page, "products");
  // One choice must give exactly one notice, even though a wrapper stands around the controller of
  // the collection page.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(options->GetItemName(), "products");
  ASSERT_EQ(data->rowCount(), 6);  // the header row and five products
  // The extra column is the row number on the left, which is why the first source column is found
  // in cell 1 below.
  ASSERT_EQ(data->columnCount(), options->OriginColumnCount() + 1);
  EXPECT_EQ(data->item(0, 1)->text().toStdString(), options->SourceColumnNames[0]);
  // Row 0 is the header, so grid row 5 is the fifth product and carries the number 5.
  EXPECT_EQ(data->item(5, 0)->text().toStdString(), "5");
}

}  // namespace
}  // namespace lds
