// The patch engine against a plain model of its rewrites.  The input sets up
// a brand object and a chunk: a flag byte (suffix given, maker prefix JW
// instead of ZQ, message-prefix rewrite on), a byte choosing commonStart,
// then, each ended by a line feed, the new prefix, the suffix, the
// driver-version digits, the VERSION argument, the file list, the search
// list, the listed name of the file and the message prefix; the rest is the
// chunk (at most one copy chunk).  The model runs the passes one after
// another, each a left-to-right scan with a byte comparison at every
// position, exactly as the rewrites are defined.  Three results must equal
// it: UnixPatchFiles followed by replaceVendorName, and the prepared
// rewrite plan of the copy engine applied to the chunk.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "branding/brand.h"
#include "branding/brdfast.h"
#include "runtime/but.h"
#include "tests/support/fuzzsupport.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const char kOldMsg[] = "[Kestrelyne][ODBC ";

// Every position from the start, in the data as rewritten so far.
void everyPosition(Bytes& chunk, const Bytes& pattern, const Bytes& replacement) {
  size_t n = pattern.size();
  if (n == 0 || n > chunk.size()) return;
  for (size_t i = 0; i + n <= chunk.size(); ++i) {
    if (memcmp(&chunk[i], pattern.data(), n) == 0) memcpy(&chunk[i], replacement.data(), n);
  }
}

// Left to right from the first occurrence, moving past each rewrite.
void nonOverlapping(Bytes& chunk, const Bytes& pattern, const Bytes& replacement) {
  size_t n = pattern.size();
  if (n == 0 || n > chunk.size()) return;
  size_t i = 0;
  while (i + n <= chunk.size()) {
    if (memcmp(&chunk[i], pattern.data(), n) == 0) {
      memcpy(&chunk[i], replacement.data(), n);
      i += n;
    } else {
      ++i;
    }
  }
}

void textPass(Bytes& chunk, const std::string& oldText, const std::string& newText) {
  if (oldText.size() != newText.size()) return;
  everyPosition(chunk, Bytes(oldText.begin(), oldText.end()), Bytes(newText.begin(), newText.end()));
}

std::string baseName(std::string name) {
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.compare(0, 3, "lib") == 0) name.erase(0, 3);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The maker's prefix, found ignoring case, becomes the first two characters
// of the new prefix; a prefix of fewer than two characters changes nothing.
std::string withPrefix(std::string name, const std::string& makerPrefix, const std::string& newPrefix) {
  if (newPrefix.size() < 2) return name;
  for (size_t i = 0; i + 2 <= name.size(); ++i) {
    if (upper(name[i]) == makerPrefix[0] && upper(name[i + 1]) == makerPrefix[1]) {
      name[i] = newPrefix[0];
      name[i + 1] = newPrefix[1];
      break;
    }
  }
  return name;
}

