// The editor's colours under a dark and under the default light desktop palette: each
// text reads on the back colour it is drawn on, the colours the layout fixes stay what
// they are, and what the layout leaves to the system follows the system.

#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>

#include "tst_form1_helpers.h"

using namespace Qt::StringLiterals;
using namespace form1_test;

using WidgetOf = std::function<QWidget*(Form1&)>;
Q_DECLARE_METATYPE(WidgetOf)

namespace {

// WCAG 2 relative luminance and contrast ratio, from their definitions.
double Linear(int value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
  return 0.2126 * Linear(colour.red()) + 0.7152 * Linear(colour.green()) +
         0.0722 * Linear(colour.blue());
}

double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kReadable = 4.5;  // text the user reads
constexpr double kGreyed = 3.0;    // disabled text: dimmed, still legible

// A dark desktop palette like GTK's Adwaita dark: text in boxes white, other text
// #EEEEEC; the greyed text of boxes and of buttons differs, so that a test tells which
// one a control follows.
QPalette DarkPalette() {
  QPalette palette;
  const QColor window(0x35, 0x35, 0x35);
  const QColor base(0x2A, 0x2A, 0x2A);
  const QColor foreground(0xEE, 0xEE, 0xEC);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, foreground);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::ButtonText, foreground);
  palette.setColor(QPalette::BrightText, Qt::red);
  palette.setColor(QPalette::Light, QColor(0x4A, 0x4A, 0x4A));
  palette.setColor(QPalette::Midlight, QColor(0x3F, 0x3F, 0x3F));
  palette.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x24));
  palette.setColor(QPalette::Dark, QColor(0x1B, 0x1B, 0x1B));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9E));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, window);
  palette.setColor(QPalette::ToolTipText, foreground);
  palette.setColor(QPalette::PlaceholderText, QColor(0x7F, 0x7F, 0x7F));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7F, 0x7F, 0x7F));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x8B, 0x8E, 0x8F));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8B, 0x8E, 0x8F));
  return palette;
}

// The application palette for one test, put back afterwards.
class PaletteScope {
 public:
  explicit PaletteScope(const QPalette& palette) : saved_(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~PaletteScope() { QApplication::setPalette(saved_); }

 private:
  QPalette saved_;
};

// The editor as a user leaves it: row 0 Shutter (type and ON value enabled), row 1 Pan
// (both disabled), macro 1 switched on, macro 2 off, a name typed, the focus in the
// name box.
bool PrepareEditor(Form1& w) {
  w.Form_Load();
  if (!ShowAndActivate(w)) return false;
  PressPlus(w, 2);
  if (!PickFromList(w.Combo_att[0], 4) || !PickFromList(w.Combo_att[1], 5)) return false;
  QTest::mouseClick(w.Check2[0], Qt::LeftButton);
  w.Text3[0]->setText(u"12"_s);
  w.Text4[0]->setText(u"200"_s);
  w.Text2->setText(u"SPOT"_s);
  w.Text2->setFocus(Qt::TabFocusReason);
  return w.Combo_type[0]->isEnabled() && !w.Combo_type[1]->isEnabled() && w.Text4[0]->isEnabled() &&
         !w.Text4[1]->isEnabled() && w.Text2->hasFocus();
}

QString Describe(const QColor& text, const QColor& back) {
  return u"%1 on %2: %3:1"_s.arg(text.name(), back.name()).arg(Contrast(text, back), 0, 'f', 2);
}

// Where a control's text is drawn, in the client area's coordinates: inside a box's
// frame, the field of a drop-down, the whole of a label.
QRect TextArea(Form1& w, QWidget* widget) {
  QWidget* client = w.centralWidget();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QLineEdit* field = combo->lineEdit();
    return QRect(field->mapTo(client, QPoint(0, 0)), field->size());
  }
  const QRect whole(widget->mapTo(client, QPoint(0, 0)), widget->size());
  if (qobject_cast<QLineEdit*>(widget)) return whole.adjusted(3, 3, -3, -3);
  return whole;
}

}  // namespace

class TestForm1Theme : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { systemPalette_ = QApplication::palette(); }
  void init() { ResetGlobals(); }

  void textColours_data();
  void textColours();
  void textPixels_data();
  void textPixels();

 private:
  void AddPaletteRows(const std::function<void(const char*, const QPalette&)>& add);
  QPalette systemPalette_;
};

void TestForm1Theme::AddPaletteRows(const std::function<void(const char*, const QPalette&)>& add) {
  add("dark", DarkPalette());
  add("light", systemPalette_);
}

