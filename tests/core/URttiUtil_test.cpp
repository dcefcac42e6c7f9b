/*
 * Checks that objects can be created from a qualified class name, that Init takes effect on them,
 * and that a failed lookup or cast throws an exception with an exact text. Three small local
 * classes stand for a base, a class derived from it and an unrelated one. Tests that create by
 * name register these classes first, so each can run alone and in any order.
 */
#include "core/URttiUtil.h"

#include <gtest/gtest.h>

#include "core/ULog.h"

using namespace lds;

namespace {

// Init stores the result of the virtual Describe, so Initialised reveals which override was in
// force when Init ran: "base" here, "dest" for the derived class.
class TTestOptions : public TObject {
public:
  const char* ClassName() const override { return "TTestOptions"; }
  void Init() override { Initialised = Describe(); }
  virtual std::string Describe() const { return "base"; }
  std::string Initialised;
};

class TTestDestOptions : public TTestOptions {
public:
  const char* ClassName() const override { return "TTestDestOptions"; }
  std::string Describe() const override { return "dest"; }
};

class TTestSourceOptions : public TObject {
public:
  const char* ClassName() const override { return "TTestSourceOptions"; }
};

void RegisterTestClasses() {
  // No name is given, so it comes from the type: TTestDestOptions is later found as
  // "UTestDestOptions.TTestDestOptions".
  TRttiUtil::RegisterClassType<TTestDestOptions>();
  TRttiUtil::RegisterClassType<TTestSourceOptions>("UTestSourceOptions.TTestSourceOptions");
}

}  // namespace

TEST(TRttiUtil, QualifiedNames) {
  EXPECT_EQ(QualifiedClassName("TConvertSession"), "UConvertSession.TConvertSession");
  EXPECT_EQ(TypeNameOf(typeid(TTestDestOptions)), "TTestDestOptions");
}

TEST(TRttiUtil, CreatesRegisteredClassesAndCallsInit) {
  RegisterTestClasses();
  RegisterTestClasses();  // harmless twice
  auto a = TRttiUtil::CreateObjectAs<TTestOptions>("UTestDestOptions.TTestDestOptions");
  auto b = TRttiUtil::CreateObjectAs<TTestOptions>("UTestDestOptions.TTestDestOptions");
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_STREQ(a->ClassName(), "TTestDestOptions");
  EXPECT_EQ(a->Initialised, "dest");  // Init runs after construction, virtually
}

TEST(TRttiUtil, ErrorTexts) {
  RegisterTestClasses();
  try {
    TRttiUtil::CreateObject("UNotThere.TNotThere");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can not find class type: UNotThere.TNotThere");
  }
  // The failed lookup must also reach the debug log, as an error line ending in CRLF.
  EXPECT_NE(TDebugHelper::GetLogText().find("\t[error]\tCan not find class type: UNotThere.TNotThere\r\n"),
            std::string::npos);

  try {
    // The class is registered and can be created, so it is the cast that fails here.
    TRttiUtil::CreateObjectAs<TTestOptions>("UTestSourceOptions.TTestSourceOptions");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cast Error: TObject to TTestOptions, Real type: TTestSourceOptions");
  }
  TTestSourceOptions source;
  EXPECT_THROW(TRttiUtil::CastAs<TTestOptions>(&source), Exception);
  TTestDestOptions dest;
  EXPECT_EQ(TRttiUtil::CastAs<TTestOptions>(&dest), &dest);
}