// The first pair of driver-version digits becomes the suffix's first two
// characters, when both are two characters long.
std::string withSuffix(std::string name, const std::string& drvVer, const std::string& suffix) {
  if (drvVer.size() < 2 || suffix.size() < 2) return name;
  for (size_t i = 0; i + 2 <= name.size(); ++i) {
    if (name[i] == drvVer[0] && name[i + 1] == drvVer[1]) {
      name[i] = suffix[0];
      name[i + 1] = suffix[1];
      break;
    }
  }
  return name;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct Setup {
  std::vector<std::string> files;
  unsigned int commonStart;
  std::vector<std::string> search;
  std::string makerPrefix, prefix, drvVer, suffix, version, name;
  bool suffixGiven;
};

// UnixPatchFiles as the sequence of plain passes; 1 at a malformed
// hexadecimal entry, with the passes before it applied.
int modelPatch(Bytes& chunk, const Setup& s) {
  for (size_t k = s.commonStart; k < s.files.size(); ++k) {
    std::string oldName = baseName(s.files[k]);
    std::string newName = withPrefix(oldName, s.makerPrefix, s.prefix);
    if (s.suffixGiven) newName = withSuffix(newName, s.drvVer, s.suffix);
    textPass(chunk, oldName, newName);
  }
  std::string own = baseName(s.name);
  textPass(chunk, own, withPrefix(own, s.makerPrefix, s.prefix));
  for (const std::string& entry : s.search) {
    if (entry.compare(0, 2, "0X") == 0) {
      Bytes pattern;
      for (size_t i = 2; i < entry.size(); i += 2) {
        int hi = hexValue(entry[i]);
        int lo = i + 1 < entry.size() ? hexValue(entry[i + 1]) : 0;
        if (hi < 0 || lo < 0) return 1;
        if (i + 1 < entry.size()) pattern.push_back(static_cast<uint8_t>(hi * 16 + lo));
      }
      everyPosition(chunk, pattern, Bytes(entry.begin(), entry.begin() + pattern.size()));
    } else if (entry.size() == 5 && entry[2] == '.' && entry[3] >= '0' && entry[3] <= '9') {
      textPass(chunk, entry, s.version);
    }
  }
  return 0;
}

std::string text(const unsigned char* p) { return p == nullptr ? std::string() : tqCStr(p); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqfuzz::Reader in(data, size);
  uint8_t flags = in.byte();
  uint8_t commonSel = in.byte();
  std::string prefix = in.field('\n', 8);
  std::string suffix = in.field('\n', 8);
  std::string drvVer = in.field('\n', 2);
  std::string version = in.field('\n', 16);
  std::string fileText = in.field('\n');
  std::string searchText = in.field('\n');
  std::string name = in.field('\n', kNameBufSize - 1);
  std::string msgPrefix = in.field('\n', kMaxMsgPrefix);
  Bytes chunk = in.rest();
  if (chunk.size() > kChunkSize) chunk.resize(kChunkSize);

  tqfuzz::ErrorScope errors;
  FILE_PREFIX[0] = (flags & 2) != 0 ? 'J' : 'Z';
  FILE_PREFIX[1] = (flags & 2) != 0 ? 'W' : 'Q';
  FILE_PREFIX[2] = 0;
  brand* b = new brand(tqText(""));
  FUZZ_CHECK(b != nullptr, "no memory for the brand object");
  memcpy(b->drvVer, drvVer.c_str(), drvVer.size() + 1);
  b->setPrefix(tqText(prefix));
  b->setBrdSuffix(tqText(suffix));
  b->setBrdVersion(tqText(version));
  b->suffixGiven = (flags & 1) != 0 ? 1 : 0;
  if (b->setFileList(tqText(fileText), tqText("")) != 1 ||
      b->setSearchList(tqText(searchText), tqText("")) != 1) {
    delete b;  // an item too long for the lists: nothing to patch with
    return 0;
  }
  b->commonStart = static_cast<unsigned int>(commonSel % (b->fileList.count + 1));

  Setup s;
  for (unsigned long i = 0; i < b->fileList.count; ++i) s.files.push_back(text(b->getFileName(static_cast<unsigned short>(i))));
  for (unsigned long i = 0; i < b->searchList.count; ++i) s.search.push_back(text(b->getSearchName(static_cast<unsigned int>(i))));
  s.commonStart = b->commonStart;
  s.makerPrefix = text(FILE_PREFIX);
  s.prefix = text(b->prefix);
  s.drvVer = text(b->drvVer);
  s.suffix = text(b->brdSuffix);
  s.version = text(b->brdVersion);
  s.name = name;
  s.suffixGiven = b->suffixGiven != 0;

  // The message prefixes as the copy engine builds them: zero-filled
  // buffers, compared over the longer text, its terminator and zeros.
  unsigned char oldMsg[kMsgPrefixBufSize] = {0};
  unsigned char newMsg[kMsgPrefixBufSize] = {0};
  memcpy(oldMsg, kOldMsg, sizeof kOldMsg - 1);
  std::string newText = "[" + msgPrefix + "][ODBC ";
  memcpy(newMsg, newText.data(), newText.size());
  unsigned int msgLength = 0;
  if ((flags & 4) != 0) {
    msgLength = static_cast<unsigned int>((newText.size() > sizeof kOldMsg - 1 ? newText.size() : sizeof kOldMsg - 1) + 1);
  }

  Bytes expected = chunk;
  int expectedRc = modelPatch(expected, s);
  if (expectedRc == 0 && msgLength != 0) {
    nonOverlapping(expected, Bytes(oldMsg, oldMsg + msgLength), Bytes(newMsg, newMsg + msgLength));
  }

  // The plain engine, on a block of exactly the chunk's size.
  tqfuzz::ExactBuffer plain(chunk.data(), chunk.size());
  unsigned int length = static_cast<unsigned int>(chunk.size());
  int rc = b->UnixPatchFiles(plain.data(), length, tqText(name));
  FUZZ_CHECK(rc == expectedRc, "UnixPatchFiles result differs from the model");
  FUZZ_CHECK(rc == 0 || errors.lastNumber() == 2708, "a malformed entry must record 2708");
  if (rc == 0 && msgLength != 0) {
    int r = b->replaceVendorName(plain.data(), length, oldMsg, static_cast<int>(msgLength), newMsg,
                                 static_cast<int>(msgLength));
    FUZZ_CHECK(r == (length >= msgLength ? 1 : 0), "replaceVendorName result");
  }
  FUZZ_CHECK(chunk.empty() || memcmp(plain.data(), expected.data(), chunk.size()) == 0,
             "UnixPatchFiles bytes differ from the model");

  // The copy engine's prepared plan.  One plan serves every input, as one
  // serves every file of a run: clearing it keeps its tables, and building
  // them afresh per input would cost more than the rest of the input.
  static BrdPatchPlan plan;
  int planRc = b->buildPatchPlan(plan, tqText(name), oldMsg, newMsg, msgLength);
  if (expectedRc != 0) {
    FUZZ_CHECK(planRc == 2, "a malformed entry must leave the plan unbuilt");
  } else {
    FUZZ_CHECK(planRc == 0, "the plan must build");
    tqfuzz::ExactBuffer fast(chunk.data(), chunk.size());
    plan.apply(fast.data(), chunk.size());
    FUZZ_CHECK(chunk.empty() || memcmp(fast.data(), expected.data(), chunk.size()) == 0,
               "the rewrite plan's bytes differ from the model");
  }
  delete b;
  return 0;
}
