#pragma once

// A library of the system that only some paths need, loaded at their first
// use instead of at every start: the loader's work for it (mapping,
// relocating, and the libraries it brings) is paid by the path that needs
// it. The programs compile against its header and take each function's type
// from there, so a call through the pointer is checked as a linked one is.

namespace textrel {

// The library by its soname (as the loader finds a linked one), with every
// symbol bound at once; null when it cannot be loaded. A loaded library
// stays loaded.
void* openSystemLibrary(const char* soname);

// The symbol of that name in a library opened above; null when the library
// or the symbol is missing.
void* systemSymbol(void* library, const char* name);

// The function of that name, as the header declares it:
// systemFunction<decltype(psl_builtin)>(library, "psl_builtin"). decltype
// names no symbol, so nothing is linked.
template <typename Function>
Function* systemFunction(void* library, const char* name) {
    return reinterpret_cast<Function*>(systemSymbol(library, name));
}

}  // namespace textrel
