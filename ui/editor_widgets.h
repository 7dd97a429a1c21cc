#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QProxyStyle>
#include <QString>

// A text box whose length limit binds only what the user types, pastes or drops.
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

// The drop-downs of the grid are narrow (69 pixels for "LTP-fade"): a classic combo's
// button is 17 pixels wide, while the desktop styles draw a wider one and cut the entry
// short. This style keeps the classic button width and gives the rest to the text.
class ClassicComboStyle : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl subControl, const QWidget* widget) const override;
  // One shared instance; the application owns it.
  static ClassicComboStyle* Instance();
};
