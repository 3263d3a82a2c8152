// A minimal 64-bit little-endian ELF shared object built in memory, with a
// dynamic section that says what the caller asks: a SONAME, NEEDED entries,
// RUNPATH and RPATH.  Tests and the ELF fuzz target use it to make exactly
// the file they need, damaged ones included, without a linker.
#ifndef TQ_TESTS_SUPPORT_ELFIMAGE_H
#define TQ_TESTS_SUPPORT_ELFIMAGE_H

#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

namespace tqtest {

struct ElfImageContents {
  std::string soname;                // empty: no SONAME entry
  std::vector<std::string> needed;
  std::string runpath;               // empty: no RUNPATH entry
  std::string rpath;                 // empty: no RPATH entry
  // Index of a NEEDED entry whose text offset is made to point past the end
  // of the string table; -1 for none.
  int badNeeded = -1;
  // No section headers at all (as a stripped file may be): the loader never
  // needs them, it finds everything through the program headers.
  bool noSections = false;
};

// Where the parts of the image stand.
struct ElfImageLayout {
  size_t programHeaders = 0;  // file offset of the program headers (PT_LOAD, PT_DYNAMIC)
  size_t dynamic = 0;         // file offset of the dynamic section
  size_t dynstr = 0;          // file offset of its string table
  size_t sections = 0;        // file offset of the section headers
};

namespace elfimage_detail {
template <typename T>
void put(std::string& image, size_t at, const T& value) {
  std::memcpy(&image[at], &value, sizeof value);
}
inline size_t align8(size_t n) { return (n + 7) & ~size_t(7); }
}  // namespace elfimage_detail

// The image is laid out as a linker lays out a small shared object: the
// ELF header, the program headers (one PT_LOAD that maps the whole file at
// address 0, so addresses equal file offsets, and the PT_DYNAMIC), the
// dynamic string table, the dynamic section (DT_STRTAB and DT_STRSZ after
// the entries asked for), then the section headers.
inline std::string makeElfImage(const ElfImageContents& contents, ElfImageLayout* layout = nullptr) {
  using namespace elfimage_detail;
  // The string table: a leading zero byte, then each text and its zero.
  std::string dynstr(1, '\0');
  std::vector<Elf64_Dyn> dyn;
  auto addText = [&](Elf64_Sxword tag, const std::string& text) {
    Elf64_Dyn d;
    d.d_tag = tag;
    d.d_un.d_val = dynstr.size();
    dynstr += text;
    dynstr += '\0';
    dyn.push_back(d);
  };
  for (size_t i = 0; i < contents.needed.size(); ++i) addText(DT_NEEDED, contents.needed[i]);
  if (!contents.soname.empty()) addText(DT_SONAME, contents.soname);
  if (!contents.runpath.empty()) addText(DT_RUNPATH, contents.runpath);
  if (!contents.rpath.empty()) addText(DT_RPATH, contents.rpath);
  if (contents.badNeeded >= 0 && static_cast<size_t>(contents.badNeeded) < contents.needed.size()) {
    dyn[static_cast<size_t>(contents.badNeeded)].d_un.d_val = dynstr.size() + 1000;
  }
  const size_t phAt = sizeof(Elf64_Ehdr);
  const size_t dynstrAt = phAt + 2 * sizeof(Elf64_Phdr);
  Elf64_Dyn table;
  table.d_tag = DT_STRTAB;
  table.d_un.d_ptr = dynstrAt;  // an address, equal to the offset under the PT_LOAD
  dyn.push_back(table);
  Elf64_Dyn tableSize;
  tableSize.d_tag = DT_STRSZ;
  tableSize.d_un.d_val = dynstr.size();
  dyn.push_back(tableSize);
  Elf64_Dyn end;
  end.d_tag = DT_NULL;
  end.d_un.d_val = 0;
  dyn.push_back(end);
  const std::string shstr = std::string("\0.dynstr\0.dynamic\0.shstrtab\0", 28);

  size_t dynamicAt = align8(dynstrAt + dynstr.size());
  size_t shstrAt = dynamicAt + dyn.size() * sizeof(Elf64_Dyn);
  size_t shAt = align8(shstrAt + shstr.size());
  std::string image(shAt + 4 * sizeof(Elf64_Shdr), '\0');

  Elf64_Ehdr eh;
  std::memset(&eh, 0, sizeof eh);
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_type = ET_DYN;
  eh.e_machine = EM_X86_64;
  eh.e_version = EV_CURRENT;
  eh.e_phoff = phAt;
  eh.e_phentsize = sizeof(Elf64_Phdr);
  eh.e_phnum = 2;
  eh.e_ehsize = sizeof(Elf64_Ehdr);
  if (!contents.noSections) {
    eh.e_shoff = shAt;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 4;
    eh.e_shstrndx = 3;
  }
  put(image, 0, eh);

  Elf64_Phdr ph[2];
  std::memset(ph, 0, sizeof ph);
  ph[0].p_type = PT_LOAD;
  ph[0].p_flags = PF_R;
  ph[0].p_filesz = ph[0].p_memsz = image.size();
  ph[0].p_align = 0x1000;
  ph[1].p_type = PT_DYNAMIC;
  ph[1].p_flags = PF_R | PF_W;
  ph[1].p_offset = ph[1].p_vaddr = ph[1].p_paddr = dynamicAt;
  ph[1].p_filesz = ph[1].p_memsz = dyn.size() * sizeof(Elf64_Dyn);
  ph[1].p_align = 8;
  put(image, phAt, ph[0]);
  put(image, phAt + sizeof(Elf64_Phdr), ph[1]);

  std::memcpy(&image[dynstrAt], dynstr.data(), dynstr.size());
  for (size_t i = 0; i < dyn.size(); ++i) put(image, dynamicAt + i * sizeof(Elf64_Dyn), dyn[i]);
  std::memcpy(&image[shstrAt], shstr.data(), shstr.size());

  Elf64_Shdr sh[4];
  std::memset(sh, 0, sizeof sh);
  sh[1].sh_name = 1;  // .dynstr
  sh[1].sh_type = SHT_STRTAB;
  sh[1].sh_offset = sh[1].sh_addr = dynstrAt;
  sh[1].sh_size = dynstr.size();
  sh[1].sh_addralign = 1;
  sh[2].sh_name = 9;  // .dynamic
  sh[2].sh_type = SHT_DYNAMIC;
  sh[2].sh_offset = sh[2].sh_addr = dynamicAt;
  sh[2].sh_size = dyn.size() * sizeof(Elf64_Dyn);
  sh[2].sh_link = 1;
  sh[2].sh_entsize = sizeof(Elf64_Dyn);
  sh[2].sh_addralign = 8;
  sh[3].sh_name = 18;  // .shstrtab
  sh[3].sh_type = SHT_STRTAB;
  sh[3].sh_offset = shstrAt;
  sh[3].sh_size = shstr.size();
  sh[3].sh_addralign = 1;
  for (int i = 0; i < 4; ++i) put(image, shAt + static_cast<size_t>(i) * sizeof(Elf64_Shdr), sh[i]);
  if (layout != nullptr) {
    layout->programHeaders = phAt;
    layout->dynamic = dynamicAt;
    layout->dynstr = dynstrAt;
    layout->sections = shAt;
  }
  return image;
}

}  // namespace tqtest

#endif
