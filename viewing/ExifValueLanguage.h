#pragma once

namespace tessarin {

// The metadata library words some values itself ("inch", "top, left", "Normal
// program"); it looks them up in its message catalogue. This makes the lookups German,
// whatever language and locale the process runs in: the catalogue's German texts, as
// UTF-8. Call it once at start, before the first picture's metadata is read (values
// already read keep their words).
//
// Returns whether the German texts are found (false when the catalogue is not
// installed: the values then stay English).
bool useGermanExifValueTexts();

} // namespace tessarin
