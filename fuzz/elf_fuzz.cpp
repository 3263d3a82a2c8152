// The ELF reader on any bytes, and against a model on well-formed files.
// The first byte chooses:
//  - even: the rest is taken as a file, read both from memory and from disk;
//    the two readings must agree, and whatever the bytes, the answer must be
//    a status with a reason, never a crash or a read past the input;
//  - odd: the rest gives, each ended by a line feed, a SONAME, a RUNPATH, an
//    RPATH and NEEDED names separated by commas, then one byte choosing a
//    NEEDED entry to point outside the string table (none when it is past
//    the last) and one byte giving a cut length in 256ths of the file (255:
//    no cut).  The file is built from those, and the reader must return
//    exactly what was put in, report the bad entry at its place, and call
//    every cut file damaged.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/but.h"
#include "branding/brdelf.h"
#include "tests/support/elfimage.h"
#include "tests/support/fuzzsupport.h"

namespace {

std::string text(const unsigned char* p) { return p == nullptr ? std::string() : tqCStr(p); }

std::vector<std::string> neededOf(const BrdElfInfo& info) {
  std::vector<std::string> out;
  for (unsigned long i = 0; i < info.needed.count; ++i) {
    FUZZ_CHECK(info.needed.at(i) != nullptr, "a NEEDED entry without text");
    out.push_back(text(static_cast<const unsigned char*>(info.needed.at(i))));
  }
  return out;
}

void checkConsistent(const BrdElfInfo& info) {
  FUZZ_CHECK(info.status == BRD_ELF_READ || info.status == BRD_ELF_NOT_ELF ||
                 info.status == BRD_ELF_DAMAGED,
             "status out of range");
  FUZZ_CHECK((info.problem != BRD_ELF_PROBLEM_NONE) == (info.status == BRD_ELF_DAMAGED),
             "a problem without damage, or damage without a problem");
}

bool same(const BrdElfInfo& a, const BrdElfInfo& b) {
  return a.status == b.status && a.problem == b.problem && a.problemOffset == b.problemOffset &&
         text(a.soname) == text(b.soname) && text(a.runpath) == text(b.runpath) &&
         text(a.rpath) == text(b.rpath) && neededOf(a) == neededOf(b);
}

std::vector<std::string> splitNames(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (comma > start) out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqfuzz::Reader in(data, size);
  uint8_t mode = in.byte();
  tqfuzz::ErrorScope errors;

  if ((mode & 1) == 0) {
    std::vector<uint8_t> bytes = in.rest();
    tqfuzz::ExactBuffer exact(bytes.data(), bytes.size());
    BrdElfInfo fromImage;
    FUZZ_CHECK(brdReadElfImage(exact.data(), exact.size(), fromImage) == 0, "image not read");
    checkConsistent(fromImage);
    std::string path = tqfuzz::freshPath("elf");
    tqfuzz::writeFile(path, bytes.data(), bytes.size());
    BrdElfInfo fromFile;
    FUZZ_CHECK(brdReadElfFile(tqText(path), fromFile) == 0, "file not read");
    unlink(path.c_str());
    FUZZ_CHECK(same(fromImage, fromFile), "the file and its image read differently");
    return 0;
  }

  tqtest::ElfImageContents contents;
  contents.soname = in.field('\n', 300);
  contents.runpath = in.field('\n', 300);
  contents.rpath = in.field('\n', 300);
  contents.needed = splitNames(in.field('\n', 2000));
  uint8_t bad = in.byte();
  uint8_t cut = in.byte();
  contents.badNeeded = bad < contents.needed.size() ? bad : -1;
  tqtest::ElfImageLayout layout;
  std::string image = tqtest::makeElfImage(contents, &layout);
  if (cut != 255) image.resize(image.size() * cut / 256);

  tqfuzz::ExactBuffer exact(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  BrdElfInfo info;
  FUZZ_CHECK(brdReadElfImage(exact.data(), exact.size(), info) == 0, "image not read");
  checkConsistent(info);
  if (cut != 255) {
    FUZZ_CHECK(image.size() < 4 ? info.status == BRD_ELF_NOT_ELF : info.status == BRD_ELF_DAMAGED,
               "a cut file not called damaged");
    return 0;
  }
  std::vector<std::string> expected = contents.needed;
  if (contents.badNeeded >= 0) {
    expected.erase(expected.begin() + contents.badNeeded);
    FUZZ_CHECK(info.status == BRD_ELF_DAMAGED && info.problem == BRD_ELF_PROBLEM_STRING,
               "a NEEDED text outside its table not reported");
    FUZZ_CHECK(info.problemOffset ==
                   static_cast<long long>(layout.dynamic + static_cast<size_t>(contents.badNeeded) * 16),
               "the bad NEEDED entry reported at the wrong offset");
  } else {
    FUZZ_CHECK(info.status == BRD_ELF_READ, "a well-formed file not read");
  }
  FUZZ_CHECK(neededOf(info) == expected, "NEEDED differs from what was written");
  FUZZ_CHECK(text(info.soname) == contents.soname, "SONAME differs from what was written");
  FUZZ_CHECK(text(info.runpath) == contents.runpath, "RUNPATH differs from what was written");
  FUZZ_CHECK(text(info.rpath) == contents.rpath, "RPATH differs from what was written");
  return 0;
}
