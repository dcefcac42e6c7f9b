// Destroys the window tests' application object when the tests end.
#include <gtest/gtest.h>

#include "QtTestSupport.h"

namespace {

class TQtAppEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    delete lds::test::TestAppInstance();
    lds::test::TestAppInstance() = nullptr;
  }
};

[[maybe_unused]] ::testing::Environment* const kQtApp = ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

}  // namespace
