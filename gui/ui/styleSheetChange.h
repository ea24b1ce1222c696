#pragma once

class QString;
class QWidget;

/// Gives widget the style sheet unless it has that one already. Setting a style sheet polishes the
/// widget and all its children again even when the text is the same; tiles set theirs on every
/// resize and swatches on every refresh. A property the sheet selects on is polished by whoever
/// changes it.
void setChangedStyleSheet(QWidget *widget, const QString &sheet);
