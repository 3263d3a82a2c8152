// The bundled sample driver set, branded by the real tool and then loaded
// the way a driver manager loads a driver: the branded driver must find its
// branded support library by the new name written into its dynamic section,
// and report errors under the vendor's message prefix.
#include <string>

#include "tests/tool/tooltest.h"

namespace tqtest {
namespace {

class SampleTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    writeInf(readFile(TQ_SAMPLE_INF));
    ProcessResult copy = runProcess({"/bin/cp", "-a", std::string(TQ_SAMPLE_DRIVERS) + "/.", drivers});
    ASSERT_EQ(0, copy.status) << copy.err;
  }
};

TEST_F(SampleTest, BrandedDriverLoadsBrandedSupportLibraryAndSpeaksForTheVendor) {
  ProcessResult brand = run({"AB", drivers, "610", "Acme", "27", "06.10"});
  ASSERT_EQ(0, brand.status) << brand.out << brand.err;
  EXPECT_EQ(std::string::npos, brand.out.find("Skipped\n" + path("zqora27")));

  ProcessResult check = runProcess({TQ_BRANDCHECK, path("ABora27.so")});
  ASSERT_EQ(0, check.status) << check.err;
  EXPECT_NE(std::string::npos, check.out.find(path("lib/libABicu27.so"))) << check.out;
  EXPECT_NE(std::string::npos, check.out.find("calls itself libABicu27.so")) << check.out;
  EXPECT_NE(std::string::npos, check.out.find("calls itself ABora27.so, version 06.10"))
      << check.out;
  EXPECT_NE(std::string::npos,
            check.out.find("error message:   [Acme][ODBC Tiller64 driver]Invalid connection"))
      << check.out;
  // The originals are still there and still load their own support library.
  ProcessResult original = runProcess({TQ_BRANDCHECK, path("zqora26.so")});
  ASSERT_EQ(0, original.status) << original.err;
  EXPECT_NE(std::string::npos, original.out.find("[Kestrelyne][ODBC Tiller64")) << original.out;
}

TEST_F(SampleTest, SilentReplaceRunLeavesOnlyBrandedFiles) {
  ProcessResult brand = run({"SilentInstall", "ReplaceInstall", "AB", drivers, "610", "Acme"});
  ASSERT_EQ(0, brand.status) << brand.out << brand.err;
  EXPECT_EQ("", brand.out);
  EXPECT_FALSE(exists("zqora26.so"));
  EXPECT_FALSE(exists("lib/libzqicu26.so"));
  EXPECT_TRUE(exists("lib/libodbcinst.so"));
  EXPECT_FALSE(exists("lib/libodbcinst.so.new"));
  EXPECT_TRUE(exists("locale/en_US/LC_MESSAGES/ABora26.mo"));
  ProcessResult check = runProcess({TQ_BRANDCHECK, path("ABora26.so")});
  ASSERT_EQ(0, check.status) << check.err;
  EXPECT_NE(std::string::npos, check.out.find("[Acme][ODBC Tiller64")) << check.out;
}

}  // namespace
}  // namespace tqtest
