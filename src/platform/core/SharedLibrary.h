#pragma once

#include <string>

#include "platform/core/Error.h"

namespace montrelle {

// A system library opened by its name (its soname, "libssl.so.3") when the
// program first needs it rather than linked: every library linked is mapped
// and relocated at every start, before the first window, while most runs
// never use TLS, photo metadata or proxy scripts.
//
// A library's user keeps its functions in a table of pointers typed after
// their declarations (MONTRELLE_SHARED_LIBRARY_FUNCTION), resolved together
// (MONTRELLE_LOAD_SHARED_LIBRARY) once, the first time any is needed, in a
// function-local static: C++ makes that first use thread-safe, and a
// library that cannot be used is reported once, the same way to every
// caller.
//
// Opened RTLD_NOW, so that a missing function is an error when the table is
// made, never a crash in the middle of an operation; RTLD_LOCAL, so that
// its names cannot take the place of another library's; never unloaded
// (RTLD_NODELETE), as the tables keep their pointers for the life of the
// process and libraries such as OpenSSL leave exit handlers behind.
class SharedLibrary {
public:
    // Errors in the domain "SharedLibrary"; their messages name the library
    // and carry the loader's reason.
    enum ErrorCode { CannotLoad = 1,
        MissingFunction = 2 };
    static constexpr const char* ErrorDomain = "SharedLibrary";

    static ErrorOr<SharedLibrary> open(const std::string& soname);

    const std::string& soname() const { return m_soname; }

    // `function` is a pointer typed as the library declares it
    // (decltype(&SSL_new)), set to the library's `name`.
    template <typename Function>
    ErrorOr<void> resolve(Function& function, const char* name) const
    {
        void* address = MONTRELLE_TRY(symbol(name));
        function = reinterpret_cast<Function>(address);
        return {};
    }

private:
    SharedLibrary(std::string soname, void* handle)
        : m_soname(std::move(soname))
        , m_handle(handle)
    {
    }
    ErrorOr<void*> symbol(const char* name) const;

    std::string m_soname;
    void* m_handle;
};

// For the few callers that have no way to hand an error back (a digest, a
// UUID): logs the library's error and stops the program.
[[noreturn]] void stopForMissingLibrary(const Error& error);

}

// A member of a library's function table: `name`'s pointer, typed as the
// library's header declares it, so that a call through it is checked as a
// direct call would be.
#define MONTRELLE_SHARED_LIBRARY_FUNCTION(name) decltype(&::name) name = nullptr;

// `Table` with every function of LIST resolved from the library `soname`,
// or the first error met: LIST is the table's list macro, LIST(F) giving
// F(name) once a function, so that the table's members and what fills them
// come from one list.
#define MONTRELLE_LOAD_SHARED_LIBRARY(Table, soname, LIST)                                              \
    [&]() -> ::montrelle::ErrorOr<Table> {                                                              \
        ::montrelle::SharedLibrary montrelle_library = MONTRELLE_TRY(::montrelle::SharedLibrary::open(soname)); \
        Table montrelle_table;                                                                          \
        LIST(MONTRELLE_SHARED_LIBRARY_RESOLVE)                                                          \
        return montrelle_table;                                                                         \
    }()
#define MONTRELLE_SHARED_LIBRARY_RESOLVE(name) MONTRELLE_TRY(montrelle_library.resolve(montrelle_table.name, #name));
