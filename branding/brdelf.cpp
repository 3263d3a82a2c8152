// Reading the dynamic section of an ELF file with libelf.
#include "branding/brdelf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gelf.h>
#include <libelf.h>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "platform/bossys.h"
#include "runtime/but.h"
#include "runtime/ram.h"
#include "text/strfuncs.h"

namespace {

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
  strCopy(info.problemDetail, sizeof info.problemDetail,
          tqText(detail != nullptr ? detail : ""));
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
    case DT_NEEDED: return "NEEDED";
    case DT_SONAME: return "SONAME";
    case DT_RUNPATH: return "RUNPATH";
    default: return "RPATH";
  }
}

// One dynamic section: its entries and, through sh_link, its string table.
// 0, or 1 when memory ran out.
int readDynamic(Elf* elf, Elf_Scn* scn, const GElf_Shdr& shdr, BrdElfInfo& info) {
  info.hasDynamic = 1;
  Elf_Data* data = elf_getdata(scn, nullptr);
  if (data == nullptr) {
    noteLibelfProblem(info, static_cast<long long>(shdr.sh_offset));
    return 0;
  }
  GElf_Xword entrySize = gelf_fsize(elf, ELF_T_DYN, 1, EV_CURRENT);
  if (entrySize == 0) {
    noteLibelfProblem(info, static_cast<long long>(shdr.sh_offset));
    return 0;
  }
  unsigned long entries = static_cast<unsigned long>(data->d_size / entrySize);
  // Where the texts stand in the file, so a checker can tell a name in a
  // NEEDED entry from the same name elsewhere.
  long long strings = -1;
  GElf_Shdr stringsHeader;
  Elf_Scn* stringsSection = elf_getscn(elf, shdr.sh_link);
  if (stringsSection != nullptr && gelf_getshdr(stringsSection, &stringsHeader) != nullptr) {
    strings = static_cast<long long>(stringsHeader.sh_offset);
  }
  ramFreeC(info.neededAt);
  info.neededAt = static_cast<long long*>(ramAlloc((entries == 0 ? 1 : entries) * sizeof(long long)));
  if (info.neededAt == nullptr) return 1;
  for (unsigned long i = 0; i < entries; ++i) {
    GElf_Dyn dyn;
    if (gelf_getdyn(data, static_cast<int>(i), &dyn) == nullptr) {
      noteLibelfProblem(info, static_cast<long long>(shdr.sh_offset + i * entrySize));
      return 0;
    }
    if (dyn.d_tag == DT_NULL) break;
    if (dyn.d_tag != DT_NEEDED && dyn.d_tag != DT_SONAME && dyn.d_tag != DT_RUNPATH &&
        dyn.d_tag != DT_RPATH) {
      continue;
    }
    long long entryOffset = static_cast<long long>(shdr.sh_offset + i * entrySize);
    // elf_strptr checks that the offset lies inside the table and that the
    // text ends inside it; anything else is the damage being looked for.
    const char* text = elf_strptr(elf, shdr.sh_link, static_cast<size_t>(dyn.d_un.d_val));
    if (text == nullptr) {
      char detail[64];
      std::snprintf(detail, sizeof detail, "%s %llu", tagName(dyn.d_tag),
                    static_cast<unsigned long long>(dyn.d_un.d_val));
      noteProblem(info, BRD_ELF_PROBLEM_STRING, entryOffset, detail);
      continue;
    }
    int failed = 0;
    switch (dyn.d_tag) {
      case DT_NEEDED: {
        unsigned char* copy = ramStrDup(tqText(text));
        if (copy == nullptr) return 1;
        if (info.needed.add(copy) != 0) {
          ramFreeC(copy);
          return 1;
        }
        info.neededAt[info.needed.count - 1] =
            strings < 0 ? -1 : strings + static_cast<long long>(dyn.d_un.d_val);
        break;
      }
      case DT_SONAME: failed = keepText(&info.soname, text); break;
      case DT_RUNPATH: failed = keepText(&info.runpath, text); break;
      default: failed = keepText(&info.rpath, text); break;
    }
    if (failed != 0) return 1;
  }
  return 0;
}

bool hasElfMagic(const unsigned char* head, unsigned long length) {
  return length >= SELFMAG && BUTMMCMP(head, ELFMAG, SELFMAG) == 0;
}

// Everything after the descriptor is open.  MAGIC tells whether the file
// starts with the ELF magic: libelf calls a file too short for its header
// no ELF at all, but one that starts like ELF was cut short.  0, or 1 when
// memory ran out.
int readElf(Elf* elf, bool magic, unsigned long long fileSize, BrdElfInfo& info) {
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
  // libelf quietly treats header tables that lie past the end of the file
  // as absent; for the loader such a file is cut short.
  unsigned long long phEnd = ehdr.e_phoff + static_cast<unsigned long long>(ehdr.e_phnum) * ehdr.e_phentsize;
  if (ehdr.e_phnum != 0 && phEnd > fileSize) {
    noteProblem(info, BRD_ELF_PROBLEM_HEADERS, static_cast<long long>(ehdr.e_phoff),
                "program headers past the end of the file");
    return 0;
  }
  unsigned long long shEnd = ehdr.e_shoff + static_cast<unsigned long long>(ehdr.e_shnum) * ehdr.e_shentsize;
  if (ehdr.e_shoff != 0 && (shEnd > fileSize || ehdr.e_shoff > fileSize)) {
    noteProblem(info, BRD_ELF_PROBLEM_HEADERS, static_cast<long long>(ehdr.e_shoff),
                "section headers past the end of the file");
    return 0;
  }
  size_t sections = 0;
  if (elf_getshdrnum(elf, &sections) != 0) {
    noteLibelfProblem(info, static_cast<long long>(ehdr.e_shoff));
    return 0;
  }
  for (size_t index = 1; index < sections; ++index) {
    Elf_Scn* scn = elf_getscn(elf, index);
    GElf_Shdr shdr;
    if (scn == nullptr || gelf_getshdr(scn, &shdr) == nullptr) {
      noteLibelfProblem(info, static_cast<long long>(ehdr.e_shoff));
      return 0;
    }
    if (shdr.sh_type != SHT_DYNAMIC) continue;
    // One dynamic section is all the loader uses.
    return readDynamic(elf, scn, shdr, info);
  }
  return 0;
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
  int fd = bosSysOpen(tqCStr(path), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    int err = errno;
    bosMapError(static_cast<unsigned int>(err), path);
    return 1;
  }
  int result = 0;
  if (!libelfReady()) {
    noteLibelfProblem(info, 0);
  } else {
    unsigned char head[SELFMAG];
    long got = bosSysRead(fd, head, sizeof head);
    bosSysLseek(fd, 0, SEEK_SET);
    struct stat st;
    unsigned long long size = bosSysFstat(fd, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    result = readElf(elf, got > 0 && hasElfMagic(head, static_cast<unsigned long>(got)), size, info);
    if (elf != nullptr) elf_end(elf);
  }
  bosSysClose(fd);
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
  int result = readElf(elf, hasElfMagic(data, size), size, info);
  if (elf != nullptr) elf_end(elf);
  ramFreeC(image);
  return result;
}
