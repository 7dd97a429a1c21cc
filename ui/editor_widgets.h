#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QString>
#include <optional>

// Undo and redo keys (Ctrl+Z; Ctrl+Shift+Z, Ctrl+Y) belong to a text box only while it
// has typing of its own to take back or redo; otherwise they go on to the window, whose
// undo takes back whole changes. For a box's ShortcutOverride event.
bool LeavesUndoKeyToWindow(const QLineEdit* box, QEvent* event);

// A text box whose length limit binds only what the user types, pastes or drops.
// Ctrl+Z and the redo keys reach it only while it has typing to take back or redo.
// Text set by code arrives whole, however long (QLineEdit::setMaxLength would cut
// it), and an over-long text can still be shortened; it just cannot grow.
class LimitedLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit LimitedLineEdit(int typingLimit, QWidget* parent = nullptr);

  int typingLimit() const { return typingLimit_; }

 protected:
  bool event(QEvent* event) override;
  // The standard menu, run while the box knows the user is editing.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  friend class TypingLimitValidator;

  int typingLimit_;
  int userInputDepth_ = 0;  // > 0 while an event of the user is being handled
  QString committed_;       // the text before the edit under validation
};

// A check box that shows the grey value only when code sets it. A click, by mouse or
// keyboard, toggles between clear and ticked; a click on a grey box ticks it.
class TwoStateCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override;
};

// A drop-down of the channel grid: an editable field over a fixed list.
// - It takes wheel turns only while it has the focus; over an unfocused one the wheel
//   goes on to the window behind it, so scrolling over the grid edits nothing, and the
//   wheel never gives it the focus.
// - picked() is a choice of an entry by the user: from the popup list (mouse or keys),
//   with the arrow keys or the wheel while focused, and typed. Typing alone picks
//   nothing; when the user presses Enter or leaves the box, typed text that names an
//   entry (case and the entries' trailing blanks aside) becomes that entry and is
//   picked. Typed text that names none is put back to the current entry when the user
//   leaves the box or presses Escape, so the box never shows what is not its entry.
//   (QComboBox itself takes only exactly equal text, and reports it as activated.)
//   Opening the list (Alt+Down, F4, the arrow) ends no typing and picks nothing.
// - A click into the field selects its text, so that typing replaces it.
class GridComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit GridComboBox(QWidget* parent = nullptr);

  // The entry text names, -1 when none: compared without blanks and case, the whole
  // entry first, else either half of an entry written "Half / Half" ("red" names
  // "Magenta / Red").
  int EntryNamed(const QString& text) const;

 Q_SIGNALS:
  void picked(int index);

 protected:
  bool event(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  friend class GridComboField;

  enum class TypingEnd { Enter, Leave, Escape };

  bool Focused() const;
  // Events during which QComboBox takes matching typed text as a choice; what the user
  // typed ends with them.
  static std::optional<TypingEnd> EndsTyping(const QEvent* event);
  void EndTyping(TypingEnd end);
  // The field shows the current entry again.
  void PutBack();

  int typingEnds_ = 0;  // > 0 while Enter or a focus loss commits what was typed
  bool typed_ = false;  // the user has edited the field since its text was an entry's
};

// A push button that Enter, on the main keyboard or the keypad, presses as well as
// Space does, as on the desktop the users come from. QPushButton takes Enter only as a
// dialog's (auto-)default button, which also changes how styles frame and size it.
class ClassicPushButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// A control that paints its own back colour (its palette's background role, QPalette::
// Window) under what it draws, as an opaque classic label does. Unlike
// autoFillBackground, this does not tell Qt that the control is opaque, so Qt does not cut
// it out of what the parent paints: cut out, the editor's 70 coloured labels and lines left
// its panels a paint region of some 200 rectangles, which slowed the first paint and made
// the raster engine allocate a clip buffer of over a megabyte for it.
template <class Base>
class SelfFilled : public Base {
 public:
  using Base::Base;

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.fillRect(this->rect(), this->palette().brush(this->backgroundRole()));
    }
    Base::paintEvent(event);
  }
};
using FilledLabel = SelfFilled<QLabel>;
using FilledStrip = SelfFilled<QFrame>;

// The drop-downs of the grid are narrow (69 pixels for "LTP-fade"): a classic combo's
// button is 17 pixels wide, while the desktop styles draw a wider one and cut the entry
// short. This style keeps the classic button width on GridComboBox drop-downs and gives
// the rest to the text; everything else it passes to the style it wraps unchanged.
// It is the application's style (InstallClassicComboStyle), not set per drop-down: a
// style change on a QComboBox makes it build its list popup at once, 84 of them.
class ClassicComboStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // Wraps the style named key (a QStyleFactory key).
  explicit ClassicComboStyle(const QString& key);

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl subControl, const QWidget* widget) const override;
};

// Makes ClassicComboStyle, over the style in use, the application's style unless it is
// already. Call it before the first widget where possible: a change of the application's
// style re-polishes every widget that exists.
void InstallClassicComboStyle();
