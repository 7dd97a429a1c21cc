#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <array>

#include "editor_widgets.h"

// Fonts, colours and twip geometry shared by the editor window's layout and editing
// code. Positions are designed in twips; 15 twips make one device-independent pixel.
namespace editor_look {

using namespace Qt::StringLiterals;

constexpr int Px(int twips) { return twips / 15; }

constexpr QRect TwipRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

// "Arial" resolves to a metric-compatible face where Arial itself is missing.
inline QFont ArialFont(bool bold = false) {
  QFont font;
  font.setFamilies({u"Arial"_s, u"Liberation Sans"_s});
  font.setPointSize(9);
  font.setBold(bold);
  return font;
}

// The channel numbers' Chinese system face, with the faces that stand in for it.
inline QFont SongFont(bool bold = false) {
  QFont font;
  font.setFamilies({u"宋体"_s, u"SimSun"_s, u"WenQuanYi Micro Hei"_s});
  font.setPointSize(9);
  font.setBold(bold);
  return font;
}

// A channel row's number as the grid and the messages show it: "01" to "42".
inline QString ChannelNumberText(int row) { return u"%1"_s.arg(row + 1, 2, 10, QLatin1Char('0')); }

// Colours set at run time, as 0x00BBGGRR values are written.
inline const QColor kLightGreen(0xC0, 0xFF, 0xC0);  // 0xC0FFC0: type drop-down enabled
inline const QColor kWhite(0xFF, 0xFF, 0xFF);       // 0xFFFFFF: value boxes enabled

// Design colours of the fixed layout.
inline const QColor kOrange(0xFF, 0x80, 0x00);      // macro tiles, name and macro channel text
inline const QColor kPeach(0xFF, 0xC0, 0x80);       // the fixture panel's captions
inline const QColor kDarkText(0x40, 0x40, 0x40);    // help line back, caption text
inline const QColor kGrey(0x80, 0x80, 0x80);        // header bars, dividers
inline const QColor kPaleGrey(0xE0, 0xE0, 0xE0);    // header bar text
inline const QColor kRed(0xFF, 0x00, 0x00);         // channel count display
inline const QColor kDarkRed(0xC0, 0x00, 0x00);     // channel numbers
inline const QColor kPaleYellow(0xFF, 0xFF, 0xC0);  // attribute drop-downs

// The system's colour for three-dimensional surfaces (0x8000000F), read when used.
inline QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

// ---- Readable in any desktop theme ----
// A back colour the layout fixes says nothing about the theme's text colour: a dark
// theme's light text would vanish on the pale boxes. So whenever a back colour is set,
// the text colour is set with it, by WCAG 2 contrast ratios.
constexpr double kReadableContrast = 4.5;  // text the user reads
constexpr double kGreyedContrast = 3.0;    // disabled text: dimmed, still legible

// The sRGB transfer curve for the 256 channel values, worked out by the compiler:
// x^2.4 as x^2 times the fifth root of x^2 (Newton's method). Calling std::pow at run time
// pulled the maths library's pages into memory at every start for a few colours.
constexpr double FifthRoot(double a) {
  double y = 1.0;
  for (int k = 0; k < 60; ++k) y = (4.0 * y + a / (y * y * y * y)) / 5.0;
  return y;
}

inline constexpr std::array<double, 256> kLinearChannel = [] {
  std::array<double, 256> table{};
  for (int value = 0; value < 256; ++value) {
    const double c = value / 255.0;
    const double x = (c + 0.055) / 1.055;
    table[value] = c <= 0.04045 ? c / 12.92 : x * x * FifthRoot(x * x);
  }
  return table;
}();
static_assert(kLinearChannel[0] == 0.0 && kLinearChannel[255] > 0.999999 &&
              kLinearChannel[255] < 1.000001);
static_assert(kLinearChannel[128] > 0.215860 && kLinearChannel[128] < 0.215861);  // sRGB 128

// Relative luminance, 0 for black to 1 for white.
inline double Luminance(const QColor& colour) {
  return 0.2126 * kLinearChannel[colour.red()] + 0.7152 * kLinearChannel[colour.green()] +
         0.0722 * kLinearChannel[colour.blue()];
}

// 1 (no contrast) to 21 (black on white).
inline double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Black or white, whichever stands out more against colour.
inline QColor Opposite(const QColor& colour) {
  return ContrastRatio(Qt::black, colour) >= ContrastRatio(Qt::white, colour) ? QColor(Qt::black)
                                                                              : QColor(Qt::white);
}

// Text for a back colour: the theme's own colour while it reads on it, else black or
// white. Never a tint in between, which would look disabled.
inline QColor TextOn(const QColor& back, const QColor& themeText) {
  return ContrastRatio(themeText, back) >= kReadableContrast ? themeText : Opposite(back);
}

// colour itself when it contrasts with other by ratio; else colour moved towards black
// or white just as far as that takes. Keeps a theme's tint where it can.
inline QColor ContrastingWith(const QColor& colour, const QColor& other, double ratio) {
  if (ContrastRatio(colour, other) >= ratio) return colour;
  const QColor end = Opposite(other);
  constexpr int kSteps = 64;
  for (int step = 1; step < kSteps; ++step) {
    const double t = double(step) / kSteps;
    // Rounded half up; the values are never negative.
    const auto mix = [t](int from, int to) { return int(from + (to - from) * t + 0.5); };
    const QColor mixed(mix(colour.red(), end.red()), mix(colour.green(), end.green()),
                       mix(colour.blue(), end.blue()));
    if (ContrastRatio(mixed, other) >= ratio) return mixed;
  }
  return end;
}

// A text colour the layout fixes for a box; its back colour then leaves it alone.
inline constexpr char kFixedTextProperty[] = "varekFixedText";

// Back colour of an edit box or drop-down (list included), in every state, and text
// that reads on it. On the system's button face the text follows the system's button
// text, as on any other control of that colour; on a colour of the layout's own, the
// theme's text where it reads, else black or white. A text colour the layout fixes
// (SetBoxTextColour) stays; disabled text is the system's greyed text, kept legible.
inline void SetBoxColour(QWidget* widget, const QColor& colour) {
  const QPalette system = QApplication::palette();
  const QPalette::ColorRole themeText =
      colour == system.color(QPalette::Button) ? QPalette::ButtonText : QPalette::Text;
  const QVariant fixedText = widget->property(kFixedTextProperty);

  const QColor onActive = TextOn(colour, system.color(QPalette::Active, themeText));
  const QColor onInactive = TextOn(colour, system.color(QPalette::Inactive, themeText));
  const QColor greyed =
      ContrastingWith(system.color(QPalette::Disabled, themeText), colour, kGreyedContrast);

  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, colour);
  const bool fixed = fixedText.isValid();
  palette.setColor(QPalette::Active, QPalette::Text, fixed ? fixedText.value<QColor>() : onActive);
  palette.setColor(QPalette::Inactive, QPalette::Text,
                   fixed ? fixedText.value<QColor>() : onInactive);
  palette.setColor(QPalette::Disabled, QPalette::Text, greyed);
  // Colours the box already has, set by an earlier call: nothing to resolve or send.
  const QPalette& current = widget->palette();
  if (palette != current || palette.resolveMask() != current.resolveMask())
    widget->setPalette(palette);
}

