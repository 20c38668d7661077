#pragma once
// Shared libraries opened at run time, when first needed, instead of linked:
// a backend that a run may not use (a window, sound, a codec) then costs
// its start-up nothing. A library is opened by the soname of its Debian
// package's run-time library and stays loaded for the rest of the process;
// every function is looked up at the open, so a missing one fails the open,
// never a later call.
//
// A table of functions, from a list macro of their names:
//   #define LAB_ZLIB_FUNCTIONS(X) X(inflateInit_) X(inflate)
//   struct Zlib { LAB_LIBRARY_TABLE(LAB_ZLIB_FUNCTIONS) };
//   static const std::unique_ptr<Zlib> zlib = OpenTable<Zlib>("libz.so.1");
//   if (zlib) zlib->inflate(...);

#include <memory>
#include <vector>

namespace lab {

// One function of a library opened at run time: its name and where its
// address goes.
struct LibraryFunction {
  const char* name;
  void** slot;
};
// Opens `soname` for the rest of the process and looks up every function;
// false, with a log line, when the library or one of them is missing.
bool OpenLibrary(const char* soname, const std::vector<LibraryFunction>& functions);

// The members of a table of functions, each of its own type, from a list
// macro.
#define LAB_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;
#define LAB_LIBRARY_SLOT(name) LibraryFunction{#name, reinterpret_cast<void**>(&this->name)},
#define LAB_LIBRARY_TABLE(LIST) \
  LIST(LAB_LIBRARY_MEMBER)      \
  std::vector<LibraryFunction> Functions() { return {LIST(LAB_LIBRARY_SLOT)}; }

// The table filled from its library, or null (logged) when it cannot be.
template <typename Table>
std::unique_ptr<Table> OpenTable(const char* soname) {
  auto table = std::make_unique<Table>();
  if (!OpenLibrary(soname, table->Functions())) table.reset();
  return table;
}

}  // namespace lab
