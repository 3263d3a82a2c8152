// Reading the dynamic section of an ELF file with libelf, the way the
// loader reaches it: program headers, PT_DYNAMIC, DT_STRTAB.
#include "branding/brdelf.h"

#include <elf.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "text/strfuncs.h"

namespace {

// Bytes of the file's start looked at before libelf: the magic, and the
// header fields that tell whether the class byte fits the header.
constexpr unsigned long kHeadSize = sizeof(Elf64_Ehdr);

// libelf must be told once which ELF version the caller understands before
// it hands out any descriptor; asking again is harmless.
bool libelfReady() {
  static const bool ready = elf_version(EV_CURRENT) != EV_NONE;
  return ready;
}

void noteProblem(BrdElfInfo& info, unsigned int problem, long long offset, const char* detail) {
  if (info.problem != BRD_ELF_PROBLEM_NONE) return;  // the first one found is reported
  info.status = BRD_ELF_DAMAGED;
  info.problem = problem;
  info.problemOffset = offset;
  strCopy(info.problemDetail, sizeof info.problemDetail, tqText(detail != nullptr ? detail : ""));
}

void noteLibelfProblem(BrdElfInfo& info, long long offset) {
  noteProblem(info, BRD_ELF_PROBLEM_HEADERS, offset, elf_errmsg(-1));
}

// Replaces *SLOT by a heap copy of TEXT.  0, or 1 with the memory error
// recorded.
int keepText(unsigned char** slot, const char* text) {
  unsigned char* copy = ramStrDup(tqText(text));
  if (copy == nullptr) return 1;
  ramFreeC(*slot);
  *slot = copy;
  return 0;
}

const char* tagName(GElf_Sxword tag) {
  switch (tag) {
    case DT_NEEDED:
      return "NEEDED";
    case DT_SONAME:
      return "SONAME";
    case DT_RUNPATH:
      return "RUNPATH";
    default:
      return "RPATH";
  }
}

bool hasElfMagic(const unsigned char* head, unsigned long length) {
  return length >= SELFMAG && BUTMMCMP(head, ELFMAG, SELFMAG) == 0;
}

// The 16-bit field at AT of HEAD (LENGTH bytes) in the byte order its
// identification gives; 0 when it lies past what was read.
unsigned int headField16(const unsigned char* head, unsigned long length, unsigned long at) {
  if (at + 2 > length) return 0;
  if (head[EI_DATA] == ELFDATA2MSB) return static_cast<unsigned int>(head[at] << 8 | head[at + 1]);
  return static_cast<unsigned int>(head[at] | head[at + 1] << 8);
}

// The offsets of the header fields that the checks name, for the class read.
struct HeaderFields {
  long long phoff, shoff, ehsize, phentsize;
  unsigned int headerSize, phdrSize;
};
HeaderFields fieldsOf(int elfClass) {
  if (elfClass == ELFCLASS32) {
    return {offsetof(Elf32_Ehdr, e_phoff),
            offsetof(Elf32_Ehdr, e_shoff),
            offsetof(Elf32_Ehdr, e_ehsize),
            offsetof(Elf32_Ehdr, e_phentsize),
            sizeof(Elf32_Ehdr),
            sizeof(Elf32_Phdr)};
  }
  return {offsetof(Elf64_Ehdr, e_phoff),
          offsetof(Elf64_Ehdr, e_shoff),
          offsetof(Elf64_Ehdr, e_ehsize),
          offsetof(Elf64_Ehdr, e_phentsize),
          sizeof(Elf64_Ehdr),
          sizeof(Elf64_Phdr)};
}

// What the loader checks of the header before it maps anything: the sizes
// the header gives itself and its program headers must be those of its
// class, and the program headers must lie in the file.  A class byte that
// was changed shows here: the header read in the other class gives sizes
// that fit no class, while read in the class it was written in it fits.
// True when the header can be trusted.
bool headerAccepted(const GElf_Ehdr& ehdr, const unsigned char* head, unsigned long headLength,
                    unsigned long long fileSize, BrdElfInfo& info) {
  int elfClass = head[EI_CLASS];
  HeaderFields mine = fieldsOf(elfClass);
  if (ehdr.e_ehsize != mine.headerSize ||
      (ehdr.e_phnum != 0 && ehdr.e_phentsize != mine.phdrSize)) {
    HeaderFields other = fieldsOf(elfClass == ELFCLASS32 ? ELFCLASS64 : ELFCLASS32);
    char detail[96];
    if (headField16(head, headLength, static_cast<unsigned long>(other.ehsize)) ==
        other.headerSize) {
      std::snprintf(detail, sizeof detail, "the class byte says %d-bit, the header is %d-bit",
                    elfClass == ELFCLASS32 ? 32 : 64, elfClass == ELFCLASS32 ? 64 : 32);
      noteProblem(info, BRD_ELF_PROBLEM_HEADERS, EI_CLASS, detail);
      return false;
    }
    bool ehsizeWrong = ehdr.e_ehsize != mine.headerSize;
    std::snprintf(detail, sizeof detail, "%s %u does not fit its %d-bit class",
                  ehsizeWrong ? "header size" : "program header size",
                  ehsizeWrong ? ehdr.e_ehsize : ehdr.e_phentsize, elfClass == ELFCLASS32 ? 32 : 64);
    noteProblem(info, BRD_ELF_PROBLEM_HEADERS, ehsizeWrong ? mine.ehsize : mine.phentsize, detail);
    return false;
  }
  // libelf quietly treats header tables that lie past the end of the file
  // as absent; for the loader such a file is cut short.
  unsigned long long phEnd =
      ehdr.e_phoff + static_cast<unsigned long long>(ehdr.e_phnum) * ehdr.e_phentsize;
  if (ehdr.e_phnum != 0 && (ehdr.e_phoff > fileSize || phEnd > fileSize)) {
    noteProblem(info, BRD_ELF_PROBLEM_HEADERS, mine.phoff,
                "program headers past the end of the file");
    return false;
  }
  unsigned long long shEnd =
      ehdr.e_shoff + static_cast<unsigned long long>(ehdr.e_shnum) * ehdr.e_shentsize;
  if (ehdr.e_shoff != 0 && (shEnd > fileSize || ehdr.e_shoff > fileSize)) {
    noteProblem(info, BRD_ELF_PROBLEM_HEADERS, mine.shoff,
                "section headers past the end of the file");
    return false;
  }
  return true;
}

// The program headers that matter: the loadable segments and the dynamic
// one, each with the file offset of its own header.
class Segments {
 public:
  ~Segments() { ramFreeC(loads_); }
  // Reads them; 0, 1 when memory ran out, 2 when they are damaged (noted).
  int read(Elf* elf, const GElf_Ehdr& ehdr, unsigned long long fileSize, BrdElfInfo& info) {
    size_t count = 0;
    if (elf_getphdrnum(elf, &count) != 0) {
      noteLibelfProblem(info, static_cast<long long>(ehdr.e_phoff));
      return 2;
    }
    loads_ = static_cast<GElf_Phdr*>(ramAlloc((count == 0 ? 1 : count) * sizeof(GElf_Phdr)));
    if (loads_ == nullptr) return 1;
    for (size_t i = 0; i < count; ++i) {
      long long at = static_cast<long long>(ehdr.e_phoff + i * ehdr.e_phentsize);
      GElf_Phdr phdr;
      if (gelf_getphdr(elf, static_cast<int>(i), &phdr) == nullptr) {
        noteLibelfProblem(info, at);
        return 2;
      }
      if (phdr.p_type != PT_LOAD && phdr.p_type != PT_DYNAMIC) continue;
      if (phdr.p_offset > fileSize || phdr.p_filesz > fileSize - phdr.p_offset) {
        noteProblem(info, BRD_ELF_PROBLEM_HEADERS, at,
                    phdr.p_type == PT_LOAD ? "a loadable segment runs past the end of the file"
                                           : "the dynamic segment runs past the end of the file");
        return 2;
      }
      if (phdr.p_type == PT_LOAD) {
        loads_[loadCount_++] = phdr;
      } else if (!hasDynamic_) {  // the loader takes the first
        hasDynamic_ = true;
        dynamic_ = phdr;
        dynamicHeaderAt_ = at;
      }
    }
    // A shared object the loader cannot map at all.
    if (ehdr.e_type == ET_DYN && loadCount_ == 0) {
      noteProblem(info, BRD_ELF_PROBLEM_HEADERS, fieldsOf(gelf_getclass(elf)).phoff,
                  "no loadable segment");
      return 2;
    }
    return 0;
  }
  // The file offset of the run of SIZE bytes at address ADDRESS, which must
  // lie in one loadable segment's file part; -1 when it does not.
  long long offsetOf(GElf_Addr address, GElf_Xword size) const {
    for (unsigned long i = 0; i < loadCount_; ++i) {
      const GElf_Phdr& p = loads_[i];
      if (address < p.p_vaddr || address - p.p_vaddr > p.p_filesz) continue;
      if (size > p.p_filesz - (address - p.p_vaddr)) continue;
      return static_cast<long long>(p.p_offset + (address - p.p_vaddr));
    }
    return -1;
  }
  bool hasDynamic() const { return hasDynamic_; }
  const GElf_Phdr& dynamic() const { return dynamic_; }
  long long dynamicHeaderAt() const { return dynamicHeaderAt_; }

