#pragma once

class QScrollArea;
class QWidget;

/// Scrolls `area` so that `child` shows (QScrollArea::ensureWidgetVisible with these margins) once
/// the layout work already queued has run: a child just shown, hidden or resized has its place only
/// then. The caller's step ends first, with no events handled in its middle; nothing happens when
/// the area or the child is gone by then.
void ensureVisibleWhenLaidOut(QScrollArea *area, QWidget *child, int xMargin, int yMargin);
