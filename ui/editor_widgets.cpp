#include "editor_widgets.h"

#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyleOptionComplex>
#include <QValidator>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <utility>

// Judges each change of a LimitedLineEdit. Changes made by code pass untouched; a
// change by the user may bring the text up to the typing limit, or keep an over-long
// text's length, and what was inserted beyond that is dropped.
class TypingLimitValidator : public QValidator {
 public:
  explicit TypingLimitValidator(LimitedLineEdit* edit) : QValidator(edit), edit_(edit) {}

  State validate(QString& input, int& pos) const override {
    if (edit_->userInputDepth_ == 0) return Acceptable;
    const qsizetype allowed = std::max<qsizetype>(edit_->typingLimit_, edit_->committed_.size());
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
  connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { committed_ = text; });
}

bool LeavesUndoKeyToWindow(const QLineEdit* box, QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const QKeyCombination pressed = key->keyCombination();
  if (pressed == (Qt::CTRL | Qt::Key_Z))
    return !(key->matches(QKeySequence::Undo) && box->isUndoAvailable());
  if (pressed == (Qt::CTRL | Qt::SHIFT | Qt::Key_Z) || pressed == (Qt::CTRL | Qt::Key_Y))
    return !(key->matches(QKeySequence::Redo) && box->isRedoAvailable());
  return false;
}

bool LimitedLineEdit::event(QEvent* event) {
  if (LeavesUndoKeyToWindow(this, event)) {
    event->ignore();
    return true;
  }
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

// The field of a GridComboBox. Keys and focus changes may reach the field directly; an
// Enter or a focus loss here commits typed text just as it does on the drop-down.
class GridComboField : public QLineEdit {
 public:
  explicit GridComboField(GridComboBox* combo) : QLineEdit(combo), combo_(combo) {}

 protected:
  bool event(QEvent* event) override {
    if (LeavesUndoKeyToWindow(this, event)) {
      event->ignore();
      return true;
    }
    switch (event->type()) {
      case QEvent::FocusIn:
        // Focus by a click: the press puts the cursor; the release then selects all.
        selectOnRelease_ = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
        break;
      case QEvent::FocusOut:
        selectOnRelease_ = false;
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) {
          // The drop-down's own list opening. QLineEdit still reports editingFinished for
          // it, and QComboBox takes that as a commit: typed text equal to an entry would
          // become the current entry and be reported as activated, a pick before the user
          // chose anything. Opening the list ends no typing, so nobody hears of it.
          const QSignalBlocker quiet(this);
          return QLineEdit::event(event);
        }
        break;
      case QEvent::MouseButtonRelease: {
        const bool handled = QLineEdit::event(event);
        if (std::exchange(selectOnRelease_, false) && !hasSelectedText()) selectAll();
        return handled;
      }
      default:
        break;
    }
    const std::optional<GridComboBox::TypingEnd> end = GridComboBox::EndsTyping(event);
    if (!end) return QLineEdit::event(event);
    const bool outermost = combo_->typingEnds_ == 0;
    ++combo_->typingEnds_;
    const bool handled = QLineEdit::event(event);
    --combo_->typingEnds_;
    if (outermost) combo_->EndTyping(*end);
    return handled;
  }

 private:
  friend class GridComboBox;

  GridComboBox* combo_;
  bool selectOnRelease_ = false;
};

namespace {

QCompleter* PlaceholderCompleter() {
  static QCompleter* completer = new QCompleter(qApp);
  return completer;
}

}  // namespace

GridComboBox::GridComboBox(QWidget* parent) : QComboBox(parent) {
  // A field of our own that already holds a completer: the drop-down then builds none
  // of its own (84 of them slowed the start noticeably). The placeholder is taken off
  // again, so typing completes nothing and typed text that matches no entry stays
  // unmatched. This leans on how QComboBox::setLineEdit works, not on its documentation:
  // it builds its default completer only for an edit field that has none (without the
  // placeholder, setCompleter(nullptr) would delete that one again). Checked on Qt 6.4.2,
  // Debian 12; gridDropDownsHaveNoCompleter in tst_form1_editing checks that none remains.
  auto* field = new GridComboField(this);
  field->setCompleter(PlaceholderCompleter());
  setLineEdit(field);
  setCompleter(nullptr);
  // Not Qt::WheelFocus: a wheel turn over the drop-down must not focus it.
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (typingEnds_ != 0) return;  // typed text: EndTyping decides
    typed_ = false;
    Q_EMIT picked(index);
  });
  connect(field, &QLineEdit::textEdited, this, [this] { typed_ = true; });
  // Code that selects an entry replaces what was typed.
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (typingEnds_ == 0) typed_ = false;
  });
}

