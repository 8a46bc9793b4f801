#pragma once

// Names of code addresses in this process, for the symbol lookup that lets google-pprof read
// a remote CPU profile without the binary.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorund::debugserver {

// The executable's own function symbols (its full symbol table, so functions that are not
// exported are named too), read once from /proc/self/exe and shifted by its load address;
// addresses elsewhere are named from the dynamic symbols of the object that holds them.
class Symbolizer {
 public:
  // Reads the executable's symbol table: a blocking file read, not on a worker.
  static std::shared_ptr<const Symbolizer> ForThisProcess();

  // Function symbols known beyond the dynamic ones.
  size_t Count() const { return symbols_.size(); }
  // The demangled name of the function holding `address`, or nullopt.
  std::optional<std::string> Lookup(uintptr_t address) const;

  struct Symbol {
    uintptr_t start;
    uintptr_t size;
    uint32_t name;  // offset into names_
  };

 private:
  std::vector<Symbol> symbols_;  // sorted by start
  std::string names_;
};

// Answers a symbol request body ("0x4005d0+0x4006a8", also separated by blanks or line ends):
// one line "0x<address>\t<name>" for each address with a name, in the order asked. Addresses
// that are not hexadecimal are skipped.
std::string LookupSymbols(const Symbolizer& symbols, std::string_view request);

// "0x" and the address in lower-case hexadecimal.
std::string HexAddress(uintptr_t address);

// The demangled form of a C++ symbol name, the name itself when it is not mangled.
std::string Demangle(const char* name);

}  // namespace vorund::debugserver
