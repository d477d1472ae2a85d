/*
 * Loads libcrypto once per process, keeping its function table or the load's error.
 */
#include "platform/core/CryptoLibrary.h"

namespace montrelle {

const ErrorOr<CryptoLibrary>& CryptoLibrary::shared()
{
    // Loaded on first call, once and thread-safely; a failure is kept, not retried.
    static const ErrorOr<CryptoLibrary> loaded = MONTRELLE_LOAD_SHARED_LIBRARY(CryptoLibrary, Soname, MONTRELLE_LIBCRYPTO_FUNCTIONS);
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
