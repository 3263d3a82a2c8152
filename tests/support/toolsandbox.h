// A scratch install of the built zqbrd26 for whole-tool tests: a fresh
// directory holding the program (a link to it, or a copy), its catalog and a product
// description file in tool/, and a driver directory drivers/ beside it.
// Header-only: the including test program names the built files through
// TQ_TOOL_BINARY and TQ_TOOL_CATALOG.
#ifndef TQ_TESTS_SUPPORT_TOOLSANDBOX_H
#define TQ_TESTS_SUPPORT_TOOLSANDBOX_H

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/testsupport.h"

namespace tqtest {

class ToolSandbox {
 public:
  // INF is the text of the product description file.
  explicit ToolSandbox(const std::string& inf)
      : toolDir_(tmp_.path() + "/tool"),
        tool_(toolDir_ + "/zqbrd26"),
        drivers_(tmp_.path() + "/drivers") {
    // A hard link where the build and the sandbox share a file system: the
    // program finds its catalog and description file beside the path it was
    // started by, and no test writes to it, so a copy per sandbox (megabytes
    // in the sanitizer build) bought nothing.
    ::mkdir(toolDir_.c_str(), 0755);
    if (::link(TQ_TOOL_BINARY, tool_.c_str()) != 0) {
      tmp_.write("tool/zqbrd26", readFile(TQ_TOOL_BINARY));
      ::chmod(tool_.c_str(), 0755);
    }
    tmp_.write("tool/locale/en_US/LC_MESSAGES/zqbrd26.mo", readFile(TQ_TOOL_CATALOG));
    writeInf(inf);
    ::mkdir(drivers_.c_str(), 0755);
  }

  const TempDir& tmp() const { return tmp_; }
  const std::string& root() const { return tmp_.path(); }
  const std::string& toolDir() const { return toolDir_; }
  const std::string& tool() const { return tool_; }        // the program path
  const std::string& drivers() const { return drivers_; }  // the driver directory

  void writeInf(const std::string& text) const { tmp_.write("tool/zqbrd26.inf", text); }
  // Writes a file of the driver set (NAME relative to the driver directory)
  // and answers its path.
  std::string driverFile(const std::string& name, const std::string& content) const {
    return tmp_.write("drivers/" + name, content);
  }

  // Starts the program on ARGS (without the program path).  The caller's
  // locale, trace switch and install directory are kept from it; ENV
  // settings come on top (see ChildProcess).
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args,
                                      const std::vector<std::string>& env = {},
                                      const std::string& cwd = "",
                                      const std::string& input = "") const {
    std::vector<std::string> argv = {tool_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> settings = {"LANG", "LC_MESSAGES", "LC_ALL", "TQ_DEBUGGING",
                                         "ZQ_INSTALLDIR"};
    settings.insert(settings.end(), env.begin(), env.end());
    return std::make_unique<ChildProcess>(argv, input, settings, cwd);
  }
  ProcessResult run(const std::vector<std::string>& args, const std::string& input = "",
                    const std::vector<std::string>& env = {}, const std::string& cwd = "") const {
    return start(args, env, cwd, input)->finish();
  }

 private:
  TempDir tmp_;
  std::string toolDir_;
  std::string tool_;
  std::string drivers_;
};

}  // namespace tqtest

#endif
