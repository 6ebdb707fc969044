/*
 * Loads codec libraries at run time with dlopen and hands out tables of pointers to their
 * functions. Every accessor goes through loadedOnce, which opens one library, looks up all the
 * functions its list names and keeps the outcome in static storage. A library thus counts as
 * present only as a whole, and the first outcome, success or failure, holds for the rest of the
 * run. Accessors ending in OrNone pass a null pointer on to the caller, while the others turn it
 * into an Error, so their callers can use the reference without a check.
 */
#include "picturefiles/CodecLibraries.h"

#include <mutex>

#include <dlfcn.h>

#include "core/Error.h"
#include "picturefiles/FormatLibraries.h"

namespace tessarin {

namespace {

// Works for functions and for exported data alike, since dlsym gives the address of either and the
// cast takes on the type of the table's field. On a miss the field is set to null.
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
    // These statics belong to the instantiation, and the types of the two lambdas are part of it.
    // A second call written elsewhere for the same Table would have lambdas of its own, hence a
    // second table and a second start, so each library's call stands in exactly one function.
    static Table table;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [&] {
        // RTLD_NOW makes a library with unresolved functions fail here instead of at some later
        // call. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded afterwards.
        void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        // find runs only with a library to search. It may leave the table partly filled, which no
        // caller sees, because loaded stays false then.
        loaded = library && find(library, table);
        if (loaded)
            start(table);
    });
    // call_once returns only after the one run has finished, also for threads that arrived during
    // it, so loaded and table can be read here without a lock.
    return loaded ? &table : nullptr;
}

} // namespace

// Expects variables called library, table and ok where it is used. The lookup stands before && so
// that it also runs after an earlier miss; with ok first, the remaining fields would be skipped.
// The semicolon is part of the macro because the lists put their entries side by side without one.
#define TESSARIN_FIND_FUNCTION(name) ok = found(library, #name, table.name) && ok;

// heif_init runs as the start step inside call_once, so no caller can get the table before the
// library is initialised. When even one listed function is missing, it is not called at all.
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

// Needs no start step: the table is ready as soon as every function is found.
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

namespace {

// The reference points into loadedOnce's static table and stays valid for the whole run, so
// callers may keep it. Since a failed load is remembered, each further call raises the same error
// without trying the library again.
template <typename Table>
const Table& loadedOrRaise(const Table* table, const char* name, const char* soname) {
    if (table)
        return *table;
    throw Error(ErrorKind::Unsupported,
                QStringLiteral("Die Bibliothek %1 (%2) fehlt auf diesem System")
                    .arg(QLatin1String(name), QLatin1String(soname)));
}

} // namespace

#define TESSARIN_FIND_FUNCTION(name) ok = found(library, #name, table.name) && ok;

// Has no variant that returns null: a caller that can do without the library has to catch the
// Error.
const GiflibFunctions& giflib() {
    return loadedOrRaise(loadedOnce<GiflibFunctions>(
                             TESSARIN_GIFLIB_SONAME,
                             [](void* library, GiflibFunctions& table) {
                                 bool ok = true;
                                 TESSARIN_GIFLIB_FUNCTIONS(TESSARIN_FIND_FUNCTION)
                                 return ok;
                             },
                             [](GiflibFunctions&) {}),
                         "giflib", TESSARIN_GIFLIB_SONAME);
}

const LibtiffFunctions& libtiff() {
    return loadedOrRaise(loadedOnce<LibtiffFunctions>(
                             TESSARIN_LIBTIFF_SONAME,
                             [](void* library, LibtiffFunctions& table) {
                                 bool ok = true;
                                 TESSARIN_LIBTIFF_FUNCTIONS(TESSARIN_FIND_FUNCTION)
                                 return ok;
                             },
                             [](LibtiffFunctions&) {}),
                         "libtiff", TESSARIN_LIBTIFF_SONAME);
}

const Emf2svgFunctions& libemf2svg() {
    return loadedOrRaise(loadedOnce<Emf2svgFunctions>(
                             TESSARIN_EMF2SVG_SONAME,
                             [](void* library, Emf2svgFunctions& table) {
                                 bool ok = true;
                                 TESSARIN_EMF2SVG_FUNCTIONS(TESSARIN_FIND_FUNCTION)
                                 return ok;
                             },
                             [](Emf2svgFunctions&) {}),
                         "libemf2svg", TESSARIN_EMF2SVG_SONAME);
}

