/*
 * Checks how a session object factory turns item types, roles and convert types into option
 * objects, and what it reports when it cannot. A test factory fills the registration tables by
 * overriding the registration methods, and the fixture runs Init before publishing that factory
 * through the global pointer. A lookup goes in two steps: the item type and role give a short
 * class name, then the qualified form of that name is created through the RTTI registry and cast
 * to the wanted base. The broken registrations fail at different steps, so their error texts tell
 * the steps apart.
 */
#include "ui/shell/UConvertSessionObjectFactory.h"

#include <gtest/gtest.h>

#include "core/URttiUtil.h"
#include "engine/outputs/UTxtExportOptions.h"

using namespace lds;

namespace {

// A factory with the delimited text destination and two deliberately broken registrations.
class TFactory : public TConvertSessionObjectFactory {
public:
  void RegisterSessionKinds() override { SessionKinds.Add(".uld=MongoCollectionToTxt"); }
  void RegisterSessionFileSettings() override {
    SessionFileSettings["MongoCollectionToTxt"] = {"CollectionSessions", "Export From Collection Session(*.uld)|*.uld",
                                                   "uld", "Export"};
  }
  void RegisterTypeClasses() override {
    // The RTTI registry is keyed by the qualified name "U" + name + ".T" + name, while the
    // destination table holds the short name. Both entries are needed before the factory can
    // create the class.
    TRttiUtil::RegisterClassType<TTxtExportOptions>("UTxtExportOptions.TTxtExportOptions");
    RegisterDestTypeClass("Txt", "FileExportOptions", "TxtExportOptions");
    RegisterDestTypeClass("Txt", "DestOptions", "FileDestOptions");
    RegisterDestTypeClass("Wrong", "FileExportOptions", "FileDestOptionsAsExport");
    RegisterDestTypeClass("Ghost", "FileExportOptions", "GhostExportOptions");
    // "Wrong" finds a registered class, but it is TConvertMiscOptions, so the creation succeeds
    // and the cast to TFileExportOptions fails. "Ghost" has no entry like this one and fails
    // earlier, at the class lookup.
    TRttiUtil::RegisterClassType<TConvertMiscOptions>("UFileDestOptionsAsExport.TFileDestOptionsAsExport");
  }
  std::unique_ptr<TItemMapSourceColumnOptions> NewItemMapSourceColumnOptions(const std::string&) override {
    return std::make_unique<TItemMapSourceColumnOptions>();
  }
  std::unique_ptr<TItemMapDestColumnOptions> NewItemMapDestColumnOptions(const std::string&) override {
    return std::make_unique<TFileItemMapDestColumnOptions>();
  }
};

// The global pointer does not own the factory. It is cleared in the destructor, before the member
// goes away, so the next test does not see a dangling pointer.
struct FactoryTest : ::testing::Test {
  TFactory factory;
  FactoryTest() {
    // Init runs on the finished object, because virtual calls from a base constructor would not
    // reach the overrides of TFactory.
    factory.Init();
    GlobalSessionObjectFactory = &factory;
  }
  ~FactoryTest() override { GlobalSessionObjectFactory = nullptr; }
  // Returns the message of an Exception, or "" when nothing was thrown, so a comparison with an
  // expected text also fails if the call succeeds. Exceptions of other types pass through and fail
  // the test.
  std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace

using TConvertSessionObjectFactoryTest = FactoryTest;

// Csv and Tsv both resolve to the entries registered under "Txt". An item type that is not
// recognised, such as "csv" in lower case, reports "Result Empty", while a known type without the
// requested role reports "TryGetValue False".
TEST_F(TConvertSessionObjectFactoryTest, DestinationClassesByItemTypeAndRole) {
  EXPECT_STREQ(factory.NewFileExportOptions("Csv")->ClassName(), "TTxtExportOptions");
  EXPECT_STREQ(factory.NewFileExportOptions("Tsv")->ClassName(), "TTxtExportOptions");
  EXPECT_EQ(
      ErrorOf([&] { factory.NewFileExportOptions("csv"); }),
      "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: csv/FileExportOptions");
  EXPECT_EQ(ErrorOf([&] { factory.NewDestSetContainOptions("Txt"); }),
            "TConvertSessionObjectFactory.GetDestTypeClass TryGetValue False Error DestType/ClassType: "
            "Txt/DestSetContainOptions");
  EXPECT_EQ(ErrorOf([&] { factory.NewSourceOptions("MongoCollection"); }),
            "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error SourceType/ClassType: "
            "MongoCollection/SourceOptions");
  EXPECT_EQ(ErrorOf([&] { factory.NewFileExportOptions("Wrong"); }),
            "Cast Error: TObject to TFileExportOptions, Real type: TConvertMiscOptions");
  EXPECT_EQ(ErrorOf([&] { factory.NewFileExportOptions("Ghost"); }),
            "Can not find class type: UGhostExportOptions.TGhostExportOptions");
  auto dest = factory.NewDestOptions("Csv");
  EXPECT_STREQ(dest->ClassName(), "TFileDestOptions");
  // The options keep the item type that was asked for, "Csv", and not the shared "Txt" key their
  // class was found under.
  EXPECT_EQ(dynamic_cast<TFileDestOptions&>(*dest).DestType, "Csv");
  // Registering the same type and role again replaces the earlier class. This stands last because
  // it changes the factory for the rest of the test.
  factory.RegisterDestTypeClass("Txt", "FileExportOptions", "GhostExportOptions");
  EXPECT_EQ(factory.GetDestTypeClass("Txt", "FileExportOptions"), "GhostExportOptions");
}

TEST_F(TConvertSessionObjectFactoryTest, ConvertTypeClasses) {
  auto none = TConvertTypeOptions::CreateFromConvertType("MongoCollectionToTxtSet");
  EXPECT_EQ(ErrorOf([&] { factory.NewSourceSetOptions(*none); }),
            "TConvertSessionObjectFactory.NewSourceSetOptions Error ConvertTypeOptions: ConvertType: "
            "MongoCollectionToTxtSet, SourceType: MongoCollection, DestType: TxtSet, SourceStoreType: ");
  // The first 66 characters end inside "ConvertTypeOptions", enough to identify the method and the
  // kind of error without repeating the details checked above.
  EXPECT_EQ(ErrorOf([&] { factory.NewDestSetOptions(*none); }).substr(0, 66),
            "TConvertSessionObjectFactory.NewDestSetOptions Error ConvertTypeOp");
  EXPECT_EQ(ErrorOf([&] { factory.NewItemMapOptions(*none); }).substr(0, 47),
            "TConvertSessionObjectFactory.NewItemMapOptions ");
  // A source type ending in "Set" with a single destination is the many-to-one case, hence the
  // NTo1 item map and the one-item destination set.
  auto manyToOne = TConvertTypeOptions::CreateFromConvertType("XSetToTxt");
  EXPECT_STREQ(factory.NewItemMapOptions(*manyToOne)->ClassName(), "TNTo1ItemMapOptions");
  EXPECT_STREQ(factory.NewDestSetOptions(*manyToOne)->ClassName(), "T1ItemDestSetOptions");
}

TEST_F(TConvertSessionObjectFactoryTest, SessionKindsAndFileSettings) {
  EXPECT_TRUE(factory.IsSessionFile("/a/b.uld"));
  // The file check is sensitive to letter case, but GetSessionKind accepts ".ULD" for the
  // registered ".uld". Unknown extensions and kinds give empty results, not exceptions.
  EXPECT_FALSE(factory.IsSessionFile("/a/b.ULD"));
  EXPECT_EQ(factory.GetSessionKind(".ULD"), "MongoCollectionToTxt");
  EXPECT_EQ(factory.GetSessionKind(".xyz"), "");
  TSessionFileSetting none = factory.GetSessionFileSetting("Nothing");
  EXPECT_TRUE(none.RegSubKey.empty() && none.Filter.empty() && none.Extension.empty() && none.Category.empty());
  EXPECT_EQ(factory.GetSessionFileSetting("MongoCollectionToTxt").Category, "Export");
  EXPECT_EQ(TConvertSessionObjectFactory::GetQualifiedClassName("MongoCollectionSourceOptions"),
            "UMongoCollectionSourceOptions.TMongoCollectionSourceOptions");
  EXPECT_EQ(TConvertSessionObjectFactory::GetOriginName("Txt"), "Txt_Origin");
  EXPECT_TRUE(TConvertSessionObjectFactory::IsFileType("Rdf"));
  EXPECT_FALSE(TConvertSessionObjectFactory::IsFileType("txt"));
  EXPECT_EQ(TConvertSessionObjectFactory::GetItemWord("MongoCollectionSet"), "collections");
  EXPECT_TRUE(factory.UseFullFieldMap());
  auto out = factory.NewOutputer("s.uld", "/tmp/run.log");
  EXPECT_STREQ(out->ClassName(), "TLogConvertOutputer");
  EXPECT_EQ(out->LogFile, "/tmp/run.log");
  EXPECT_STREQ(factory.NewSessionExecutor("")->ClassName(), "TConvertSessionExecutor");
}
