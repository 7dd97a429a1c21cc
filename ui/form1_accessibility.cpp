// What assistive technology reads from Form1: the channel and column of every row
// control, the channel count with its meaning, the macros by their purpose, and the
// events that keep a screen reader's picture of the controls current.

#include <QAccessible>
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
}

void Form1::AnnounceChannelCount(int count) {
  const QString spoken = ChannelCountSpoken(count);
  Label2->setAccessibleName(spoken);  // raises NameChanged itself
  // A screen reader speaks no change on a label it is not on, and the pressed count
  // button keeps the focus: its description carries the new count. A press that
  // changes nothing (at 0 or 42) is answered as well.
  for (QPushButton* button : Command2) {
    if (button->accessibleDescription() != spoken) {
      button->setAccessibleDescription(spoken);  // raises DescriptionChanged itself
    } else {
      QAccessibleEvent event(button, QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&event);
    }
  }
}