 private:
  GElf_Phdr* loads_ = nullptr;
  unsigned long loadCount_ = 0;
  bool hasDynamic_ = false;
  GElf_Phdr dynamic_{};
  long long dynamicHeaderAt_ = -1;
};

// True for the dynamic entries whose value is the offset of a text.
bool hasText(GElf_Sxword tag) {
  return tag == DT_NEEDED || tag == DT_SONAME || tag == DT_RUNPATH || tag == DT_RPATH;
}

// The dynamic segment's entries as libelf hands them out.
struct DynamicEntries {
  Elf_Data* data = nullptr;
  unsigned long count = 0;
  GElf_Off offset = 0;  // of the segment in the file
  GElf_Xword entrySize = 0;
  // The file offset of entry I.
  long long at(unsigned long i) const { return static_cast<long long>(offset + i * entrySize); }
};

// Where the entries' texts are, as DT_STRTAB and DT_STRSZ say.
struct StringTable {
  GElf_Addr address = 0;
  GElf_Xword size = 0;
  long long entryAt = -1;  // the file offset of the DT_STRTAB entry; -1 without one
  bool wanted = false;     // some entry before DT_NULL has a text
};

// The dynamic segment's entries; false when libelf cannot give them
// (noted).
bool dynamicEntries(Elf* elf, const Segments& segments, DynamicEntries& entries, BrdElfInfo& info) {
  const GElf_Phdr& dynamic = segments.dynamic();
  entries.data = elf_getdata_rawchunk(elf, static_cast<int64_t>(dynamic.p_offset),
                                      static_cast<size_t>(dynamic.p_filesz), ELF_T_DYN);
  if (entries.data != nullptr) entries.entrySize = gelf_fsize(elf, ELF_T_DYN, 1, EV_CURRENT);
  if (entries.data == nullptr || entries.entrySize == 0) {
    noteLibelfProblem(info, segments.dynamicHeaderAt());
    return false;
  }
  entries.count = static_cast<unsigned long>(entries.data->d_size / entries.entrySize);
  entries.offset = dynamic.p_offset;
  return true;
}

// The first look through the entries, up to DT_NULL: the string table.
StringTable findStringTable(const DynamicEntries& entries) {
  StringTable table;
  for (unsigned long i = 0; i < entries.count; ++i) {
    GElf_Dyn dyn;
    if (gelf_getdyn(entries.data, static_cast<int>(i), &dyn) == nullptr) break;
    if (dyn.d_tag == DT_NULL) break;
    if (dyn.d_tag == DT_STRTAB) {
      table.address = dyn.d_un.d_ptr;
      table.entryAt = entries.at(i);
    }
    if (dyn.d_tag == DT_STRSZ) table.size = dyn.d_un.d_val;
    if (hasText(dyn.d_tag)) table.wanted = true;
  }
  return table;
}

// Keeps TEXT, at file offset TEXTAT, as the entry tagged TAG says.  0, or 1
// when memory ran out.
int keepEntryText(BrdElfInfo& info, GElf_Sxword tag, const char* text, long long textAt) {
  if (tag == DT_SONAME) return keepText(&info.soname, text);
  if (tag == DT_RUNPATH) return keepText(&info.runpath, text);
  if (tag == DT_RPATH) return keepText(&info.rpath, text);
  unsigned char* copy = ramStrDup(tqText(text));
  if (copy == nullptr) return 1;
  if (info.needed.add(copy) != 0) {
    ramFreeC(copy);
    return 1;
  }
  info.neededAt[info.needed.count - 1] = textAt;
  return 0;
}

// The dynamic segment's entries and, through DT_STRTAB, their texts.  0, or
// 1 when memory ran out.
int readDynamic(Elf* elf, const Segments& segments, BrdElfInfo& info) {
  info.hasDynamic = 1;
  DynamicEntries entries;
  if (!dynamicEntries(elf, segments, entries, info)) return 0;
  StringTable found = findStringTable(entries);
  if (!found.wanted) return 0;
  long long tableAt = found.entryAt < 0 ? -1 : segments.offsetOf(found.address, found.size);
  if (tableAt < 0) {
    noteProblem(info, BRD_ELF_PROBLEM_HEADERS,
                found.entryAt < 0 ? segments.dynamicHeaderAt() : found.entryAt,
                "the dynamic string table (DT_STRTAB, DT_STRSZ) lies in no loadable segment");
    return 0;
  }
  Elf_Data* strings =
      elf_getdata_rawchunk(elf, tableAt, static_cast<size_t>(found.size), ELF_T_BYTE);
  if (strings == nullptr && found.size != 0) {
    noteLibelfProblem(info, found.entryAt);
    return 0;
  }
  const char* table = strings != nullptr ? static_cast<const char*>(strings->d_buf) : nullptr;

  ramFreeC(info.neededAt);
  info.neededAt = static_cast<long long*>(
      ramAlloc((entries.count == 0 ? 1 : entries.count) * sizeof(long long)));
  if (info.neededAt == nullptr) return 1;
  for (unsigned long i = 0; i < entries.count; ++i) {
    GElf_Dyn dyn;
    if (gelf_getdyn(entries.data, static_cast<int>(i), &dyn) == nullptr) {
      noteLibelfProblem(info, entries.at(i));
      return 0;
    }
    if (dyn.d_tag == DT_NULL) break;
    if (!hasText(dyn.d_tag)) continue;
    // The text must start inside the table and end there; anything else is
    // the damage being looked for.
    GElf_Xword at = dyn.d_un.d_val;
    if (table == nullptr || at >= found.size ||
        std::memchr(table + at, '\0', static_cast<size_t>(found.size - at)) == nullptr) {
      char detail[64];
      std::snprintf(detail, sizeof detail, "%s %llu", tagName(dyn.d_tag),
                    static_cast<unsigned long long>(at));
      noteProblem(info, BRD_ELF_PROBLEM_STRING, entries.at(i), detail);
      continue;
    }
    if (keepEntryText(info, dyn.d_tag, table + at, tableAt + static_cast<long long>(at)) != 0) {
      return 1;
    }
  }
  return 0;
}

// Everything after the descriptor is open.  HEAD holds the file's first
// HEADLENGTH bytes: libelf calls a file too short for its header no ELF at
// all, but one that starts with the magic was cut short.  0, or 1 when
// memory ran out.
int readElf(Elf* elf, const unsigned char* head, unsigned long headLength,
            unsigned long long fileSize, BrdElfInfo& info) {
  bool magic = hasElfMagic(head, headLength);
  if (elf == nullptr) {
    if (magic) noteLibelfProblem(info, 0);
    return 0;
  }
  if (elf_kind(elf) != ELF_K_ELF) {
    info.status = BRD_ELF_NOT_ELF;
    if (magic) noteProblem(info, BRD_ELF_PROBLEM_HEADERS, 0, "ELF header cut short");
    return 0;
  }
  info.status = BRD_ELF_READ;
  GElf_Ehdr ehdr;
  if (gelf_getehdr(elf, &ehdr) == nullptr) {
    noteLibelfProblem(info, 0);
    return 0;
  }
  if (!headerAccepted(ehdr, head, headLength, fileSize, info)) return 0;
  Segments segments;
  int read = segments.read(elf, ehdr, fileSize, info);
  if (read != 0) return read == 1 ? 1 : 0;
  if (!segments.hasDynamic()) return 0;
  return readDynamic(elf, segments, info);
}

}  // namespace