// libwebp, libwebpdemux and libwebpmux are three separate libraries with a table each. When
// libwebpmux is missing, only libwebpmux() raises, and the other two go on working.
const LibwebpFunctions& libwebp() {
    return loadedOrRaise(loadedOnce<LibwebpFunctions>(
                             TESSARIN_LIBWEBP_SONAME,
                             [](void* library, LibwebpFunctions& table) {
                                 bool ok = true;
                                 TESSARIN_LIBWEBP_FUNCTIONS(TESSARIN_FIND_FUNCTION)
                                 return ok;
                             },
                             [](LibwebpFunctions&) {}),
                         "libwebp", TESSARIN_LIBWEBP_SONAME);
}

const LibwebpdemuxFunctions& libwebpdemux() {
    return loadedOrRaise(loadedOnce<LibwebpdemuxFunctions>(
                             TESSARIN_LIBWEBPDEMUX_SONAME,
                             [](void* library, LibwebpdemuxFunctions& table) {
                                 bool ok = true;
                                 TESSARIN_LIBWEBPDEMUX_FUNCTIONS(TESSARIN_FIND_FUNCTION)
                                 return ok;
                             },
                             [](LibwebpdemuxFunctions&) {}),
                         "libwebpdemux", TESSARIN_LIBWEBPDEMUX_SONAME);
}

const LibwebpmuxFunctions& libwebpmux() {
    return loadedOrRaise(loadedOnce<LibwebpmuxFunctions>(
                             TESSARIN_LIBWEBPMUX_SONAME,
                             [](void* library, LibwebpmuxFunctions& table) {
                                 bool ok = true;
                                 TESSARIN_LIBWEBPMUX_FUNCTIONS(TESSARIN_FIND_FUNCTION)
                                 return ok;
                             },
                             [](LibwebpmuxFunctions&) {}),
                         "libwebpmux", TESSARIN_LIBWEBPMUX_SONAME);
}

#undef TESSARIN_FIND_FUNCTION

// Written out by hand instead of by a list macro, because the table mixes functions with the
// constants they take. One miss drops the whole table: without kYuvV2020Constants even
// I420ToRGB24Matrix, though found, is not offered.
const LibyuvFunctions& libyuvFunctions() {
    return loadedOrRaise(
        loadedOnce<LibyuvFunctions>(
            TESSARIN_LIBYUV_SONAME,
            [](void* library, LibyuvFunctions& table) {
                // The functions and the tables are C symbols in libyuv's namespace.
                bool ok = found(library, "I420ToRGB24Matrix", table.I420ToRGB24Matrix);
                ok = found(library, "I422ToRGB24Matrix", table.I422ToRGB24Matrix) && ok;
                ok = found(library, "I444ToRGB24Matrix", table.I444ToRGB24Matrix) && ok;
                ok = found(library, "kYuvF709Constants", table.kYuvF709Constants) && ok;
                ok = found(library, "kYuvI601Constants", table.kYuvI601Constants) && ok;
                ok = found(library, "kYuvJPEGConstants", table.kYuvJPEGConstants) && ok;
                ok = found(library, "kYuvV2020Constants", table.kYuvV2020Constants) && ok;
                return ok;
            },
            [](LibyuvFunctions&) {}),
        "libyuv", TESSARIN_LIBYUV_SONAME);
}

// Goes through libheifOrNone() rather than calling loadedOnce itself, so both share one table and
// heif_init runs once.
const LibheifFunctions& libheif() {
    if (const LibheifFunctions* functions = libheifOrNone())
        return *functions;
    throw Error(ErrorKind::Unsupported,
                QStringLiteral("Die Bibliothek libheif (%1) fehlt auf diesem System")
                    .arg(QLatin1String(TESSARIN_LIBHEIF_SONAME)));
}

// Shares libavifOrNone()'s table in the same way, so a pointer from one and a reference from the
// other name the same object.
const LibavifFunctions& libavif() {
    if (const LibavifFunctions* functions = libavifOrNone())
        return *functions;
    throw Error(ErrorKind::Unsupported,
                QStringLiteral("Die Bibliothek libavif (%1) fehlt auf diesem System")
                    .arg(QLatin1String(TESSARIN_LIBAVIF_SONAME)));
}

} // namespace tessarin
