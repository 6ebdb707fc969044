#pragma once

namespace tessarin {

// The application title: the main window's caption and the title of message boxes.
inline constexpr char ApplicationTitle[] = "Tessarin pro";

} // namespace tessarin
