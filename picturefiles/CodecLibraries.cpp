#include "picturefiles/CodecLibraries.h"

#include <mutex>

#include <dlfcn.h>

#include "core/Error.h"

namespace tessarin {

namespace {

template <typename Function> bool found(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The table of Table's functions, looked up once in the library of soname by find(library,
// table), then start(table); none when the library or a function is missing (the library
// stays loaded either way: unloading a codec library that has started threads is not
// safe). One table per instantiation, so per library.
template <typename Table, typename Find, typename Start>
const Table* loadedOnce(const char* soname, Find find, Start start) {
    static Table table;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [&] {
        void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        loaded = library && find(library, table);
        if (loaded)
            start(table);
    });
    return loaded ? &table : nullptr;
}

} // namespace

#define TESSARIN_FIND_FUNCTION(name) ok = found(library, #name, table.name) && ok;

const LibheifFunctions* libheifOrNone() {
    return loadedOnce<LibheifFunctions>(
        TESSARIN_LIBHEIF_SONAME,
        [](void* library, LibheifFunctions& table) {
            bool ok = true;
            TESSARIN_LIBHEIF_FUNCTIONS(TESSARIN_FIND_FUNCTION)
            return ok;
        },
        // Reference counted by the library; the program keeps it for its whole run.
        [](LibheifFunctions& table) { table.heif_init(nullptr); });
}

const LibavifFunctions* libavifOrNone() {
    return loadedOnce<LibavifFunctions>(
        TESSARIN_LIBAVIF_SONAME,
        [](void* library, LibavifFunctions& table) {
            bool ok = true;
            TESSARIN_LIBAVIF_FUNCTIONS(TESSARIN_FIND_FUNCTION)
            return ok;
        },
        [](LibavifFunctions&) {});
}

#undef TESSARIN_FIND_FUNCTION

const LibheifFunctions& libheif() {
    if (const LibheifFunctions* functions = libheifOrNone())
        return *functions;
    throw Error(ErrorKind::Unsupported,
                QStringLiteral("Die Bibliothek libheif (%1) fehlt auf diesem System")
                    .arg(QLatin1String(TESSARIN_LIBHEIF_SONAME)));
}

const LibavifFunctions& libavif() {
    if (const LibavifFunctions* functions = libavifOrNone())
        return *functions;
    throw Error(ErrorKind::Unsupported,
                QStringLiteral("Die Bibliothek libavif (%1) fehlt auf diesem System")
                    .arg(QLatin1String(TESSARIN_LIBAVIF_SONAME)));
}

} // namespace tessarin
