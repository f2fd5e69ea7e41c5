// Whether a file is a library that this program could load, from its
// headers, before the system's loader sees it: the loader trusts them, and
// maps pages past the end of a file that was cut short, which brings the
// process down (SIGBUS) instead of failing the load.
#pragma once

#include <string>

namespace drovel::testhost {

// True when the file is a shared library for this machine (an ELF shared
// object on Linux, a DLL on Windows) whose headers, segments and sections
// all lie within the file, and whose tables the loader follows lie within
// it too: the dynamic section's strings, symbols, hash tables, relocations
// (and where they write), init and fini code and arrays (ELF); the import
// and export directories with their names and tables (PE). Else false, and error says why: "cannot load
// PATH: reason" for a file that cannot be read, "PATH: not a loadable module
// for this machine: reason" for one that is not such a library.
bool checkModuleFile(const std::string& path, std::string& error);

} // namespace drovel::testhost
