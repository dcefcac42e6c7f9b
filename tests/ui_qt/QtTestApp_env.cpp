// Registers the classes the windows create by name, as the program's start-up does, and destroys the
// window tests' application object when the tests end.
#include <gtest/gtest.h>

#include "QtTestSupport.h"
#include "ui/windows/UStartupClasses.h"

namespace {

class TQtAppEnvironment : public ::testing::Environment {
public:
  void SetUp() override { lds::RegisterStartupClasses(); }
  void TearDown() override {
    delete lds::test::TestAppInstance();
    lds::test::TestAppInstance() = nullptr;
  }
};

[[maybe_unused]] ::testing::Environment* const kQtApp = ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

}  // namespace