void TestForm1Theme::textColours_data() {
  QTest::addColumn<QPalette>("palette");
  QTest::addColumn<WidgetOf>("widget");
  QTest::addColumn<QPalette::ColorRole>("backRole");
  QTest::addColumn<QPalette::ColorRole>("textRole");
  // An invalid back colour: the system's button face (or, under a text colour the
  // layout fixes, a face near it that the text reads on).
  QTest::addColumn<QColor>("back");
  // An invalid text colour: the system's colour of systemText where it reads on the
  // back colour, else one that does.
  QTest::addColumn<QColor>("text");
  QTest::addColumn<QPalette::ColorRole>("systemText");
  // 0: both colours are the layout's own; they must stay exactly as they are.
  QTest::addColumn<double>("minimum");

  const QColor system;
  // The layout's colours as the product defines them.
  const QColor& paleYellow = editor_look::kPaleYellow;
  const QColor& lightGreen = editor_look::kLightGreen;
  const QColor& white = editor_look::kWhite;
  const QColor& orange = editor_look::kOrange;
  const QColor& darkGrey = editor_look::kDarkText;
  const QColor& grey = editor_look::kGrey;
  const QColor& paleGrey = editor_look::kPaleGrey;
  const auto box = [](WidgetOf w) { return w; };
  constexpr auto Base = QPalette::Base;
  constexpr auto Text = QPalette::Text;
  constexpr auto ButtonText = QPalette::ButtonText;
  constexpr auto Window = QPalette::Window;
  constexpr auto WindowText = QPalette::WindowText;

  AddPaletteRows([&](const char* theme, const QPalette& palette) {
    const auto row = [&](const char* what) {
      QTestData& data = QTest::newRow(
          qPrintable(u"%1: %2"_s.arg(QLatin1StringView(theme), QLatin1StringView(what))));
      data << palette;
      return &data;
    };
    *row("attribute drop-down, pale yellow") << box([](Form1& w) { return w.Combo_att[0]; }) << Base
                                             << Text << paleYellow << system << Text << kReadable;
    *row("attribute list, pale yellow")
        << box([](Form1& w) { return w.Combo_att[0]->view(); }) << Base << Text << paleYellow
        << system << Text << kReadable;
    *row("enabled type drop-down, light green")
        << box([](Form1& w) { return w.Combo_type[0]; }) << Base << Text << lightGreen << system
        << Text << kReadable;
    *row("disabled type drop-down, button face")
        << box([](Form1& w) { return w.Combo_type[1]; }) << Base << Text << system << system
        << ButtonText << kGreyed;
    *row("enabled ON box, white") << box([](Form1& w) { return w.Text1[0]; }) << Base << Text
                                  << white << system << Text << kReadable;
    *row("disabled ON box, button face") << box([](Form1& w) { return w.Text1[1]; }) << Base << Text
                                         << system << system << ButtonText << kGreyed;
    *row("enabled macro value box, white") << box([](Form1& w) { return w.Text4[0]; }) << Base
                                           << Text << white << system << Text << kReadable;
    *row("disabled macro value box, button face")
        << box([](Form1& w) { return w.Text4[1]; }) << Base << Text << system << system
        << ButtonText << kGreyed;
    *row("disabled macro channel box, button face")
        << box([](Form1& w) { return w.Text3[1]; }) << Base << Text << system << system
        << ButtonText << kGreyed;
    *row("channel number, the layout's dark red")
        << box([](Form1& w) { return w.Label_ch[0]; }) << Window << WindowText << system
        << editor_look::kDarkRed << WindowText << kReadable;
    *row("MACRO label, button face") << box([](Form1& w) { return w.Label5[0]; }) << Window
                                     << WindowText << system << system << ButtonText << kReadable;
    *row("help line, the layout's white on dark grey")
        << box([](Form1& w) { return w.Label1; }) << Window << WindowText << darkGrey << white
        << WindowText << kReadable;
    *row("kind caption, the layout's dark grey on peach")
        << box([](Form1& w) { return w.Label3[0]; }) << Window << WindowText << editor_look::kPeach
        << darkGrey << WindowText << kReadable;
    // The layout's own pairs below lie under 4.5:1 in any theme; they stay as designed.
    *row("name box, the layout's orange on white")
        << box([](Form1& w) { return w.Text2; }) << Base << Text << white << orange << Text << 0.0;
    *row("enabled macro channel box, the layout's orange on white")
        << box([](Form1& w) { return w.Text3[0]; }) << Base << Text << white << orange << Text
        << 0.0;
    *row("channel count, the layout's white on red")
        << box([](Form1& w) { return w.Label2; }) << Window << WindowText << editor_look::kRed
        << white << WindowText << 0.0;
    *row("header bar, the layout's pale grey on grey")
        << box([](Form1& w) { return w.Label4[0]; }) << Window << WindowText << grey << paleGrey
        << WindowText << 0.0;
    *row("macro tile, the layout's white on orange")
        << box([](Form1& w) { return w.Label4[4]; }) << Window << WindowText << orange << white
        << WindowText << 0.0;
    *row("macro fields tile, the layout's pale grey on grey")
        << box([](Form1& w) { return w.Label4[3]; }) << Window << WindowText << grey << paleGrey
        << WindowText << 0.0;
  });
}

