#include "platform/core/SharedLibrary.h"

#include <dlfcn.h>

#include <cstdlib>

#include "platform/core/Log.h"

namespace montrelle {

ErrorOr<SharedLibrary> SharedLibrary::open(const std::string& soname)
{
    // Never closed: see the class comment.
    void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* reason = dlerror();
        return Error(ErrorDomain, CannotLoad, "cannot load " + soname + ": " + (reason ? reason : "the loader gave no reason"));
    }
    return SharedLibrary(soname, handle);
}

ErrorOr<void*> SharedLibrary::symbol(const char* name) const
{
    // A null address is an error only when the loader says so; a stale
    // message of an earlier call must not be taken for this one's.
    dlerror();
    void* address = dlsym(m_handle, name);
    const char* reason = dlerror();
    if (address && !reason)
        return address;
    // The loader's reason names the file it opened: the one to look at when
    // an older library of the same name stands earlier in the search path.
    return Error(ErrorDomain, MissingFunction,
        "cannot use " + m_soname + ": it has no function " + name + (reason ? std::string(" (") + reason + ")" : std::string()));
}

void stopForMissingLibrary(const Error& error)
{
    logError(error.message + "; the program cannot go on without it");
    std::abort();
}

}
