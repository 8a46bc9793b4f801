// Force-included into every protobuf-using source file of a ThreadSanitizer build (see the
// top-level CMakeLists.txt).
//
// protobuf's map_field.h gives MapFieldBase two extra members when __SANITIZE_THREAD__ is defined
// (a sequence pair for catching const/mutable races). The installed libprotobuf.so is built
// without ThreadSanitizer, so its out-of-line MapFieldBase code (SyncRepeatedFieldWithMap,
// MutableRepeatedField...) uses the plain layout while our instrumented code, which constructs
// the map fields of the generated messages, would use the larger one: the two disagree on where
// arena_ and repeated_field_ sit, and map reflection crashes. Parsing map_field.h here first, with
// the macro hidden, gives our code the library's layout; the include guard keeps later includes
// from re-parsing it, and the macro is restored for everything else.
#pragma once

// The standard library's configuration reads __SANITIZE_THREAD__ (shared_ptr's reference counts
// take their sanitizer-friendly form): include it while the macro is still visible.
#include <cstddef>

#ifdef GOOGLE_PROTOBUF_MAP_FIELD_H__
#error "protobuf_tsan_abi.h must be included before any protobuf header"
#endif

#pragma push_macro("__SANITIZE_THREAD__")
#undef __SANITIZE_THREAD__
#include <google/protobuf/map_field.h>
#pragma pop_macro("__SANITIZE_THREAD__")
