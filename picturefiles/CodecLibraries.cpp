#include "picturefiles/CodecLibraries.h"

#include <mutex>

#include <dlfcn.h>

#include "core/Error.h"

namespace tessarin {

namespace {

// Looks up every function of table in the library of soname; false when the library or
// a function is missing (the library stays loaded either way: unloading a codec library
// that has started threads is not safe).
template <typename Table, typename Fill> bool load(const char* soname, Table& table, Fill fill) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    return fill(library, table);
}

template <typename Function> bool found(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

#define TESSARIN_FIND_FUNCTION(name) ok = found(library, #name, table.name) && ok;

const LibheifFunctions* libheifOrNone() {
    static LibheifFunctions table;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded = load(TESSARIN_LIBHEIF_SONAME, table, [](void* library, LibheifFunctions& table) {
            bool ok = true;
            TESSARIN_LIBHEIF_FUNCTIONS(TESSARIN_FIND_FUNCTION)
            return ok;
        });
        // Reference counted by the library; the program keeps it for its whole run.
        if (loaded)
            table.heif_init(nullptr);
    });
    return loaded ? &table : nullptr;
}

const LibavifFunctions* libavifOrNone() {
    static LibavifFunctions table;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded = load(TESSARIN_LIBAVIF_SONAME, table, [](void* library, LibavifFunctions& table) {
            bool ok = true;
            TESSARIN_LIBAVIF_FUNCTIONS(TESSARIN_FIND_FUNCTION)
            return ok;
        });
    });
    return loaded ? &table : nullptr;
}

#undef TESSARIN_FIND_FUNCTION

const LibheifFunctions& libheif() {
    if (const LibheifFunctions* functions = libheifOrNone())
        return *functions;
    throw Error(QStringLiteral("Die Bibliothek libheif (%1) fehlt auf diesem System")
                    .arg(QLatin1String(TESSARIN_LIBHEIF_SONAME)));
}

const LibavifFunctions& libavif() {
    if (const LibavifFunctions* functions = libavifOrNone())
        return *functions;
    throw Error(QStringLiteral("Die Bibliothek libavif (%1) fehlt auf diesem System")
                    .arg(QLatin1String(TESSARIN_LIBAVIF_SONAME)));
}

} // namespace tessarin
