#include "editor_widgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QStyleOptionComplex>
#include <QMenu>
#include <QValidator>
#include <algorithm>
#include <memory>

// Judges each change of a LimitedLineEdit. Changes made by code pass untouched; a
// change by the user may bring the text up to the typing limit, or keep an over-long
// text's length, and what was inserted beyond that is dropped.
class TypingLimitValidator : public QValidator {
 public:
  explicit TypingLimitValidator(LimitedLineEdit* edit) : QValidator(edit), edit_(edit) {}

  State validate(QString& input, int& pos) const override {
    if (edit_->userInputDepth_ == 0) return Acceptable;
    const qsizetype allowed =
        std::max<qsizetype>(edit_->typingLimit_, edit_->committed_.size());
    if (input.size() <= allowed) return Acceptable;
    // The inserted characters stand just before the cursor: keep what fits of them.
    const qsizetype excess = input.size() - allowed;
    if (pos < excess) return Invalid;
    input.remove(pos - excess, excess);
    pos -= static_cast<int>(excess);
    return input == edit_->committed_ ? Invalid : Acceptable;
  }

 private:
  LimitedLineEdit* edit_;
};

LimitedLineEdit::LimitedLineEdit(int typingLimit, QWidget* parent)
    : QLineEdit(parent), typingLimit_(typingLimit) {
  setValidator(new TypingLimitValidator(this));
  connect(this, &QLineEdit::textChanged, this,
          [this](const QString& text) { committed_ = text; });
}

bool LimitedLineEdit::event(QEvent* event) {
  ++userInputDepth_;
  const bool handled = QLineEdit::event(event);
  --userInputDepth_;
  return handled;
}

void LimitedLineEdit::contextMenuEvent(QContextMenuEvent* event) {
  // QLineEdit pops its menu up and returns; its Paste would then run outside event().
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  menu->exec(event->globalPos());
}

void TwoStateCheckBox::nextCheckState() {
  setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

QRect ClassicComboStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                        SubControl subControl, const QWidget* widget) const {
  if (control != CC_ComboBox ||
      (subControl != SC_ComboBoxArrow && subControl != SC_ComboBoxEditField))
    return QProxyStyle::subControlRect(control, option, subControl, widget);
  constexpr int kFrame = 1;
  constexpr int kButton = 17;
  const QRect box = option->rect;
  const QRect arrow(box.right() - kFrame - kButton + 1, box.top() + kFrame, kButton,
                    box.height() - 2 * kFrame);
  if (subControl == SC_ComboBoxArrow) return arrow;
  return QRect(box.left() + kFrame, box.top() + kFrame, arrow.left() - box.left() - kFrame,
               box.height() - 2 * kFrame);
}

ClassicComboStyle* ClassicComboStyle::Instance() {
  static ClassicComboStyle* style = [] {
    auto* instance = new ClassicComboStyle;
    instance->setParent(qApp);
    return instance;
  }();
  return style;
}
