#include "platform/core/CryptoLibrary.h"

namespace montrelle {

namespace {

ErrorOr<CryptoLibrary> loadCryptoLibrary()
{
    SharedLibrary library = MONTRELLE_TRY(SharedLibrary::open(CryptoLibrary::Soname));
    CryptoLibrary crypto;
#define MONTRELLE_RESOLVE(name) MONTRELLE_TRY(library.resolve(crypto.name, #name));
    MONTRELLE_LIBCRYPTO_FUNCTIONS(MONTRELLE_RESOLVE)
#undef MONTRELLE_RESOLVE
    return crypto;
}

}

const ErrorOr<CryptoLibrary>& CryptoLibrary::shared()
{
    static const ErrorOr<CryptoLibrary> loaded = loadCryptoLibrary();
    return loaded;
}

const CryptoLibrary& CryptoLibrary::required()
{
    const ErrorOr<CryptoLibrary>& loaded = shared();
    if (loaded.isError()) [[unlikely]]
        stopForMissingLibrary(loaded.error());
    return *loaded;
}

}
