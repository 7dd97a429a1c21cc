#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QStringList>
#include <QWidget>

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

// The system's colour for three-dimensional surfaces (0x8000000F), read when used.
inline QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

// Back colour of an edit box or drop-down (list included), in every state.
inline void SetBoxColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, colour);
  widget->setPalette(palette);
}

inline QColor BoxColour(const QWidget* widget) {
  return widget->palette().color(QPalette::Base);
}

// Text colour of an edit box while it is enabled; disabled text stays greyed.
inline void SetBoxTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Active, QPalette::Text, colour);
  palette.setColor(QPalette::Inactive, QPalette::Text, colour);
  widget->setPalette(palette);
}

// An opaque label: back colour filled, text colour for every state.
inline void SetLabelColours(QWidget* label, const QColor& back, const QColor& text) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, back);
  palette.setColor(QPalette::WindowText, text);
  label->setPalette(palette);
  label->setAutoFillBackground(true);
}

}  // namespace editor_look
