#pragma once

#include <functional>

#include <QString>

namespace tessarin {

// The shortened form in which the batch wizard's folder fields show a long path while
// they do not have the focus: leading folders are replaced by "..." one at a time until
// the text is no wider than limit (as width measures it) or nothing is left to cut.
// The last name always stays. A drive ("X:" at the start) is cut last.
QString ShortenPath(const QString& path, int limit,
                    const std::function<int(const QString&)>& width);

} // namespace tessarin
