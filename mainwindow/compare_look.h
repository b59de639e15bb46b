#pragma once
// The colours of the compare marks: each mark's hue mixed into the list's own base colour, so
// that the list's text stays readable on a light palette and on a dark one alike.

#include "mainwindow/compare.h"

#include <QColor>
#include <QPalette>

// The background of an entry marked `mark` in a list drawn with `palette`: the mark's hue mixed
// into the palette's Base, moved away from its Text where the mix would read worse than 4.5:1
// (or than the palette's own Text on Base, where that is lower).
QColor CompareTint(TCompareMark mark, const QPalette& palette);

// The contrast ratio of two colours (1 to 21) by their relative luminance, as the web's
// accessibility rules measure it; text wants at least 4.5.
double ContrastRatio(const QColor& a, const QColor& b);
