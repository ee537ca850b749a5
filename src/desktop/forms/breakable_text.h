#pragma once

#include <QString>

namespace ov {

// Qt wraps a text only where a word ends: a long run without a space (a URL
// in the log, a name of a thousand bytes) stays one line as wide as itself,
// and whatever shows it grows past the screen. This gives every such run a
// zero-width space after each of its characters, so that it wraps anywhere,
// while shorter words keep wrapping whole. The text looks the same.
QString breakable_text(const QString& text);

// The text of a tooltip that wraps within the screen and shows exactly what
// it is given: rich text (Qt wraps only those) in which the text, escaped,
// is breakable as above.
QString plain_tooltip(const QString& text);

}  // namespace ov
