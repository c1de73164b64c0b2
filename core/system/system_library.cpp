/*
 * Thin wrappers over dlopen and dlsym; RTLD_LOCAL keeps the library's symbols from resolving
 * references in libraries loaded later.
 */
#include "core/system/system_library.h"

#include <dlfcn.h>

namespace textrel {

void* openSystemLibrary(const char* soname) {
    return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void* systemSymbol(void* library, const char* name) {
    return library != nullptr ? ::dlsym(library, name) : nullptr;
}

}  // namespace textrel