inline QColor BoxColour(const QWidget* widget) { return widget->palette().color(QPalette::Base); }

// Text colour of an edit box while it is enabled; disabled text stays greyed.
inline void SetBoxTextColour(QWidget* widget, const QColor& colour) {
  widget->setProperty(kFixedTextProperty, colour);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Active, QPalette::Text, colour);
  palette.setColor(QPalette::Inactive, QPalette::Text, colour);
  widget->setPalette(palette);
}

// An opaque label: back colour filled, text colour for every state. The label paints
// the back colour itself.
inline void SetLabelColours(FilledLabel* label, const QColor& back, const QColor& text) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, back);
  palette.setColor(QPalette::WindowText, text);
  label->setPalette(palette);
}

// A label in the system's button colours, its text kept readable.
inline void SetFaceLabelColours(FilledLabel* label) {
  const QColor face = ButtonFace();
  SetLabelColours(label, face, TextOn(face, QApplication::palette().color(QPalette::ButtonText)));
}

// A label whose text colour the layout fixes on the system's button face: the face,
// or where a theme's face is too close to the text, the nearest one that is not.
inline void SetFaceLabelColours(FilledLabel* label, const QColor& text) {
  SetLabelColours(label, ContrastingWith(ButtonFace(), text, kReadableContrast), text);
}

}  // namespace editor_look
