// What assistive technology reads from Form1: the channel and column of every row
// control, the channel count with its meaning, the macros by their purpose, the results
// of the commands, where the focus goes after a command, and the events that keep a
// screen reader's picture of the controls current.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QPointer>
#include <QTimer>
#include <functional>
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
// column they are; an attribute drop-down's description says more (RowDescription).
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

// Tells the window when a row's type or ON box changes in a way its attribute
// drop-down's description says: its text, or whether it is fixed.
class RowWatch : public QObject {
 public:
  RowWatch(QObject* parent, std::function<void()> changed)
      : QObject(parent), changed_(std::move(changed)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) changed_();
    return false;
  }

 private:
  std::function<void()> changed_;
};

}  // namespace

void Form1::DescribeForAccessibility() {
  InstallAccessibilityFactory();
  static const bool noticeFactory = [] {
    QAccessible::installFactory(NoticeFactory);
    return true;
  }();
  (void)noticeFactory;
  // The channel rows are described as they are made (DescribeRowForAccessibility).
  // The name box: its caption labels it, and its limit is said.
  Label3[1]->setBuddy(Text2);
  Text2->setAccessibleDescription(u"At most 8 characters"_s);
  // What each button really controls: the count buttons the count, Reset and Make
  // Library File no control of their own (they act on the whole definition).
  for (QPushButton* button : Command2) SetControlledObjects(button, {Label2});
  SetControlledObjects(Command3, {});
  SetControlledObjects(Command1, {});
  for (int j = 0; j < kEditorMacros; ++j) {
    Check2[j]->setAccessibleName(kMacroPurpose[j]);
    Text3[j]->setAccessibleName(u"%1 channel"_s.arg(kMacroPurpose[j]));
    Text4[j]->setAccessibleName(u"%1 value"_s.arg(kMacroPurpose[j]));
  }
  Label2->setAccessibleName(ChannelCountSpoken(0));
  for (QPushButton* button : Command2) button->setAccessibleDescription(ChannelCountSpoken(0));
  // One notice for every spoken result; its name is what it says.
  auto* notice = new CountNotice(Frame2);
  notice->setObjectName(u"countNotice"_s);
  notice->setGeometry(Label2->x(), Label2->y(), 0, 0);
  notice->hide();  // until a count changes while the window is open
}

void Form1::DescribeRowForAccessibility(int i) {
  const QString number = editor_look::ChannelNumberText(i);
  DescribeDropDown(Combo_att[i], u"Channel %1 attribute"_s.arg(number));
  DescribeDropDown(Combo_type[i], u"Channel %1 type"_s.arg(number));
  Text1[i]->setAccessibleName(u"Channel %1 ON value"_s.arg(number));
  const auto describe = [this, i] { DescribeRow(i); };
  connect(Combo_type[i], &QComboBox::editTextChanged, this, describe);
  connect(Text1[i], &QLineEdit::textChanged, this, describe);
  auto* watch = new RowWatch(Combo_att[i], describe);
  Combo_type[i]->installEventFilter(watch);
  Text1[i]->installEventFilter(watch);
  DescribeRow(i);
}

void Form1::AnnounceChannelCount(int count) {
  const QString spoken = ChannelCountSpoken(count);
  Label2->setAccessibleName(spoken);  // raises NameChanged itself
  // The count buttons say the count when they take the focus.
  for (QPushButton* button : Command2) button->setAccessibleDescription(spoken);
  // Every count set while the window is open is spoken, also a press that changes
  // nothing (at 0 or 42); none while the window is being filled.
  Announce(spoken);
}

void Form1::Announce(const QString& text) {
  auto* notice = Frame2->findChild<CountNotice*>(u"countNotice"_s, Qt::FindDirectChildrenOnly);
  if (!notice) return;  // the window is still being built
  notice->setAccessibleName(text);
  if (!isVisible()) return;
  if (commandDepth_ > 0) {
    announcementPending_ = true;
    return;
  }
  notice->hide();
  notice->show();  // raises ObjectShow: the screen reader speaks the notice
}

QString Form1::RowDescription(int row) const {
  const auto fixed = [](const QWidget* box) {
    return box->testAttribute(Qt::WA_ForceDisabled) ? u", fixed"_s : QString();
  };
  const QString type = Combo_type[row]->currentText().trimmed();
  const QString on = Text1[row]->text();
  return u"Channel %1 attribute; type %2%3; ON value %4%5"_s.arg(
      editor_look::ChannelNumberText(row), type.isEmpty() ? u"none"_s : type,
      fixed(Combo_type[row]), on.isEmpty() ? u"empty"_s : on, fixed(Text1[row]));
}

void Form1::DescribeRow(int row) {
  if (closing_ || !RowMade(row)) return;
  const QString description = RowDescription(row);
  // Set only when it changes: each setting is an event a screen reader works through.
  if (Combo_att[row]->accessibleDescription() != description)
    Combo_att[row]->setAccessibleDescription(description);
}