int GridComboBox::EntryNamed(const QString& text) const {
  using namespace Qt::StringLiterals;
  const auto key = [](QStringView s) {
    QString k;
    for (const QChar c : s)
      if (!c.isSpace()) k += c.toCaseFolded();
    return k;
  };
  const QString wanted = key(text);
  if (wanted.isEmpty()) return -1;
  for (int k = 0; k < count(); ++k)
    if (key(itemText(k)) == wanted) return k;
  // Halves only where the entry sets them apart with blanks: "P/T Speed" is one name.
  for (int k = 0; k < count(); ++k) {
    const QString entry = itemText(k);
    const qsizetype slash = entry.indexOf(u" /"_s);
    if (slash < 0) continue;
    if (key(QStringView(entry).left(slash)) == wanted ||
        key(QStringView(entry).mid(slash + 2)) == wanted)
      return k;
  }
  return -1;
}

void GridComboBox::EndTyping(TypingEnd end) {
  QLineEdit* field = lineEdit();
  if (!field) return;
  if (end == TypingEnd::Escape) {
    PutBack();
    return;
  }
  if (typed_) {
    const int named = EntryNamed(field->text());
    if (named >= 0) {
      typed_ = false;
      setCurrentIndex(named);
      // The same entry again leaves the typed spelling; show the entry's own.
      if (field->text() != itemText(named)) setEditText(itemText(named));
      field->setCursorPosition(0);
      Q_EMIT picked(named);
      return;
    }
  }
  if (end == TypingEnd::Leave) PutBack();
}

void GridComboBox::PutBack() {
  typed_ = false;
  const int entry = currentIndex();
  const QString shown = entry >= 0 ? itemText(entry) : QString();
  if (QLineEdit* field = lineEdit(); field && field->text() != shown) {
    setEditText(shown);
    field->setCursorPosition(0);
  }
}

bool GridComboBox::Focused() const { return hasFocus() || (lineEdit() && lineEdit()->hasFocus()); }

std::optional<GridComboBox::TypingEnd> GridComboBox::EndsTyping(const QEvent* event) {
  // Tab and clicks elsewhere end the typing through the focus loss they cause; the
  // list popping up takes the focus only for the moment of a pick.
  if (event->type() == QEvent::FocusOut) {
    if (static_cast<const QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) return {};
    return TypingEnd::Leave;
  }
  if (event->type() != QEvent::KeyPress) return {};
  const int key = static_cast<const QKeyEvent*>(event)->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return TypingEnd::Enter;
  return {};
}

bool GridComboBox::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && lineEdit()) {
    // Escape takes back what was typed; with nothing typed it goes on to the window.
    const int entry = currentIndex();
    if (typed_ || lineEdit()->text() != (entry >= 0 ? itemText(entry) : QString())) {
      PutBack();
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonPress) {
    // A press on the button, not in the field: no selecting on the field's next release.
    if (auto* field = dynamic_cast<GridComboField*>(lineEdit())) field->selectOnRelease_ = false;
  }
  const std::optional<TypingEnd> end = EndsTyping(event);
  if (!end) return QComboBox::event(event);
  const bool outermost = typingEnds_ == 0;
  ++typingEnds_;
  const bool handled = QComboBox::event(event);
  --typingEnds_;
  if (outermost) EndTyping(*end);
  return handled;
}

void GridComboBox::wheelEvent(QWheelEvent* event) {
  if (Focused()) {
    QComboBox::wheelEvent(event);
    return;
  }
  event->ignore();  // passed on to the parents
}

void ClassicPushButton::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !autoDefault() && !isDefault()) {
    click();
    return;
  }
  QPushButton::keyPressEvent(event);
}

ClassicComboStyle::ClassicComboStyle(const QString& key) : QProxyStyle(key) {}

QRect ClassicComboStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                        SubControl subControl, const QWidget* widget) const {
  if (control != CC_ComboBox ||
      (subControl != SC_ComboBoxArrow && subControl != SC_ComboBoxEditField) ||
      !qobject_cast<const GridComboBox*>(widget))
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

void InstallClassicComboStyle() {
  const QStyle* current = QApplication::style();
  if (qobject_cast<const ClassicComboStyle*>(current)) return;
  // By name, so that the style the user chose (-style, QT_STYLE_OVERRIDE) stays the base.
  QApplication::setStyle(new ClassicComboStyle(current->name()));
}
