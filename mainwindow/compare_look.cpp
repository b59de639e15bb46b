#include "mainwindow/compare_look.h"

#include <algorithm>
#include <cmath>

namespace {

// How much of the hue goes into the base: enough to tell the marks apart, little enough that
// the base's contrast with the text survives on either kind of palette.
constexpr double kHueShare = 0.28;
constexpr double kReadableContrast = 4.5;
constexpr int kLighteningSteps = 50;

QColor Hue(TCompareMark mark) {
    switch (mark) {
    case TCompareMark::Same:
        return {46, 160, 67};
    case TCompareMark::Different:
        return {214, 39, 40};
    case TCompareMark::Newer:
        return {31, 119, 220};
    case TCompareMark::OnlyHere:
        return {230, 160, 0};
    }
    return {};
}

QColor Mix(const QColor& a, const QColor& b, double share) {
    const auto channel = [share](int x, int y) {
        return int(std::lround(x * (1.0 - share) + y * share));
    };
    return {channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue())};
}

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

} // namespace

QColor CompareTint(TCompareMark mark, const QPalette& palette) {
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    const QColor mixed = Mix(base, Hue(mark), kHueShare);
    // A hue can pull the base towards the text's lightness (amber on a dark base, green on a
    // cream one): the tint then moves away from the text until it reads as well as text on
    // 4.5:1, or as the palette's own base does where that is less.
    const double wanted = std::min(kReadableContrast, ContrastRatio(text, base));
    const QColor away = Luminance(text) < Luminance(base) ? QColor(Qt::white) : QColor(Qt::black);
    QColor tint = mixed;
    for (int step = 1; step <= kLighteningSteps && ContrastRatio(text, tint) < wanted; ++step)
        tint = Mix(mixed, away, double(step) / kLighteningSteps);
    return tint;
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double x = Luminance(a);
    const double y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
