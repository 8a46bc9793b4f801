/*
 * Turns code addresses of the running process into readable function names. The first call of
 * ForThisProcess walks the ELF section table of /proc/self/exe and gathers the function symbols
 * into one table sorted by address, which later calls share. Lookup searches that table and falls
 * back to the dynamic linker, and LookupSymbols runs it over each address of a request body. The
 * finished table is handed out as const, so lookups take no lock.
 */
#include "debugserver/symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vorund::debugserver {
namespace {

// Reads exactly `n` bytes at `offset`; false on a short read or an error.
bool ReadAt(int fd, void* buf, size_t n, off_t offset) {
  // pread may return fewer bytes than asked, so the loop goes on from where it stopped; end of
  // file (0) and an error (-1) both give false.
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, offset);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

// The load address of the executable: the first object dl_iterate_phdr reports.
uintptr_t ExecutableBias() {
  uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        *static_cast<uintptr_t*>(data) = info->dlpi_addr;
        // A non-zero result ends the iteration, so the libraries reported later can't overwrite
        // the value.
        return 1;
      },
      &bias);
  return bias;
}

// A section of at most 1 GiB, read whole.
bool ReadSection(int fd, const Elf64_Shdr& section, std::string* out) {
  // Checked before the resize, so that a nonsensical size in the header can't ask for a huge
  // allocation.
  if (section.sh_size > (uint64_t{1} << 30)) return false;
  out->resize(section.sh_size);
  return ReadAt(fd, out->data(), out->size(), static_cast<off_t>(section.sh_offset));
}

}  // namespace

std::string Demangle(const char* name) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled != nullptr ? demangled : name;
  std::free(demangled);
  return out;
}

std::string HexAddress(uintptr_t address) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(address));
  return buf;
}

std::shared_ptr<const Symbolizer> Symbolizer::ForThisProcess() {
  static std::mutex mu;
  static std::shared_ptr<const Symbolizer> cached;
  std::lock_guard<std::mutex> lock(mu);
  if (cached) return cached;
  auto table = std::make_shared<Symbolizer>();
  // Kept before the file is read: if the open or a check below fails, the empty table stays cached
  // and Lookup answers from dladdr alone. The lock is held until the table is sorted, so no other
  // caller sees it half built.
  cached = table;

  const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cached;
  Elf64_Ehdr header;
  std::vector<Elf64_Shdr> sections;
  // The entry size must match because the section table is read straight into an array of
  // Elf64_Shdr.
  if (ReadAt(fd, &header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
      header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_shentsize == sizeof(Elf64_Shdr)) {
    sections.resize(header.e_shnum);
    if (!ReadAt(fd, sections.data(), sizeof(Elf64_Shdr) * sections.size(),
                static_cast<off_t>(header.e_shoff))) {
      sections.clear();
    }
  }
  const uintptr_t bias = ExecutableBias();
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size()) continue;
    std::string symbols, names;
    if (!ReadSection(fd, section, &symbols) || !ReadSection(fd, sections[section.sh_link], &names)) {
      continue;
    }
    const size_t count = symbols.size() / sizeof(Elf64_Sym);
    for (size_t i = 0; i < count; ++i) {
      Elf64_Sym sym;
      std::memcpy(&sym, symbols.data() + i * sizeof(Elf64_Sym), sizeof sym);
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF ||
          sym.st_value == 0 || sym.st_name >= names.size()) {
        continue;
      }
      const char* name = names.c_str() + sym.st_name;
      if (*name == '\0') continue;
      // Adding the bias turns the symbol's link-time value into its run-time address. The name is
      // kept as an offset because names_ moves as it grows.
      table->symbols_.push_back({bias + sym.st_value, sym.st_size,
                                 static_cast<uint32_t>(table->names_.size())});
      table->names_.append(name);
      table->names_.push_back('\0');
    }
  }
  ::close(fd);
  std::sort(table->symbols_.begin(), table->symbols_.end(),
            [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
  return cached;
}

std::optional<std::string> Symbolizer::Lookup(uintptr_t address) const {
  // The search gives the first symbol that starts after the address, and the loop walks back from
  // there. With symbols 0x100 (size 0x50) and 0x120 (size 0), address 0x130 is past 0x120, which
  // counts as one byte long, and is then found in 0x100, which ends at 0x150.
  auto it = std::upper_bound(symbols_.begin(), symbols_.end(), address,
                             [](uintptr_t a, const Symbol& s) { return a < s.start; });
  // Several symbols may start before the address (nested or zero-sized ones): the nearest
  // one that holds it.
  for (int steps = 0; it != symbols_.begin() && steps < 8; ++steps) {
    --it;
    if (address < it->start + std::max<uintptr_t>(it->size, 1)) {
      return Demangle(names_.c_str() + it->name);
    }
  }
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_sname != nullptr) {
    return Demangle(info.dli_sname);
  }
  return std::nullopt;
}

std::string LookupSymbols(const Symbolizer& symbols, std::string_view request) {
  std::string out;
  size_t at = 0;
  while (at < request.size()) {
    size_t end = request.find_first_of("+ \t\r\n", at);
    if (end == std::string_view::npos) end = request.size();
    std::string_view token = request.substr(at, end - at);
    at = end + 1;
    if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
      token.remove_prefix(2);
    }
    // Sixteen hexadecimal digits fill 64 bits, so strtoull can't overflow. A bare "0x" keeps its
    // prefix above and is dropped here for the x.
    if (token.empty() || token.size() > 16 ||
        token.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
      continue;
    }
    const uintptr_t address = std::strtoull(std::string(token).c_str(), nullptr, 16);
    std::optional<std::string> name = symbols.Lookup(address);
    if (!name) continue;
    out += HexAddress(address);
    out += '\t';
    out += *name;
    out += '\n';
  }
  return out;
}

}  // namespace vorund::debugserver
