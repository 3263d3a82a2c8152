// The floor of any tool that must look at every byte of a set of files:
// copies every regular file under SRC to the same relative path under DST
// on N threads, each taking the next file from the list, reading and
// writing it through its own 256 KiB buffer (or, with -m cfr, letting the
// kernel copy it with copy_file_range), and giving the copy the source's
// permission bits and times.  Nothing is rewritten, nothing is flushed.
//
//   floor [-j N] [-m rw|cfr] SRC DST
//
// DST must not exist yet under SRC.  Exit status 0, or 1 with the reason on
// standard error.  A timing program: it stands outside the tool's layers on
// purpose, as plain POSIX, so that it measures only the system's own cost.
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kBufSize = 256 * 1024;

std::vector<std::string> files;  // relative to the source root
std::vector<std::string> dirs;   // relative, in walk order (parents first)
std::string srcRoot;
std::string dstRoot;
bool useCfr = false;
std::atomic<size_t> nextFile{0};
std::atomic<int> failed{0};

int collect(const char* path, const struct stat* st, int type, struct FTW*) {
  std::string rel = path + srcRoot.size();
  if (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
  if (type == FTW_D && !rel.empty()) dirs.push_back(rel);
  if (type == FTW_F && S_ISREG(st->st_mode)) files.push_back(rel);
  return 0;
}

bool fail(const std::string& what) {
  std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
  failed = 1;
  return false;
}

bool copyData(int in, int out, unsigned char* buf, const std::string& name) {
  if (useCfr) {
    for (;;) {
      ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n < 0) return fail(name);
      if (n == 0) return true;
    }
  }
  for (;;) {
    ssize_t n = read(in, buf, kBufSize);
    if (n < 0) return fail(name);
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w <= 0) return fail(name);
      done += w;
    }
  }
}

bool copyOne(const std::string& rel, unsigned char* buf) {
  std::string from = srcRoot + "/" + rel;
  std::string to = dstRoot + "/" + rel;
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(from);
  struct stat st;
  if (fstat(in, &st) != 0) {
    close(in);
    return fail(from);
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    close(in);
    return fail(to);
  }
  bool ok = copyData(in, out, buf, to);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (ok && (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0)) ok = fail(to);
  close(in);
  if (close(out) != 0 && ok) ok = fail(to);
  return ok;
}

void* worker(void*) {
  unsigned char* buf = static_cast<unsigned char*>(std::malloc(kBufSize));
  if (buf == nullptr) {
    failed = 1;
    return nullptr;
  }
  for (;;) {
    size_t i = nextFile.fetch_add(1);
    if (i >= files.size() || failed) break;
    copyOne(files[i], buf);
  }
  std::free(buf);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  int opt;
  while ((opt = getopt(argc, argv, "j:m:")) != -1) {
    if (opt == 'j') {
      threads = std::atoi(optarg);
    } else if (opt == 'm' && std::strcmp(optarg, "cfr") == 0) {
      useCfr = true;
    } else if (opt != 'm' || std::strcmp(optarg, "rw") != 0) {
      std::fprintf(stderr, "usage: floor [-j N] [-m rw|cfr] SRC DST\n");
      return 1;
    }
  }
  if (argc - optind != 2 || threads < 1 || threads > 64) {
    std::fprintf(stderr, "usage: floor [-j N] [-m rw|cfr] SRC DST\n");
    return 1;
  }
  srcRoot = argv[optind];
  dstRoot = argv[optind + 1];
  while (srcRoot.size() > 1 && srcRoot.back() == '/') srcRoot.pop_back();
  if (nftw(srcRoot.c_str(), collect, 32, FTW_PHYS) != 0) return fail(srcRoot), 1;
  if (mkdir(dstRoot.c_str(), 0755) != 0) return fail(dstRoot), 1;
  for (const std::string& d : dirs) {
    if (mkdir((dstRoot + "/" + d).c_str(), 0755) != 0) return fail(d), 1;
  }
  std::vector<pthread_t> pool(static_cast<size_t>(threads));
  for (pthread_t& t : pool) {
    if (pthread_create(&t, nullptr, worker, nullptr) != 0) return fail("thread"), 1;
  }
  for (pthread_t& t : pool) pthread_join(t, nullptr);
  return failed ? 1 : 0;
}
