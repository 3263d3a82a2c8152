// A small in-memory file system for power-cut tests.  It keeps, beside what
// every process sees, the state that would survive a power cut: a file's
// data (and its permission bits and times) only as of its last fsync or
// fdatasync, a directory's entries only as of its last fsync.  That is the
// least a POSIX file system promises, so a program whose files survive a
// cut here survives one on any file system that keeps those promises.
//
// That strict model keeps a rename that was never flushed from ever reaching
// the disk; real journaling file systems often commit names and attributes
// long before the data (a rename over a file whose data was never flushed
// then leaves an empty file).  The eager model covers that case: names and
// attributes become durable at once, data still only when flushed.  A
// program must survive both.
//
// It is driven through a control file, "/.lossyfs", at the root:
//   "sync"     everything becomes durable (the state after a clean boot)
//   "record [eager]"
//              counts from now every data write, rename, link or removal,
//              and keeps for each the durable state that a power cut right
//              after it would leave (later flushes make nothing durable once
//              the power is gone, so that state is fixed the moment the
//              operation is counted); "eager" picks the eager model
//   "restore"  the machine comes back after a cut at the end of the run:
//              every file and directory returns to its durable state
//   "restore N"
//              the machine comes back after a cut right after the Nth
//              counted operation (1 to the count); the record is kept, so
//              every cut of one run can be looked at in turn
// Reading the control file answers "ops N\n": the operations counted since
// the last "record".
//
// One recorded run thus stands for one run per cut: a program cannot see
// a cut (what it reads is the same until the power goes), so a run cut after
// operation N would have done the same first N operations.
//
// Usage: lossyfs MOUNTPOINT  (stays in the foreground, single-threaded, until
// unmounted).  Entry and attribute caching are off, and every open drops the
// kernel's cached pages, so what a process reads after "restore" is the
// restored state.
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kControl = "/.lossyfs";

struct Meta {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  struct timespec atime {};
  struct timespec mtime {};
  struct timespec ctime {};
};

struct Node;
using Entries = std::map<std::string, std::shared_ptr<Node>>;
// Durable data is shared, never changed in place, so that the record of a
// run holds one copy of each flushed version, not one per operation.
using Data = std::shared_ptr<const std::string>;

struct Node {
  bool dir = false;
  Meta meta, durableMeta;
  std::string data;
  Data durableData = std::make_shared<const std::string>();
  Entries entries, durableEntries;
  unsigned long nlink = 1;
};

// What survives a cut, node by node.
struct Durable {
  std::shared_ptr<Node> node;
  Meta meta;
  Data data;
  Entries entries;
};
using Cut = std::vector<Durable>;

struct State {
  std::shared_ptr<Node> root;
  // Every node ever made, so that a file reachable only from durable
  // entries still has its durable data at "restore".
  std::vector<std::shared_ptr<Node>> all;
  unsigned long ops = 0;
  bool eager = false;
  bool recording = false;
  std::vector<Cut> cuts;  // cuts[N - 1]: the durable state a cut after op N leaves
};

State gState;
bool gServing = false;  // set once the file system serves requests

struct timespec now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}

std::shared_ptr<Node> makeNode(bool dir, mode_t mode) {
  auto node = std::make_shared<Node>();
  node->dir = dir;
  node->meta.mode = mode;
  // The caller's identity exists only while a request is served; the root,
  // made before that, belongs to the user who mounts.
  struct fuse_context* ctx = gServing ? fuse_get_context() : nullptr;
  node->meta.uid = ctx != nullptr ? ctx->uid : getuid();
  node->meta.gid = ctx != nullptr ? ctx->gid : getgid();
  node->meta.atime = node->meta.mtime = node->meta.ctime = now();
  gState.all.push_back(node);
  return node;
}

Cut durableNow() {
  Cut cut;
  cut.reserve(gState.all.size());
  for (auto& node : gState.all) {
    cut.push_back({node, node->durableMeta, node->durableData, node->durableEntries});
  }
  return cut;
}

// Counts one operation that a power cut may follow.  Called before the
// operation's own change is made durable in the eager model: the power
// goes as the operation is made, so its change reaches the disk only in
// the next cut.
void counted() {
  if (!gState.recording) return;
  ++gState.ops;
  gState.cuts.push_back(durableNow());
}

