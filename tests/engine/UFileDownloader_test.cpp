// The file downloader against a local HTTP server: files, redirects, error statuses, cut and
// wrongly announced bodies, chunked bodies and Stop; no partial file is ever left behind.
#include "engine/UFileDownloader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "OutputTestSupport.h"
#include "core/ULog.h"
#include "engine/USourceOptions.h"
#include "TempHome.h"

using namespace lds;
using namespace lds::test;

namespace {

/// The python HTTP server of tests/engine/data, stopped with the object.
class THttpFixtureServer : public TScriptServer {
public:
  THttpFixtureServer() : TScriptServer(std::string(LDS_TEST_DATA_DIR) + "/http_fixture.py") {}
};

/// Keeps every call as text; OnProgress may act on a progress call (Stop).
class TRecordingMonitor : public TProgressMonitor {
public:
  void SetMax(int n) override { Calls.push_back("SetMax " + std::to_string(n)); }
  // The call is noted before the hook runs, so a progress call that stops the download is itself
  // in both lists.
  void Progress(int n) override {
    Calls.push_back("Progress " + std::to_string(n));
    Progressed.push_back(n);
    if (OnProgress) OnProgress();
  }
  void Done(int n) override { Calls.push_back("Done " + std::to_string(n)); }
  void Reset() override { Calls.push_back("Reset"); }
  void Notify(const std::string& text) override { Calls.push_back("Notify " + text); }
  void Message(const std::string& text) override { Calls.push_back("Message " + text); }
  std::vector<std::string> Calls;
  std::vector<int> Progressed;
  std::function<void()> OnProgress;
};

class TFileDownloaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = lds::testing::NewTempFolder(std::string("download_") +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Downloader.SetMonitor(&Monitor);
  }
  /// The names of the folder's files.
  std::vector<std::string> Files() const {
    // A directory is listed in no fixed order. The tests compare against one name or none; a test
    // with several files would have to sort.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Folder)) names.push_back(e.path().filename().string());
    return names;
  }
  /// Downloads and returns the error text ("" when it succeeded).
  std::string Fetch(const std::string& url, const std::string& name = "data.bin") {
    try {
      Downloader.Download(url, Folder + "/" + name);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  THttpFixtureServer Server;
  TRecordingMonitor Monitor;
  // Declared after Monitor, whose address it is given in SetUp: members are destroyed in reverse
  // order, so the downloader goes before the monitor it points to.
  TFileDownloader Downloader;
  std::string Folder;
};

std::string Body() {
  std::string b;
  // Since 7 and 256 share no factor, each run of 256 bytes holds every byte value once, zero and
  // line ends included. A transfer that stops at a zero byte or translates line ends would not
  // match. The server's script must serve the same bytes.
  for (int i = 0; i < 2000; ++i) b += static_cast<char>((i * 7) % 256);
  return b;
}

TEST_F(TFileDownloaderTest, FileAndRedirect) {
  std::string upper = Server.Url("/file");
  upper.replace(0, 4, "HTTP");
  // The three passes write to the same data.bin, so the second and third also replace an existing
  // file.
  for (const std::string& url : {Server.Url("/file"), Server.Url("/redirect"), upper}) {
    SCOPED_TRACE(url);
    Monitor.Calls.clear();
    ASSERT_EQ(Fetch(url), "");
    EXPECT_EQ(ReadText(Folder + "/data.bin"), Body());
    EXPECT_EQ(Files(), std::vector<std::string>{"data.bin"});
    // With five calls or more, the two checked at the front and the three at the back are
    // different ones: at 5, size - 3 is index 2, right after SetMax.
    ASSERT_GE(Monitor.Calls.size(), 5u);
    EXPECT_EQ(Monitor.Calls[0], "Reset");
    EXPECT_EQ(Monitor.Calls[1], "SetMax 2000");
    EXPECT_EQ(Monitor.Calls[Monitor.Calls.size() - 3], "Progress 2000");
    EXPECT_EQ(Monitor.Calls[Monitor.Calls.size() - 2], "Done 2000");
    EXPECT_EQ(Monitor.Calls.back(), "Message Download Complete.");
  }
}

TEST_F(TFileDownloaderTest, FailuresLeaveNoFile) {
  // An older file of the target's name stays as it was.
  {
    std::FILE* f = std::fopen((Folder + "/keep.bin").c_str(), "wb");
    std::fputs("old", f);
    std::fclose(f);
  }
  struct Case {
    std::string Path, Error;
  } cases[] = {
      {"/missing", "404"},
      {"/cut", "transfer closed with 4000 bytes remaining"},
      {"/short", "transfer closed with 500 bytes remaining"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    Monitor.Calls.clear();
    std::string error = Fetch(Server.Url(c.Path));
    EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    EXPECT_EQ(Monitor.Calls.back(), "Message Download Failed.");
    EXPECT_EQ(Monitor.Calls[Monitor.Calls.size() - 2], "Progress 0");
    // The same failure again, now with a target that exists: its old content must outlast the
    // failed download, and Files() shows that nothing else stayed beside it.
    EXPECT_NE(Fetch(Server.Url(c.Path), "keep.bin"), "");
    EXPECT_EQ(ReadText(Folder + "/keep.bin"), "old");
    EXPECT_EQ(Files(), std::vector<std::string>{"keep.bin"});
  }
  std::string error = Fetch("http://127.0.0.1:" + std::to_string(1) + "/file");
  EXPECT_NE(error, "");
  EXPECT_EQ(Monitor.Calls.back(), "Message Download Failed.");
  EXPECT_EQ(Files(), std::vector<std::string>{"keep.bin"});
  // The URL is good here and the missing folder makes the call fail: the downloader does not
  // create folders for its target.
  EXPECT_NE(Fetch(Server.Url("/file"), "no/such/folder/x.bin"), "");
}

TEST_F(TFileDownloaderTest, ChunkedBodyShowsPseudoProgress) {
  ASSERT_EQ(Fetch(Server.Url("/chunked")), "");
  EXPECT_EQ(std::filesystem::file_size(Folder + "/data.bin"), 3000u);
  EXPECT_EQ(Monitor.Calls[1], "SetMax 100");
  ASSERT_FALSE(Monitor.Progressed.empty());
  int expected = 0;
  for (int p : Monitor.Progressed) {
    // Without an announced length the bar climbs by 5 and drops back once past 90: 5, 10, up to
    // 95, then 85, 90, 95 and 85 again. It keeps moving and does not reach 100 before Done.
    expected = (expected > 90 ? 80 : expected) + 5;
    EXPECT_EQ(p, expected);
  }
  EXPECT_EQ(Monitor.Calls[Monitor.Calls.size() - 2], "Done 100");
}

TEST_F(TFileDownloaderTest, StopRaisesAndLeavesNoFile) {
  // Stop is called from inside the monitor's progress call, while Download is still under way;
  // Download then ends by throwing, and Fetch turns that into the text.
  Monitor.OnProgress = [this] { Downloader.Stop(); };
  EXPECT_EQ(Fetch(Server.Url("/slow")), "Download Stopped.");
  EXPECT_EQ(Monitor.Calls.back(), "Message Download Stopped.");
  EXPECT_TRUE(Files().empty());
  // The next download starts afresh.
  Monitor.OnProgress = nullptr;
  EXPECT_EQ(Fetch(Server.Url("/file")), "");
}

/// A file source whose data file comes from a URL before unattended runs.
class TUrlFileSource : public TFileSourceOptions {
public:
  void CreateDataReader() override {}
  void ConfigDataReader() override {}
};

TEST_F(TFileDownloaderTest, FileSourceDownloadsItsUrl) {
  TUrlFileSource source;
  source.SetDataFile(Folder + "/source.csv");
  source.SetParam("URL", Server.Url("/redirect"));
  source.BeforePrepare();
  EXPECT_EQ(ReadText(Folder + "/source.csv"), Body());
  // Reaches the parameter set as "URL" above: the name is matched without regard to case, or the
  // download below would still use /redirect and succeed.
  source.SetParam("url", Server.Url("/missing"));
  try {
    source.DownloadSourceUrl();
    FAIL() << "a failed download raises";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Download exception: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(ReadText(Folder + "/source.csv"), Body()) << "the earlier file stays";
}

}  // namespace