BrdElfInfo::BrdElfInfo() : needed(0) { problemDetail[0] = '\0'; }

BrdElfInfo::~BrdElfInfo() { clear(); }

void BrdElfInfo::clear() {
  status = BRD_ELF_NOT_ELF;
  hasDynamic = 0;
  ramFreeC(soname);
  ramFreeC(runpath);
  ramFreeC(rpath);
  soname = runpath = rpath = nullptr;
  needed.deleteContents();
  ramFreeC(neededAt);
  neededAt = nullptr;
  problem = BRD_ELF_PROBLEM_NONE;
  problemOffset = -1;
  problemDetail[0] = '\0';
}

int brdReadElfFile(const unsigned char* path, BrdElfInfo& info) {
  info.clear();
  // Never wait: opening a FIFO without a writer would hold a read-only
  // open for ever.
  int fd = bosSysOpen(tqCStr(path), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) {
    int err = errno;
    bosMapError(static_cast<unsigned int>(err), path);
    return 1;
  }
  struct stat st;
  int result = 0;
  if (bosSysFstat(fd, &st) != 0) {
    int err = errno;
    bosMapError(static_cast<unsigned int>(err), path);
    result = 1;
  } else if (S_ISREG(st.st_mode)) {
    result = brdReadElfDescriptor(fd, info);
  }
  bosSysClose(fd);
  return result;
}

