/*
 * Keeps a driver directory as a sorted map from relative path to entry, writes such a map back to
 * disk, and judges a branding run by comparing three trees: the one before it, the one a
 * fault-free run leaves, and the one it actually left. Snapshots hold bytes, permission bits and
 * whole-second times, so a tree that is written out and read back compares equal. The sample trees
 * are built once in function-local statics and then shared. An in-process run swaps descriptors 0
 * and 1 around one brdRun call, and checkRun turns every broken rule into one line of text.
 */
#include "tests/reliability/reliability.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "branding/brand.h"
#include "runtime/mds.h"

namespace fs = std::filesystem;

namespace tqrel {

Tree snapshot(const std::string& dir) {
  Tree tree;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string path = it->path().string();
    // Assumes DIR has no trailing slash: with dir "/tmp/d", the path "/tmp/d/a/b.so" gives
    // "a/b.so".
    std::string rel = path.substr(dir.size() + 1);
    struct stat st;
    // lstat does not follow a symlink, so a link is kept as 'o'; an entry that vanished after
    // being listed is skipped.
    if (lstat(path.c_str(), &st) != 0) continue;
    Entry e;
    // Keeps the setuid, setgid and sticky bits along with the permissions, and drops the file-type
    // bits.
    e.mode = st.st_mode & 07777;
    e.mtime = static_cast<long>(st.st_mtime);
    if (S_ISREG(st.st_mode)) {
      bool ok = false;
      e.bytes = tqtest::readFile(path, &ok);
      if (!ok) e.kind = 'o';  // unreadable: compared by kind only
    } else if (S_ISDIR(st.st_mode)) {
      e.kind = 'd';
      e.mtime = 0;  // a directory's time changes with every file made in it
    } else {
      e.kind = 'o';
    }
    tree[rel] = e;
  }
  return tree;
}

