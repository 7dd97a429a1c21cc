// What assistive technology reads from Form1: the channel and column of every row
// control, the channel count with its meaning, the macros by their purpose, and the
// events that keep a screen reader's picture of the controls current.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "accessibility.h"
#include "editor_look.h"
#include "form1.h"

using namespace Qt::StringLiterals;

namespace {

// The three macros as their tiles show them.
const QString kMacroPurpose[kEditorMacros] = {u"Lamp On"_s, u"Lamp Off"_s, u"Reset"_s};

QString ChannelCountSpoken(int count) { return u"DMX channels used: %1"_s.arg(count); }

// Says the count wherever the focus is. Qt 6.4 sends a name or description change to
// AT-SPI without the new text, so Orca says nothing for one; a notification that
// appears it reads out with its name. Zero-size and unpainted: nothing on screen.
class CountNotice : public QWidget {
 public:
  using QWidget::QWidget;
};

QAccessibleInterface* NoticeFactory(const QString& /*className*/, QObject* object) {
  if (auto* notice = dynamic_cast<CountNotice*>(object))
    return new QAccessibleWidget(notice, QAccessible::Notification);
  return nullptr;
}

// A drop-down of the grid and the edit field inside it both say which channel and
// column they are.
void DescribeDropDown(QComboBox* combo, const QString& what) {
  combo->setAccessibleName(what);
  combo->setAccessibleDescription(what);
  if (QLineEdit* edit = combo->lineEdit()) edit->setAccessibleName(what);
  // Qt announces a new text only with a new list entry. The text also changes alone:
  // when code selects the same entry over typed text, and while the user types. Tell
  // the screen reader then too, so that no client keeps a stale value.
  if (QLineEdit* edit = combo->lineEdit()) {
    QObject::connect(edit, &QLineEdit::textChanged, combo,
                     [combo, entry = combo->currentIndex()](const QString& text) mutable {
                       // The list's entry is already updated when the text changes.
                       const int now = combo->currentIndex();
                       if (std::exchange(entry, now) != now) return;
                       QAccessibleValueChangeEvent event(combo, text);
                       QAccessible::updateAccessibility(&event);
                     });
  }
}

}  // namespace

void Form1::DescribeForAccessibility() {
  InstallAccessibilityFactory();
  static const bool noticeFactory = [] {
    QAccessible::installFactory(NoticeFactory);
    return true;
  }();
  (void)noticeFactory;
  for (int i = 0; i < kEditorChannels; ++i) {
    const QString number = editor_look::ChannelNumberText(i);
    DescribeDropDown(Combo_att[i], u"Channel %1 attribute"_s.arg(number));
    DescribeDropDown(Combo_type[i], u"Channel %1 type"_s.arg(number));
    Text1[i]->setAccessibleName(u"Channel %1 ON value"_s.arg(number));
  }
  for (int j = 0; j < kEditorMacros; ++j) {
    Check2[j]->setAccessibleName(kMacroPurpose[j]);
    Text3[j]->setAccessibleName(u"%1 channel"_s.arg(kMacroPurpose[j]));
    Text4[j]->setAccessibleName(u"%1 value"_s.arg(kMacroPurpose[j]));
  }
  Label2->setAccessibleName(ChannelCountSpoken(0));
  for (QPushButton* button : Command2) button->setAccessibleDescription(ChannelCountSpoken(0));
  auto* notice = new CountNotice(Frame2);
  notice->setObjectName(u"countNotice"_s);
  notice->setGeometry(Label2->x(), Label2->y(), 0, 0);
  notice->hide();  // until a count changes while the window is open
}

void Form1::AnnounceChannelCount(int count) {
  const QString spoken = ChannelCountSpoken(count);
  Label2->setAccessibleName(spoken);  // raises NameChanged itself
  // The count buttons say the count when they take the focus.
  for (QPushButton* button : Command2) button->setAccessibleDescription(spoken);
  // Every count set while the window is open is spoken, also a press that changes
  // nothing (at 0 or 42); none while the window is being filled.
  auto* notice = Frame2->findChild<CountNotice*>(u"countNotice"_s, Qt::FindDirectChildrenOnly);
  if (!notice) return;  // the window is still being built
  notice->setAccessibleName(spoken);
  if (!isVisible()) return;
  notice->hide();
  notice->show();  // raises ObjectShow: the screen reader speaks the notice
}