int brdReadElfDescriptor(int fd, BrdElfInfo& info) {
  info.clear();
  if (!libelfReady()) {
    noteLibelfProblem(info, 0);
    return 0;
  }
  unsigned char head[kHeadSize];
  unsigned long got = 0;
  if (bosSysLseek(fd, 0, SEEK_SET) == 0) {
    for (;;) {
      long n = bosSysRead(fd, head + got, kHeadSize - got);
      if (n <= 0) break;
      got += static_cast<unsigned long>(n);
      if (got == kHeadSize) break;
    }
  }
  struct stat st;
  unsigned long long size =
      bosSysFstat(fd, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  int result = readElf(elf, head, got, size, info);
  if (elf != nullptr) elf_end(elf);
  return result;
}

int brdReadElfImage(const unsigned char* data, unsigned long size, BrdElfInfo& info) {
  info.clear();
  if (!libelfReady()) {
    noteLibelfProblem(info, 0);
    return 0;
  }
  // libelf wants a writable image; it is given a copy it may do with as it
  // likes.
  unsigned char* image = static_cast<unsigned char*>(ramAlloc(size == 0 ? 1 : size));
  if (image == nullptr) return 1;
  if (size != 0) BUTMEMCP(image, data, size);
  Elf* elf = elf_memory(tqCStr(image), size);
  int result = readElf(elf, data, size < kHeadSize ? size : kHeadSize, size, info);
  if (elf != nullptr) elf_end(elf);
  ramFreeC(image);
  return result;
}