void materialize(const Tree& tree, const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  for (const auto& [rel, e] : tree) {  // a map: parents come before children
    std::string path = dir + "/" + rel;
    if (e.kind == 'd') {
      fs::create_directories(path);
      continue;
    }
    // Entries of kind 'o', unreadable files included, are not recreated, so a materialized tree
    // holds only files and directories.
    if (e.kind != 'f') continue;
    // Created as 0600, then given e.mode by chmod, so the final mode does not depend on the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
      std::perror(path.c_str());
      std::abort();
    }
    size_t done = 0;
    while (done < e.bytes.size()) {
      ssize_t n = ::write(fd, e.bytes.data() + done, e.bytes.size() - done);
      // A failed or zero-length write aborts the whole test process instead of leaving a
      // half-written tree behind.
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    ::chmod(path.c_str(), e.mode);
    // Access and modification times are both set to whole seconds, matching what snapshot reads
    // back.
    struct timespec times[2] = {{e.mtime, 0}, {e.mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

const Tree& sampleTree() {
  static const Tree tree = [] {
    Tree t = snapshot(TQ_SAMPLE_DRIVERS);
    for (auto& [rel, e] : t) {
      // Only files need this, since snapshot already zeroes directory times.
      if (e.kind == 'f') e.mtime = kSampleTime;
    }
    return t;
  }();
  return tree;
}

namespace {

const char* const kDriverManagerWords[] = {"libodbc",  "bind",     "odbc.so",
                                           "odbccurs", "odbcinst", "odbcadmin"};

// Case-insensitive substring test: "libODBCinst.so.2" lowers to "libodbcinst.so.2", which contains
// "libodbc".
bool hasWord(const std::string& text) {
  for (const char* word : kDriverManagerWords) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Mode and time count only for regular files; for other kinds only the kind and bytes are
// compared.
bool sameFile(const Entry& a, const Entry& b) {
  return a.kind == b.kind && a.bytes == b.bytes &&
         (a.kind != 'f' || (a.mode == b.mode && a.mtime == b.mtime));
}

}  // namespace

std::string brandedPath(const std::string& relative, const std::string& newPrefix, bool replace) {
  size_t slash = relative.rfind('/');
  std::string dir = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
  std::string name = relative.substr(dir.size());
  // Stops one character early so that two characters are always there to compare; an empty name
  // skips the loop.
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    if (strncasecmp(name.c_str() + i, "zq", 2) == 0) {
      // Only the first two characters of newPrefix are used. For example, "zqtil26.so" with "AB"
      // becomes "ABtil26.so".
      name.replace(i, 2, newPrefix.substr(0, 2));
      break;
    }
  }
  // Tested on the renamed name: "libZQodbc.so" becomes "libABodbc.so", which contains "odbc.so"
  // and so ends as "libABodbc.so.new".
  if (!replace && hasWord(name)) name += ".new";
  return dir + name;
}

int runInProcess(const Sandbox& box, const std::vector<std::string>& args, std::string* out) {
  std::string outPath = box.root() + "/stdout.txt";
  // Flushed first so that output buffered earlier does not land in the capture file.
  std::fflush(stdout);
  int savedOut = ::dup(1);
  int savedIn = ::dup(0);
  int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(o, 1);
  ::close(o);
  int i = ::open("/dev/null", O_RDONLY);
  ::dup2(i, 0);
  ::close(i);
  // Resets the stream's end-of-file flag left by an earlier run, so this run reads the new
  // /dev/null descriptor afresh.
  std::clearerr(stdin);

  std::vector<std::string> words = {box.tool()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, so words must outlive the brdRun call.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int status = brdRun(static_cast<int>(words.size()), argv.data());

  // Flushes the run's buffered output into the capture file before descriptor 1 is restored.
  std::fflush(stdout);
  ::dup2(savedOut, 1);
  ::dup2(savedIn, 0);
  ::close(savedOut);
  ::close(savedIn);
  std::clearerr(stdin);
  if (out != nullptr) *out = tqtest::readFile(outPath);
  // The run destroys its error list while it is still bound, as a process
  // that ends next may.  In this process more runs follow: unbind it and
  // give up the thread's registration, so each run starts as a fresh
  // process's would.
  mdsSetPerThreadData(PERTHREAD_ERROR_LIST, nullptr);
  mdsPerThreadTerm();
  return status;
}

void writeFile(const std::string& path, const std::string& bytes) {
  // A failed ASSERT here returns from writeFile only, not from the calling test.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f) << path;
  EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f)) << path;
  std::fclose(f);
}

std::string sampleInf() { return tqtest::readFile(TQ_SAMPLE_INF); }

const Tree& splitSampleTree() {
  static const Tree tree = [] {
    Tree t = sampleTree();
    std::string& bytes = t.at("zqtil26.so").bytes;
    // Four chunks, names at the edges the parts meet at.
    while (bytes.size() < 4 * kSplitSampleBytes) bytes += "zqtil26 zqicu26 [Kestrelyne][ODBC ";
    bytes += std::string(1, '\0');
    return t;
  }();
  return tree;
}

std::string largeDriver() {
  std::string bytes = sampleTree().at("zqora26.so").bytes;
  while (bytes.size() < 3 * 1024 * 1024) bytes += "zqora26 zqicu26 padding of a large driver\n";
  return bytes;
}

Tree withoutTemporaries(const Tree& tree, unsigned long* count) {
  Tree kept;
  unsigned long n = 0;
  for (const auto& [rel, e] : tree) {
    // A starts-with test on the base name: ".zqbrd1" is counted, while "a.zqbrd" is not.
    if (baseName(rel).rfind(".zqbrd", 0) == 0) {
      ++n;
      continue;
    }
    kept[rel] = e;
  }
  if (count != nullptr) *count = n;
  return kept;
}

std::string checkRun(const Tree& before, const Tree& good, const Tree& after, int status,
                     const std::string& out, const std::string& newPrefix, bool replace) {
  std::ostringstream bad;
  // Only statuses 0 and 1 are accepted, whatever else the run did.
  if (status != 0 && status != 1) bad << "exit status " << status << "\n";

  for (const auto& [rel, e] : after) {
    if (e.kind == 'd') continue;
    auto b = before.find(rel);
    auto g = good.find(rel);
    // Only kind and bytes are checked here; mode and time matter only for a status of 0, below.
    bool original = b != before.end() && b->second.kind == e.kind && b->second.bytes == e.bytes;
    bool branded = g != good.end() && g->second.kind == e.kind && g->second.bytes == e.bytes;
    if (!original && !branded) bad << "foreign or damaged file: " << rel << "\n";
  }

  for (const auto& [rel, e] : before) {
    if (e.kind != 'f') continue;
    auto a = after.find(rel);
    bool originalThere = a != after.end() && a->second.bytes == e.bytes;
    // In copy mode every original must survive untouched.
    if (!replace && !originalThere) {
      bad << "source changed or gone: " << rel << "\n";
      continue;
    }
    auto g = good.find(rel);
    // A file that the fault-free run left unchanged has no branded copy to look for.
    if (g != good.end() && g->second.bytes == e.bytes) {
      if (!originalThere) bad << "untouched file changed or gone: " << rel << "\n";
      continue;
    }
    std::string target = brandedPath(rel, newPrefix, replace);
    auto gt = good.find(target);
    if (gt == good.end()) {
      bad << "the fault-free run left no " << target << " for " << rel << "\n";
      continue;
    }
    auto at = after.find(target);
    bool brandedThere = at != after.end() && at->second.bytes == gt->second.bytes;
    // In replace mode, either the original or its complete branded copy must remain.
    if (!originalThere && !brandedThere) bad << "lost: " << rel << "\n";
  }

  if (status == 0) {
    // The first name where the two trees part, in either direction.
    for (const auto& [rel, e] : after) {
      auto g = good.find(rel);
      if (g == good.end()) {
        bad << "status 0 but " << rel << " is not in the fault-free result\n";
        break;
      }
      if (!sameFile(e, g->second)) {
        bad << "status 0 but " << rel << " differs from the fault-free result\n";
        break;
      }
    }
    for (const auto& [rel, e] : good) {
      if (after.count(rel) == 0) {
        bad << "status 0 but " << rel << " is missing\n";
        break;
      }
    }
  }

  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t arrow = line.find(" -> ");
    size_t dots = line.find(" ... ");
    if (arrow == std::string::npos || dots == std::string::npos) continue;
    // The text after " ... " must be exactly "Done". For example, "/d/zqtil26.so -> /d/ABtil26.so
    // ... Done" yields the name "zqtil26.so".
    if (line.compare(dots + 5, std::string::npos, "Done") != 0) continue;
    std::string name = baseName(line.substr(0, arrow));
    std::string rel;
    for (const auto& [path, e] : before) {
      // Matches by base name; if several paths share it, the last one in map order wins.
      if (e.kind == 'f' && baseName(path) == name) rel = path;
    }
    if (rel.empty()) continue;
    std::string target = brandedPath(rel, newPrefix, replace);
    auto at = after.find(target);
    auto gt = good.find(target);
    if (at == after.end() || gt == good.end() || at->second.bytes != gt->second.bytes) {
      bad << "\"Done\" for " << rel << " but " << target << " is not complete\n";
    }
    if (replace && target != rel && after.count(rel) != 0) {
      bad << "\"Done\" for " << rel << " but the source is still there\n";
    }
  }
  return bad.str();
}

bool fullSweep() {
  const char* full = std::getenv("TQ_RELIABILITY_FULL");
  // Only the exact value "1" turns on a full sweep.
  return full != nullptr && std::string(full) == "1";
}

std::vector<unsigned long> sweepPoints(unsigned long count) {
  std::vector<unsigned long> points;
  constexpr unsigned long kHead = 40;
  constexpr unsigned long kSpread = 60;
  if (fullSweep() || count <= kHead + kSpread) {
    for (unsigned long n = 1; n <= count; ++n) points.push_back(n);
    return points;
  }
  for (unsigned long n = 1; n <= kHead; ++n) points.push_back(n);
  // For count 1000, stride = 960 / 60 + 1 = 17, giving points 1–40, then 57, 74, … 992, and
  // finally 1000: 97 points in all. A count of 0 yields no points.
  unsigned long stride = (count - kHead) / kSpread + 1;
  for (unsigned long n = kHead + stride; n < count; n += stride) points.push_back(n);
  points.push_back(count);
  return points;
}

}  // namespace tqrel
