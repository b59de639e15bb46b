#include "mainwindow/compare_look.h"

#include <cmath>

namespace {

// How much of the hue goes into the base: enough to tell the marks apart, little enough that
// the base's contrast with the text survives on either kind of palette.
constexpr double kHueShare = 0.28;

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

int Mix(int base, int hue) {
    return int(std::lround(base * (1.0 - kHueShare) + hue * kHueShare));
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
    const QColor hue = Hue(mark);
    return {Mix(base.red(), hue.red()), Mix(base.green(), hue.green()),
            Mix(base.blue(), hue.blue())};
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double x = Luminance(a);
    const double y = Luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