void TestForm1Theme::textColours() {
  QFETCH(QPalette, palette);
  QFETCH(WidgetOf, widget);
  QFETCH(QPalette::ColorRole, backRole);
  QFETCH(QPalette::ColorRole, textRole);
  QFETCH(QColor, back);
  QFETCH(QColor, text);
  QFETCH(QPalette::ColorRole, systemText);
  QFETCH(double, minimum);

  PaletteScope scope(palette);
  Form1 w;
  QVERIFY(PrepareEditor(w));
  QWidget* control = widget(w);
  const QPalette::ColorGroup group = control->isEnabled() ? QPalette::Active : QPalette::Disabled;
  const QColor shownBack = control->palette().color(group, backRole);
  const QColor shownText = control->palette().color(group, textRole);

  const QColor face = palette.color(QPalette::Button);
  if (back.isValid())
    QCOMPARE(shownBack.name(), back.name());
  else if (!text.isValid() || Contrast(text, face) >= minimum)
    QCOMPARE(shownBack.name(), face.name());

  const QColor preferred = palette.color(group, systemText);
  if (text.isValid())
    QCOMPARE(shownText.name(), text.name());
  else if (Contrast(preferred, shownBack) >= minimum)
    QCOMPARE(shownText.name(), preferred.name());

  QVERIFY2(Contrast(shownText, shownBack) >= minimum, qPrintable(Describe(shownText, shownBack)));
}

void TestForm1Theme::textPixels_data() {
  QTest::addColumn<QPalette>("palette");
  QTest::addColumn<WidgetOf>("widget");
  QTest::addColumn<QPalette::ColorRole>("backRole");
  QTest::addColumn<double>("minimum");

  AddPaletteRows([&](const char* theme, const QPalette& palette) {
    const auto row = [&](const char* what) {
      QTestData& data = QTest::newRow(
          qPrintable(u"%1: %2"_s.arg(QLatin1StringView(theme), QLatin1StringView(what))));
      data << palette;
      return &data;
    };
    *row("attribute drop-down") << WidgetOf([](Form1& w) { return w.Combo_att[0]; })
                                << QPalette::Base << kReadable;
    *row("enabled type drop-down")
        << WidgetOf([](Form1& w) { return w.Combo_type[0]; }) << QPalette::Base << kReadable;
    *row("enabled ON box") << WidgetOf([](Form1& w) { return w.Text1[0]; }) << QPalette::Base
                           << kReadable;
    *row("disabled ON box") << WidgetOf([](Form1& w) { return w.Text1[1]; }) << QPalette::Base
                            << kGreyed;
    *row("enabled macro value box")
        << WidgetOf([](Form1& w) { return w.Text4[0]; }) << QPalette::Base << kReadable;
    *row("channel number") << WidgetOf([](Form1& w) { return w.Label_ch[0]; }) << QPalette::Window
                           << kReadable;
    *row("MACRO label") << WidgetOf([](Form1& w) { return w.Label5[0]; }) << QPalette::Window
                        << kReadable;
  });
}

void TestForm1Theme::textPixels() {
  QFETCH(QPalette, palette);
  QFETCH(WidgetOf, widget);
  QFETCH(QPalette::ColorRole, backRole);
  QFETCH(double, minimum);

  PaletteScope scope(palette);
  Form1 w;
  QVERIFY(PrepareEditor(w));
  QWidget* control = widget(w);
  const QImage image = w.centralWidget()->grab().toImage();
  const QRect area = TextArea(w, control);
  QVERIFY(image.rect().contains(area));

  // The commonest colour of the area is its back colour; the text's strongest pixel
  // must stand out from it.
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
  const auto commonest = std::max_element(counts.cbegin(), counts.cend());
  const QColor back = QColor::fromRgb(commonest.key());
  const QPalette::ColorGroup group = control->isEnabled() ? QPalette::Active : QPalette::Disabled;
  QCOMPARE(back.name(), control->palette().color(group, backRole).name());
  QColor strongest = back;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    const QColor colour = QColor::fromRgb(it.key());
    if (Contrast(colour, back) > Contrast(strongest, back)) strongest = colour;
  }
  QVERIFY2(Contrast(strongest, back) >= minimum, qPrintable(Describe(strongest, back)));
}

QTEST_MAIN(TestForm1Theme)
#include "tst_form1_theme.moc"