void Form1::DescribeListEntries() {
  for (QStandardItemModel* list : {attributeList_, typeList_}) {
    const int count = list->rowCount();
    // No view shows this role: nobody need hear of the change, and 84 drop-downs would.
    const QSignalBlocker quiet(list);
    for (int k = 0; k < count; ++k) {
      QStandardItem* entry = list->item(k);
      entry->setData(u"%1 %2 of %3"_s.arg(entry->text().trimmed()).arg(k + 1).arg(count),
                     Qt::AccessibleTextRole);
    }
  }
}

Form1::KeepFocus::KeepFocus(Form1* form) : form_(form), starter_(form->focusWidget()) {
  ++form_->commandDepth_;
}

Form1::KeepFocus::~KeepFocus() {
  --form_->commandDepth_;
  form_->FinishCommand(starter_);
}

void Form1::FinishCommand(QWidget* starter) {
  if (closing_ || !isVisible() || commandDepth_ > 0) return;
  if (std::exchange(announcementPending_, false)) {
    // After the focus has come back (a dialog closing moves it), so that the result is
    // said after the control and not cut off by it. Open and Reset hold their events
    // back (AccessibilityEventBatch), so little waits before it.
    constexpr int kAfterCommandMs = 100;
    // After a dialog the window manager activates the window again in its own time, and
    // a screen reader cuts off what it is saying to announce the window: the result
    // waits for the activation (at most 3 s) and is said after it.
    constexpr int kWaitEveryMs = 50;
    constexpr int kWaitTimes = 60;
    constexpr int kAfterActivationMs = 400;
    if (auto* notice =
            Frame2->findChild<CountNotice*>(u"countNotice"_s, Qt::FindDirectChildrenOnly)) {
      const auto say = [notice] {
        notice->hide();
        notice->show();
      };
      if (isActiveWindow()) {
        QTimer::singleShot(kAfterCommandMs, notice, say);
      } else {
        auto* wait = new QTimer(notice);
        wait->setInterval(kWaitEveryMs);
        connect(wait, &QTimer::timeout, notice, [this, wait, notice, say, tries = 0]() mutable {
          if (!isActiveWindow() && ++tries < kWaitTimes) return;
          wait->deleteLater();
          QTimer::singleShot(kAfterActivationMs, notice, say);
        });
        wait->start();
      }
    }
  }
  // A menu bar or menu that had the focus gives it back by itself; the control to return
  // to is one of the editor's own.
  const bool usable = starter && centralWidget()->isAncestorOf(starter) && starter->isVisible() &&
                      starter->isEnabled() && (starter->focusPolicy() & Qt::TabFocus);
  QWidget* target = usable ? starter : Text2;
  // A dialog closing can leave no window active; then keys would reach nothing.
  if (!isActiveWindow() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget())
    Activate();
  // The window manager hands the focus back after a dialog in its own time, and may hand
  // it nowhere: checked again once it has had the chance.
  for (const int ms : {150, 500, 1200}) QTimer::singleShot(ms, this, &Form1::KeepKeyboard);
  if (target->hasFocus() || (target->focusProxy() && target->focusProxy()->hasFocus())) return;
  target->setFocus(Qt::OtherFocusReason);
}

void Form1::Activate() {
  // A modal dialog's window can be destroyed after the window system has already given
  // the focus back to this window: Qt then holds no active window while the system's
  // focus is here, and asking the system again changes nothing (seen with openbox in
  // one Open of four). Qt is told directly then.
  if (QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == windowHandle())
    QApplication::setActiveWindow(this);
  else
    activateWindow();
}

void Form1::KeepKeyboard() {
  if (closing_ || !isVisible() || isMinimized() || commandDepth_ > 0) return;
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
  const QWidget* active = QApplication::activeWindow();
  if (active && active != this) return;  // the help window, say: the user's choice
  if (!active) Activate();
  QWidget* now = focusWidget();
  const bool usable = now && centralWidget()->isAncestorOf(now) && now->isVisible() &&
                      now->isEnabled();
  if (usable && (active || now->hasFocus())) return;
  (usable ? now : static_cast<QWidget*>(Text2))->setFocus(Qt::OtherFocusReason);
}

void Form1::SayFaultOnLeaving(QWidget* box) {
  // Said once per wrong value, not at every pass of the Tab key through a red box.
  constexpr char kSaidProperty[] = "varekFaultSaid";
  const QString fault = box->accessibleDescription();
  if (fault == box->property(kSaidProperty).toString()) return;
  box->setProperty(kSaidProperty, fault);
  if (fault.isEmpty() || !isVisible()) return;
  // After the focus event of the control now focused, which would cut it off.
  QTimer::singleShot(0, this, [this, box = QPointer<QWidget>(box), fault] {
    if (box && box->accessibleDescription() == fault) Announce(fault);
  });
}