// After a change of names or attributes: durable at once in the eager model.
void changed(Node& node) {
  if (!gState.eager) return;
  node.durableMeta = node.meta;
  if (node.dir) node.durableEntries = node.entries;
}

void makeDurable(Node& node) {
  node.durableMeta = node.meta;
  if (node.dir) {
    node.durableEntries = node.entries;
  } else if (*node.durableData != node.data) {
    node.durableData = std::make_shared<const std::string>(node.data);
  }
}

// Splits "/a/b/c" into its parent's node and the last name; null when a
// parent is missing or not a directory.
std::shared_ptr<Node> lookup(const char* path) {
  std::shared_ptr<Node> node = gState.root;
  std::string p(path);
  size_t pos = 1;
  while (pos < p.size()) {
    size_t end = p.find('/', pos);
    if (end == std::string::npos) end = p.size();
    std::string name = p.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty()) continue;
    if (!node->dir) return nullptr;
    auto it = node->entries.find(name);
    if (it == node->entries.end()) return nullptr;
    node = it->second;
  }
  return node;
}

std::shared_ptr<Node> parentOf(const char* path, std::string* name) {
  std::string p(path);
  size_t slash = p.rfind('/');
  *name = p.substr(slash + 1);
  std::string parent = slash == 0 ? "/" : p.substr(0, slash);
  std::shared_ptr<Node> dir = lookup(parent.c_str());
  if (dir == nullptr || !dir->dir) return nullptr;
  return dir;
}

std::string controlText() { return "ops " + std::to_string(gState.ops) + "\n"; }

// Every node back to the durable state CUT keeps; what it does not know
// was made after it and is unreachable from it.
void restore(const Cut& cut) {
  for (const Durable& d : cut) {
    Node& node = *d.node;
    node.meta = node.durableMeta = d.meta;
    node.durableData = d.data;
    node.durableEntries = d.entries;
    if (node.dir) {
      node.entries = d.entries;
    } else {
      node.data = *d.data;
    }
  }
  gState.recording = false;
  gState.eager = false;
}

int control(const char* buf, size_t size) {
  std::string cmd(buf, size);
  while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == ' ')) cmd.pop_back();
  if (cmd == "sync") {
    for (auto& node : gState.all) makeDurable(*node);
  } else if (cmd == "record" || cmd == "record eager") {
    gState.ops = 0;
    gState.cuts.clear();
    gState.recording = true;
    gState.eager = cmd == "record eager";
  } else if (cmd == "restore") {
    restore(durableNow());
  } else if (cmd.compare(0, 8, "restore ") == 0) {
    char* end = nullptr;
    unsigned long n = std::strtoul(cmd.c_str() + 8, &end, 10);
    if (*end != '\0' || n == 0 || n > gState.cuts.size()) return -EINVAL;
    restore(gState.cuts[n - 1]);
  } else {
    return -EINVAL;
  }
  return static_cast<int>(size);
}

void* fsInit(struct fuse_conn_info*, struct fuse_config* cfg) {
  gServing = true;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->use_ino = 0;
  cfg->kernel_cache = 0;
  return nullptr;
}

void fillStat(const Node& node, struct stat* st) {
  memset(st, 0, sizeof *st);
  st->st_mode = node.meta.mode | (node.dir ? S_IFDIR : S_IFREG);
  st->st_nlink = node.dir ? 2 : node.nlink;
  st->st_uid = node.meta.uid;
  st->st_gid = node.meta.gid;
  st->st_size = node.dir ? 4096 : static_cast<off_t>(node.data.size());
  st->st_blocks = (st->st_size + 511) / 512;
  st->st_atim = node.meta.atime;
  st->st_mtim = node.meta.mtime;
  st->st_ctim = node.meta.ctime;
}

int fsGetattr(const char* path, struct stat* st, struct fuse_file_info*) {
  if (strcmp(path, kControl) == 0) {
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0666;
    st->st_nlink = 1;
    st->st_size = 64;
    return 0;
  }
  std::shared_ptr<Node> node = lookup(path);
  if (node == nullptr) return -ENOENT;
  fillStat(*node, st);
  return 0;
}

int fsReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
  std::shared_ptr<Node> node = lookup(path);
  if (node == nullptr) return -ENOENT;
  if (!node->dir) return -ENOTDIR;
  filler(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  filler(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (auto& entry : node->entries) {
    filler(buf, entry.first.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int fsMkdir(const char* path, mode_t mode) {
  std::string name;
  std::shared_ptr<Node> dir = parentOf(path, &name);
  if (dir == nullptr) return -ENOENT;
  if (dir->entries.count(name) != 0) return -EEXIST;
  std::shared_ptr<Node> node = makeNode(true, mode & 07777);
  dir->entries[name] = node;
  dir->meta.mtime = now();
  changed(*node);
  changed(*dir);
  return 0;
}

int fsRmdir(const char* path) {
  std::string name;
  std::shared_ptr<Node> dir = parentOf(path, &name);
  if (dir == nullptr) return -ENOENT;
  auto it = dir->entries.find(name);
  if (it == dir->entries.end()) return -ENOENT;
  if (!it->second->dir) return -ENOTDIR;
  if (!it->second->entries.empty()) return -ENOTEMPTY;
  dir->entries.erase(it);
  counted();
  changed(*dir);
  return 0;
}

int fsCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  std::string name;
  std::shared_ptr<Node> dir = parentOf(path, &name);
  if (dir == nullptr) return -ENOENT;
  auto it = dir->entries.find(name);
  if (it != dir->entries.end()) {
    if ((fi->flags & O_EXCL) != 0) return -EEXIST;
    if ((fi->flags & O_TRUNC) != 0) it->second->data.clear();
    return 0;
  }
  std::shared_ptr<Node> node = makeNode(false, mode & 07777);
  dir->entries[name] = node;
  dir->meta.mtime = now();
  changed(*node);
  changed(*dir);
  return 0;
}

int fsOpen(const char* path, struct fuse_file_info* fi) {
  fi->keep_cache = 0;
  fi->direct_io = 0;
  if (strcmp(path, kControl) == 0) {
    fi->direct_io = 1;
    return 0;
  }
  std::shared_ptr<Node> node = lookup(path);
  if (node == nullptr) return -ENOENT;
  if (node->dir) return -EISDIR;
  if ((fi->flags & O_TRUNC) != 0) {
    node->data.clear();
    counted();
  }
  return 0;
}

int fsRead(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info*) {
  std::string text;
  const std::string* data = &text;
  if (strcmp(path, kControl) == 0) {
    text = controlText();
  } else {
    std::shared_ptr<Node> node = lookup(path);
    if (node == nullptr) return -ENOENT;
    data = &node->data;
  }
  if (off >= static_cast<off_t>(data->size())) return 0;
  size_t n = std::min(size, data->size() - static_cast<size_t>(off));
  memcpy(buf, data->data() + off, n);
  return static_cast<int>(n);
}

int fsWrite(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info*) {
  if (strcmp(path, kControl) == 0) return control(buf, size);
  std::shared_ptr<Node> node = lookup(path);
  if (node == nullptr) return -ENOENT;
  size_t end = static_cast<size_t>(off) + size;
  if (node->data.size() < end) node->data.resize(end, '\0');
  memcpy(&node->data[static_cast<size_t>(off)], buf, size);
  node->meta.mtime = now();
  counted();
  return static_cast<int>(size);
}

int fsTruncate(const char* path, off_t size, struct fuse_file_info*) {
  std::shared_ptr<Node> node = lookup(path);
  if (node == nullptr) return -ENOENT;
  node->data.resize(static_cast<size_t>(size), '\0');
  counted();
  return 0;
}

int fsUnlink(const char* path) {
  std::string name;
  std::shared_ptr<Node> dir = parentOf(path, &name);
  if (dir == nullptr) return -ENOENT;
  auto it = dir->entries.find(name);
  if (it == dir->entries.end()) return -ENOENT;
  if (it->second->dir) return -EISDIR;
  if (it->second->nlink > 0) --it->second->nlink;
  dir->entries.erase(it);
  dir->meta.mtime = now();
  counted();
  changed(*dir);
  return 0;
}

int fsRename(const char* from, const char* to, unsigned int flags) {
  std::string fromName, toName;
  std::shared_ptr<Node> fromDir = parentOf(from, &fromName);
  std::shared_ptr<Node> toDir = parentOf(to, &toName);
  if (fromDir == nullptr || toDir == nullptr) return -ENOENT;
  auto it = fromDir->entries.find(fromName);
  if (it == fromDir->entries.end()) return -ENOENT;
  bool exists = toDir->entries.count(toName) != 0;
  if ((flags & RENAME_NOREPLACE) != 0 && exists) return -EEXIST;
  if (flags & ~static_cast<unsigned int>(RENAME_NOREPLACE)) return -EINVAL;
  std::shared_ptr<Node> node = it->second;
  fromDir->entries.erase(it);
  toDir->entries[toName] = node;
  fromDir->meta.mtime = toDir->meta.mtime = now();
  counted();
  changed(*fromDir);
  changed(*toDir);
  return 0;
}

int fsLink(const char* from, const char* to) {
  std::shared_ptr<Node> node = lookup(from);
  if (node == nullptr) return -ENOENT;
  if (node->dir) return -EPERM;
  std::string toName;
  std::shared_ptr<Node> toDir = parentOf(to, &toName);
  if (toDir == nullptr) return -ENOENT;
  if (toDir->entries.count(toName) != 0) return -EEXIST;
  toDir->entries[toName] = node;
  ++node->nlink;
  counted();
  changed(*toDir);
  return 0;
}

int fsChmod(const char* path, mode_t mode, struct fuse_file_info*) {
  std::shared_ptr<Node> node = lookup(path);
  if (node == nullptr) return -ENOENT;
  node->meta.mode = mode & 07777;
  changed(*node);
  return 0;
}

int fsChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info*) {
  std::shared_ptr<Node> node = lookup(path);
  if (node == nullptr) return -ENOENT;
  if (uid != static_cast<uid_t>(-1)) node->meta.uid = uid;
  if (gid != static_cast<gid_t>(-1)) node->meta.gid = gid;
  changed(*node);
  return 0;
}

int fsUtimens(const char* path, const struct timespec tv[2], struct fuse_file_info*) {
  std::shared_ptr<Node> node = lookup(path);
  if (node == nullptr) return -ENOENT;
  struct timespec t = now();
  node->meta.atime = tv[0].tv_nsec == UTIME_NOW ? t : tv[0];
  node->meta.mtime = tv[1].tv_nsec == UTIME_NOW ? t : tv[1];
  changed(*node);
  return 0;
}

int fsFsync(const char* path, int, struct fuse_file_info*) {
  std::shared_ptr<Node> node = lookup(path);
  if (node == nullptr) return -ENOENT;
  makeDurable(*node);
  return 0;
}

int fsFsyncdir(const char* path, int, struct fuse_file_info*) { return fsFsync(path, 0, nullptr); }

int fsStatfs(const char*, struct statvfs* st) {
  memset(st, 0, sizeof *st);
  st->f_bsize = st->f_frsize = 4096;
  st->f_blocks = st->f_bfree = st->f_bavail = 1 << 20;
  st->f_files = st->f_ffree = 1 << 20;
  st->f_namemax = 255;
  return 0;
}

int fsAccess(const char* path, int) {
  if (strcmp(path, kControl) == 0) return 0;
  return lookup(path) == nullptr ? -ENOENT : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lossyfs MOUNTPOINT\n");
    return 2;
  }
  gState.root = makeNode(true, 0755);
  makeDurable(*gState.root);

  struct fuse_operations ops {};
  ops.init = fsInit;
  ops.getattr = fsGetattr;
  ops.readdir = fsReaddir;
  ops.mkdir = fsMkdir;
  ops.rmdir = fsRmdir;
  ops.create = fsCreate;
  ops.open = fsOpen;
  ops.read = fsRead;
  ops.write = fsWrite;
  ops.truncate = fsTruncate;
  ops.unlink = fsUnlink;
  ops.rename = fsRename;
  ops.link = fsLink;
  ops.chmod = fsChmod;
  ops.chown = fsChown;
  ops.utimens = fsUtimens;
  ops.fsync = fsFsync;
  ops.fsyncdir = fsFsyncdir;
  ops.statfs = fsStatfs;
  ops.access = fsAccess;

  // Foreground, single-threaded; "default_permissions" lets the kernel check
  // the permission bits, as on a disk file system.
  std::vector<char*> args = {argv[0],
                             const_cast<char*>("-f"),
                             const_cast<char*>("-s"),
                             const_cast<char*>("-o"),
                             const_cast<char*>("default_permissions,fsname=lossyfs"),
                             argv[1]};
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
