// Reading SONAME, NEEDED, RUNPATH and RPATH with libelf: well-formed files
// read exactly, through the program headers as the loader reads them, and
// every kind of damaged input is an answer with a reason, never a crash.
#include "branding/brdelf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "runtime/but.h"
#include "tests/support/elfimage.h"
#include "tests/support/testsupport.h"

namespace {

using tqtest::ElfImageContents;
using tqtest::ElfImageLayout;
using tqtest::ErrorListScope;
using tqtest::makeElfImage;
using tqtest::TempDir;

// Turns a null text into "(none)", so a field the reader left empty shows up by name in a failed
// expectation instead of being dereferenced.
std::string elfText(const unsigned char* p) { return p == nullptr ? "(none)" : tqCStr(p); }

// Copies the NEEDED texts in entry order, so a whole list is checked against a vector in one
// expectation.
std::vector<std::string> needed(const BrdElfInfo& info) {
  std::vector<std::string> out;
  for (unsigned long i = 0; i < info.needed.count; ++i) {
    out.push_back(elfText(static_cast<const unsigned char*>(info.needed.at(i))));
  }
  return out;
}

// The size comes from the string, not from a terminator, so images holding zero bytes are passed
// whole.
int readImage(const std::string& image, BrdElfInfo& info) {
  return brdReadElfImage(tqText(image.data()), image.size(), info);
}

// One SONAME, two NEEDED, and both RUNPATH and RPATH, so every field the reader fills has a value
// to compare.
ElfImageContents driverContents() {
  ElfImageContents contents;
  contents.soname = "zqora26.so";
  contents.needed = {"libzqicu26.so", "libc.so.6"};
  contents.runpath = "$ORIGIN/lib";
  contents.rpath = "/opt/old";
  return contents;
}

TEST(BrdElf, ReadsEveryDynamicTextFromFileAndImage) {
  ErrorListScope errors;
  TempDir tmp;
  std::string image = makeElfImage(driverContents());
  std::string path = tmp.write("zqora26.so", image);
  BrdElfInfo fromFile;
  BrdElfInfo fromImage;
  ASSERT_EQ(0, brdReadElfFile(tqText(path.c_str()), fromFile));
  ASSERT_EQ(0, readImage(image, fromImage));
  // The path read and the in-memory read must agree field for field, including the NEEDED offsets
  // into the same bytes.
  for (BrdElfInfo* info : {&fromFile, &fromImage}) {
    EXPECT_EQ(BRD_ELF_READ, info->status);
    EXPECT_EQ(1, info->hasDynamic);
    EXPECT_EQ("zqora26.so", elfText(info->soname));
    EXPECT_EQ("$ORIGIN/lib", elfText(info->runpath));
    EXPECT_EQ("/opt/old", elfText(info->rpath));
    EXPECT_EQ((std::vector<std::string>{"libzqicu26.so", "libc.so.6"}), needed(*info));
    EXPECT_EQ(BRD_ELF_PROBLEM_NONE, info->problem);
    ASSERT_NE(nullptr, info->neededAt);
    // Searching with the terminating zero byte finds the whole NEEDED text as it stands in the
    // string table. The recorded offset must be where that text starts.
    EXPECT_EQ(image.find(std::string("libzqicu26.so\0", 14)),
              static_cast<size_t>(info->neededAt[0]));
    EXPECT_EQ(image.find(std::string("libc.so.6\0", 10)), static_cast<size_t>(info->neededAt[1]));
  }
}

TEST(BrdElf, ReadsARealLinkedProgram) {
  ErrorListScope errors;
  BrdElfInfo info;
  // The running test program is itself a dynamically linked executable, so its NEEDED list is
  // expected to name the C library.
  ASSERT_EQ(0, brdReadElfFile(tqText("/proc/self/exe"), info));
  EXPECT_EQ(BRD_ELF_READ, info.status);
  std::vector<std::string> libs = needed(info);
  EXPECT_NE(libs.end(), std::find(libs.begin(), libs.end(), "libc.so.6"));
}

TEST(BrdElf, NotElfIsNoProblemButStartingLikeElfIs) {
  ErrorListScope errors;
  // Each literal is split after "\x7f" because a hex escape goes on through every hex digit that
  // follows, and "E" is one.
  struct Case {
    const char* what;
    std::string content;
    int status;
    unsigned int problem;
  } cases[] = {
      {"text named .so", "this is not a library\n", BRD_ELF_NOT_ELF, BRD_ELF_PROBLEM_NONE},
      {"empty", "", BRD_ELF_NOT_ELF, BRD_ELF_PROBLEM_NONE},
      {"three magic bytes",
       "\x7f"
       "EL",
       BRD_ELF_NOT_ELF, BRD_ELF_PROBLEM_NONE},
      {"magic alone",
       "\x7f"
       "ELF",
       BRD_ELF_DAMAGED, BRD_ELF_PROBLEM_HEADERS},
      {"magic and garbage",
       std::string("\x7f"
                   "ELF") +
           std::string(200, '\xff'),
       BRD_ELF_DAMAGED, BRD_ELF_PROBLEM_HEADERS},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    BrdElfInfo info;
    // One file name is rewritten for every case, and each case gets a fresh info.
    ASSERT_EQ(0, brdReadElfFile(tqText(tmp.write("lib.so", c.content).c_str()), info)) << c.what;
    EXPECT_EQ(c.status, info.status) << c.what;
    EXPECT_EQ(c.problem, info.problem) << c.what;
    // Reuses the info filled by the file read; the image read clears it first, so the status
    // checked here comes from the image alone.
    ASSERT_EQ(0, readImage(c.content, info)) << c.what;
    EXPECT_EQ(c.status, info.status) << c.what;
  }
}

// Cut the file at every length: everything from the magic on is a damaged
// ELF file (the section headers come last, so no cut leaves a whole one).
TEST(BrdElf, EveryTruncationIsDamagedNeverACrash) {
  ErrorListScope errors;
  std::string image = makeElfImage(driverContents());
  // Every proper prefix is tried, from empty up to one byte short of the image; the full image is
  // never passed.
  for (size_t length = 0; length < image.size(); ++length) {
    BrdElfInfo info;
    ASSERT_EQ(0, readImage(image.substr(0, length), info)) << length;
    // Fewer than four bytes cannot hold the whole magic, so such input is not ELF. From four bytes
    // on it starts like ELF and is damaged.
    if (length < 4) {
      EXPECT_EQ(BRD_ELF_NOT_ELF, info.status) << length;
    } else {
      EXPECT_EQ(BRD_ELF_DAMAGED, info.status) << length;
      EXPECT_EQ(BRD_ELF_PROBLEM_HEADERS, info.problem) << length;
    }
  }
}

TEST(BrdElf, NeededOffsetOutOfRangeIsReportedAtItsEntryAndTheRestRead) {
  ErrorListScope errors;
  ElfImageContents contents = driverContents();
  contents.badNeeded = 1;
  ElfImageLayout layout;
  std::string image = makeElfImage(contents, &layout);
  BrdElfInfo info;
  ASSERT_EQ(0, readImage(image, info));
  EXPECT_EQ(BRD_ELF_DAMAGED, info.status);
  EXPECT_EQ(BRD_ELF_PROBLEM_STRING, info.problem);
  // An Elf64_Dyn is 16 bytes, so this is the second dynamic entry. The NEEDED before it is still
  // listed, and the SONAME after it is still read.
  EXPECT_EQ(static_cast<long long>(layout.dynamic + 16), info.problemOffset);
  // rfind with position 0 can only match at the start, so 0 means the detail begins with "NEEDED
  // ".
  EXPECT_EQ(0u, elfText(info.problemDetail).rfind("NEEDED ", 0)) << elfText(info.problemDetail);
  EXPECT_EQ((std::vector<std::string>{"libzqicu26.so"}), needed(info));
  EXPECT_EQ("zqora26.so", elfText(info.soname));
}

// The loader never looks at section headers: a file without them has its
// dynamic section read all the same.
TEST(BrdElf, StrippedSectionHeadersReadLikeAnyOther) {
  ErrorListScope errors;
  ElfImageContents contents = driverContents();
  contents.noSections = true;
  std::string image = makeElfImage(contents);
  BrdElfInfo info;
  ASSERT_EQ(0, readImage(image, info));
  // The detail is printed on failure so that an unexpected damage report explains itself.
  EXPECT_EQ(BRD_ELF_READ, info.status) << elfText(info.problemDetail);
  EXPECT_EQ("zqora26.so", elfText(info.soname));
  EXPECT_EQ((std::vector<std::string>{"libzqicu26.so", "libc.so.6"}), needed(info));
}

// Headers the loader refuses, each reported at the byte that says so: the
// offset always lies inside the file.
TEST(BrdElf, HeadersTheLoaderRefusesAreDamageAtTheirField) {
  ErrorListScope errors;
  ElfImageLayout layout;
  const std::string good = makeElfImage(driverContents(), &layout);
  // Both helpers write VALUE least significant byte first, the byte order of the image's header
  // fields.
  auto put16 = [](std::string& image, size_t at, unsigned int value) {
    image[at] = static_cast<char>(value & 0xff);
    image[at + 1] = static_cast<char>(value >> 8);
  };
  auto put64 = [](std::string& image, size_t at, unsigned long long value) {
    for (int i = 0; i < 8; ++i)
      image[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    long long offset;
    const char* detail;  // the start of the detail
  } cases[] = {
      {"class byte changed", [](std::string& i) { i[EI_CLASS] = ELFCLASS32; }, EI_CLASS,
       "the class byte says 32-bit"},
      {"program headers past the file",
       [&](std::string& i) { put64(i, offsetof(Elf64_Ehdr, e_phoff), i.size() + 4096); },
       offsetof(Elf64_Ehdr, e_phoff), "program headers past"},
      {"program header size of another kind",
       [&](std::string& i) { put16(i, offsetof(Elf64_Ehdr, e_phentsize), 40); },
       offsetof(Elf64_Ehdr, e_phentsize), "program header size 40"},
      {"dynamic segment past the file",
       [&](std::string& i) {
         // The second program header is the dynamic one. Its offset now points eight bytes before
         // the end, so the segment cannot fit, and the problem is reported at that header's start.
         put64(i, layout.programHeaders + sizeof(Elf64_Phdr) + offsetof(Elf64_Phdr, p_offset),
               i.size() - 8);
       },
       static_cast<long long>(layout.programHeaders + sizeof(Elf64_Phdr)), "the dynamic segment"},
      {"no loadable segment", [&](std::string& i) { put16(i, layout.programHeaders, PT_NOTE); },
       offsetof(Elf64_Ehdr, e_phoff), "no loadable segment"},
      {"string table outside the loadable segment",
       [&](std::string& i) {
         // DT_STRTAB is the entry after the NEEDED, SONAME, RUNPATH and RPATH.
         put64(i, layout.dynamic + 5 * sizeof(Elf64_Dyn) + 8, i.size() + 100);
       },
       static_cast<long long>(layout.dynamic + 5 * sizeof(Elf64_Dyn)), "the dynamic string table"},
  };
  // Each case damages a fresh copy of the good image, so one change never hides or causes
  // another's report.
  for (const Case& c : cases) {
    std::string image = good;
    c.damage(image);
    BrdElfInfo info;
    ASSERT_EQ(0, readImage(image, info)) << c.what;
    EXPECT_EQ(BRD_ELF_DAMAGED, info.status) << c.what;
    EXPECT_EQ(BRD_ELF_PROBLEM_HEADERS, info.problem) << c.what;
    EXPECT_EQ(c.offset, info.problemOffset) << c.what;
    // Even when the damage points past the end, the reported offset is a byte of the file: the
    // field that holds the bad value.
    EXPECT_LT(info.problemOffset, static_cast<long long>(image.size())) << c.what;
    EXPECT_EQ(0u, elfText(info.problemDetail).rfind(c.detail, 0))
        << c.what << ": " << elfText(info.problemDetail);
  }
}

// Opening a FIFO for reading would wait for a writer for ever: it is opened
// without waiting and not read, since it is no ELF object.
TEST(BrdElf, FifoIsNotReadAndNeverWaitedFor) {
  ErrorListScope errors;
  TempDir tmp;
  std::string fifo = tmp.file("zqora26.so");
  // A FIFO with no writer would block a reader that opened it waiting, so this test would hang if
  // the reader did that.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  BrdElfInfo info;
  // The FIFO read still returns 0: a file that is not regular is an answer, not a failure.
  ASSERT_EQ(0, brdReadElfFile(tqText(fifo.c_str()), info));
  EXPECT_EQ(BRD_ELF_NOT_ELF, info.status);
}

TEST(BrdElf, UnopenableFileRecordsTheReason) {
  ErrorListScope errors;
  TempDir tmp;
  BrdElfInfo info;
  // The name is never written, so opening it fails. The return is 1, and the reason lands in the
  // error list that this scope exposes.
  EXPECT_EQ(1, brdReadElfFile(tqText(tmp.file("absent.so").c_str()), info));
  EXPECT_NE(0, errors.lastNumber());
}

}  // namespace
