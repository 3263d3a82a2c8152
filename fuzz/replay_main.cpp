// Replays saved fuzz inputs without the fuzzer: every file named on the
// command line, and every file of every directory named there, goes once
// through LLVMFuzzerTestOneInput.  A fault aborts (and so fails the test);
// otherwise the program prints how many inputs it ran.  A first argument
// --locale=NAME (a code page of tests/support/textedge.h) replays under that
// LC_CTYPE; a host that cannot make it ends the run with status 77, which
// CTest reports as skipped.
#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/textedge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void collect(const std::string& path, std::vector<std::string>& files) {
  if (!isDirectory(path)) {
    files.push_back(path);
    return;
  }
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names.push_back(path + "/" + name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) collect(n, files);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::unique_ptr<tqtest::CodePageScope> locale;
  const std::string option = "--locale=";
  if (argc > 1 && std::string(argv[1]).compare(0, option.size(), option) == 0) {
    const std::string name = std::string(argv[1]).substr(option.size());
    tqtest::CodePage codePage;
    if (!tqtest::codePageByName(name, &codePage)) {
      std::fprintf(stderr, "replay: no code page named %s\n", name.c_str());
      return 1;
    }
    locale.reset(new tqtest::CodePageScope(codePage));
    if (!locale->ok()) {
      std::printf("replay: skipped, %s\n", locale->why().c_str());
      return 77;
    }
    first = 2;
  }
  std::vector<std::string> files;
  for (int i = first; i < argc; ++i) collect(argv[i], files);
  if (files.empty()) {
    std::fprintf(stderr, "replay: no inputs found\n");
    return 1;
  }
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "replay: cannot read %s\n", f.c_str());
      return 1;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replay: %s\n", f.c_str());
    // An empty vector's data() may be null; the fuzzer never passes null.
    static const uint8_t kNothing = 0;
    LLVMFuzzerTestOneInput(data.empty() ? &kNothing : data.data(), data.size());
  }
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
